/*
 * Keeps numbered texts in a map and draws the active ones through a DrawTextManager. Init has to
 * succeed before CreateText hands out an id, and the calls that take an id look it up in texts_
 * and fail on one that is not there. Calls that alter a text set changed_, which NeedsRender
 * reports and Render clears. Times are applied only while Render walks the map, so a text that
 * runs out stays in the map until the next Render.
 */
#include "frontend/ui/TextManager.h"

#include "Logger.h"
#include "frontend/common/FrameClock.h"
#include "frontend/kit/KitSystem.h"
#include "frontend/kit/Movie.h"
#include "frontend/ui/ScaleformUI.h"

namespace ZORVA {

namespace {

// Packs the colour as 0xAARRGGBB: alpha 255, red 255, green 128, blue 0 gives 0xFFFF8000. Each
// channel keeps only its low byte, so 256 wraps to 0 instead of stopping at 255. An alignment or
// font style outside its range becomes 0.
DrawTextParams ParamsOf(const TextFormat& format) {
    DrawTextParams params;
    params.color = static_cast<uint32_t>(format.alpha & 0xFF) << 24 | static_cast<uint32_t>(format.red & 0xFF) << 16 |
                   static_cast<uint32_t>(format.green & 0xFF) << 8 | static_cast<uint32_t>(format.blue & 0xFF);
    params.size = format.size;
    params.font = format.font;
    params.hAlign = format.hAlign >= 1 && format.hAlign <= 3 ? format.hAlign : 0;
    params.vAlign = format.vAlign >= 1 && format.vAlign <= 2 ? format.vAlign : 0;
    params.multiline = format.multiline;
    params.fontStyle = format.fontStyle >= 1 && format.fontStyle <= 3 ? format.fontStyle : 0;
    params.underline = format.underline;
    return params;
}

}  // namespace

TextManagerSF& TextManagerSF::Instance() {
    static TextManagerSF manager;
    return manager;
}

bool TextManagerSF::Init(UserInterface* ui) {
    // The cast gives null for a null ui as well as for another kind of interface, and both end in
    // the font provider error below. Past that check host cannot be null, since fonts would be
    // null too.
    auto* host = dynamic_cast<ScaleformUI*>(ui);
    std::shared_ptr<FontProvider> fonts = host ? host->GetLoader().GetFontProvider() : nullptr;
    if (!fonts) {
        Logger::Instance().Log(LogLevelError, "Unable to create TextManagerSF - no font provider");
        return false;
    }
    manager_ = std::make_unique<DrawTextManager>(fonts, host->GetRenderConfig().renderer);
    DrawTextParams defaults;
    // Same packing as ParamsOf: alpha 180, red 255, green 0, blue 255, a partly transparent
    // magenta. CreateText uses these defaults when it gets no format.
    defaults.color = 180u << 24 | 255u << 16 | 0u << 8 | 255u;
    defaults.font = "Arial";
    defaults.size = 16;
    defaults.fontStyle = 0;
    defaults.multiline = true;
    manager_->SetDefaultParams(defaults);
    initialized_ = true;
    return true;
}

void TextManagerSF::Shutdown() {
    initialized_ = false;
    texts_.clear();
    manager_.reset();
}

// Returns the new id, or -1 when not initialized, when the text cannot be made or when the table
// is full. The new text is inactive and has no times, so Render passes over it until SetTiming
// activates it.
int TextManagerSF::CreateText(const std::string& text, const TextRectangle& rect, const TextFormat* format) {
    if (!initialized_ || !manager_) return -1;
    const TextRect box{rect.left, rect.top, rect.right, rect.bottom};
    DrawTextParams params = format ? ParamsOf(*format) : manager_->GetDefaultParams();
    const bool html = format && format->html;
    std::unique_ptr<DrawText> made =
        html ? manager_->CreateHtmlText(text, box, &params) : manager_->CreateText(text, box, &params);
    if (!made) return -1;
    // Takes the lowest free id, so released ids come back into use: with 0, 1 and 3 taken the next
    // is 2. A caller must forget an id once it is released, or it may reach a later text. If all
    // ids are taken, the text just made is freed on return.
    int id = 0;
    while (id < kMaxTexts && texts_.count(id)) ++id;
    if (id >= kMaxTexts) {
        Logger::Instance().Log(LogLevelError, "Too many texts in text manager, cannot create more.");
        return -1;
    }
    Text& entry = texts_[id];
    entry.text = std::move(made);
    entry.html = html;
    changed_ = true;
    return id;
}

// The caller gets no id back, so the text is marked autoDiscard and Render erases it when its time
// is up. A start of 0 means now. Zero duration is an error here, because such a text would have no
// end and nobody could release it; the text already made is released again.
bool TextManagerSF::AddTimedText(const std::string& text, const TextRectangle& rect, uint64_t duration,
                                 uint64_t start, const TextFormat* format) {
    if (!initialized_) return false;
    const int id = CreateText(text, rect, format);
    if (id < 0) return false;
    bool ok = true;
    auto it = texts_.find(id);
    if (it == texts_.end()) {
        Logger::Instance().Log(LogLevelError, "Cannot autodiscard Text Object %d - not found", id);
        ok = false;
    } else {
        it->second.autoDiscard = true;
    }
    if (start == 0) start = FrameClock::NowMs();
    if (duration == 0) {
        Logger::Instance().Log(LogLevelError, "Invalid duration for TimedText");
        ok = false;
    }
    if (!ok) {
        ReleaseText(id);
        return false;
    }
    return SetTiming(id, duration, start);
}

void TextManagerSF::ReleaseText(int id) {
    changed_ = true;
    if (!texts_.erase(id)) Logger::Instance().Log(LogLevelError, "Cannot release Text Object %d", id);
}

// A duration of 0 clears both times, which Render and NeedsRender read as no limit. Otherwise the
// end is exclusive: start 1000 and duration 500 give end 1500, and a Render at 1500 no longer
// draws the text.
bool TextManagerSF::SetTiming(int id, uint64_t duration, uint64_t start) {
    auto it = texts_.find(id);
    if (it == texts_.end()) return false;
    Text& text = it->second;
    if (duration == 0) {
        text.start = 0;
        text.end = 0;
    } else {
        text.start = start != 0 ? start : FrameClock::NowMs();
        text.end = text.start + duration;
    }
    text.active = true;
    changed_ = true;
    return true;
}

bool TextManagerSF::HideText(int id) {
    auto it = texts_.find(id);
    if (it == texts_.end()) return false;
    it->second.active = false;
    changed_ = true;
    return true;
}

bool TextManagerSF::SetText(int id, const std::string& value) {
    auto it = texts_.find(id);
    if (it == texts_.end()) return false;
    // The kind chosen at creation decides how the value is read; a text made without the html
    // format takes markup as plain characters.
    if (it->second.html) {
        it->second.text->SetHtmlText(value);
    } else {
        it->second.text->SetText(value);
    }
    changed_ = true;
    return true;
}

bool TextManagerSF::AppendText(int id, const std::string& value) {
    auto it = texts_.find(id);
    if (it == texts_.end()) return false;
    if (it->second.html) {
        it->second.text->AppendHtml(value);
    } else {
        it->second.text->AppendText(value);
    }
    changed_ = true;
    return true;
}

bool TextManagerSF::GetText(int id, std::string& value) {
    auto it = texts_.find(id);
    if (it == texts_.end()) return false;
    value = it->second.text->GetText();
    return true;
}

// Counts the bytes of the string, so a character stored in several bytes counts more than once. An
// empty text gives 0, an unknown id -1.
int TextManagerSF::GetTextLength(int id) {
    std::string value;
    return GetText(id, value) ? static_cast<int>(value.size()) : -1;
}

// Gives 0 both for an unknown id and for a text without an end.
uint64_t TextManagerSF::GetEndTime(int id) {
    auto it = texts_.find(id);
    return it == texts_.end() ? 0 : it->second.end;
}

bool TextManagerSF::IsActive(int id) const {
    auto it = texts_.find(id);
    return it != texts_.end() && it->second.active;
}

bool TextManagerSF::NeedsRender(uint64_t now) const {
    if (changed_) return true;
    // Time alone can change what is shown, without a call that sets changed_. These two tests
    // repeat the ones in Render and have to stay in step with them.
    for (const auto& entry : texts_) {
        const Text& text = entry.second;
        if (!text.active && text.start != 0 && now >= text.start) return true;
        if (text.active && text.end != 0 && now >= text.end) return true;
    }
    return false;
}

void TextManagerSF::Render(uint64_t now, uint64_t, int width, int height) {
    drawn_ = 0;
    changed_ = false;
    if (!initialized_ || !manager_) return;
    manager_->BeginDisplay(width, height);
    // The loop head does not advance the iterator, because erase already returns the next entry;
    // each path through the body must move it exactly once.
    for (auto it = texts_.begin(); it != texts_.end();) {
        Text& text = it->second;
        if (!text.active) {
            if (text.start != 0 && now >= text.start) {
                text.active = true;
            } else {
                ++it;
                continue;
            }
        }
        // Tested after the start, so a text whose whole span has already passed is ended in the
        // same pass without being drawn.
        if (text.end != 0 && now >= text.end) {
            text.active = false;
            // The start has to be cleared as well: an inactive text whose start has passed is
            // switched on again by the test above.
            text.start = 0;
            text.end = 0;
            if (text.autoDiscard) {
                it = texts_.erase(it);
                continue;
            }
            ++it;
            continue;
        }
        manager_->Display(*text.text);
        ++drawn_;
        ++it;
    }
    manager_->EndDisplay();
}

}  // namespace ZORVA
