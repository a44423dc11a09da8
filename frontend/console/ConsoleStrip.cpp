/*
 * Draws the console as a dark strip of text rows, a prompt and an input field across the window.
 * The setters store source strings; Render later expands their tabs, cuts what is too wide and
 * hands the results to the kit renderer. texts_ and shown_ share one index order: the rows, then
 * the prompt, then the input. Create has to succeed before Render draws, and the TTF font it opens
 * serves to measure text in Fit.
 */
#include "frontend/console/ConsoleStrip.h"

#include <SDL2/SDL_ttf.h>

#include <algorithm>

#include "frontend/common/WindowInterface.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/KitRenderer.h"

namespace ZORVA {

namespace {

const char kFontFamily[] = "monospace";
constexpr float kFontPixels = 12;
const char kEllipsis[] = "...";

// The font has no glyph for a tab (the help lists indent with them).
std::string ExpandTabs(const std::string& text) {
    if (text.find('\t') == std::string::npos) return text;
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            out += "    ";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

ConsoleStrip::ConsoleStrip() = default;

ConsoleStrip::~ConsoleStrip() {
    texts_.clear();
    // The strip owns this handle as a bare pointer, so it has to be closed by hand.
    if (font_) TTF_CloseFont(static_cast<TTF_Font*>(font_));
}

bool ConsoleStrip::Create(int visibleLines) {
    Renderer* renderer = Renderer::Instance();
    WindowInterface* window = renderer ? renderer->GetWindow() : nullptr;
    if (!window || window->GetWidth() <= 0) return false;
    std::shared_ptr<FontProvider> fonts = SystemFontProvider::Create();
    if (!fonts) return false;
    std::shared_ptr<KitRenderer> kit = renderer->NewKitRenderer(fonts);
    if (!kit) return false;
    // Kept so that Render can follow later width changes. When the other overload is called
    // directly, this stays null and the given width stays in force.
    window_ = window;
    return Create(visibleLines, window->GetWidth(), std::move(fonts), std::move(kit));
}

bool ConsoleStrip::Create(int visibleLines, int width, std::shared_ptr<FontProvider> fonts,
                          std::shared_ptr<KitRenderer> renderer) {
    // The steps that report failure come before the font, rows and texts are replaced, so a false
    // return leaves an earlier setup of them in place.
    if (visibleLines <= 0 || width <= 0 || !fonts || !renderer) return false;
    const std::string file = fonts->FindFontFile(kFontFamily, false, false);
    if (file.empty()) return false;
    if (!TTF_WasInit() && TTF_Init() != 0) return false;
    TTF_Font* font = TTF_OpenFont(file.c_str(), static_cast<int>(kFontPixels));
    if (!font) return false;
    if (font_) TTF_CloseFont(static_cast<TTF_Font*>(font_));
    font_ = font;
    fonts_ = std::move(fonts);
    renderer_ = std::move(renderer);
    width_ = width;
    rows_.clear();
    for (int i = 0; i < visibleLines; ++i) rows_.push_back("Line " + std::to_string(i) + ": ");
    prompt_ = ">";
    input_ = "<enter command>";

    DrawTextParams params;
    params.color = kTextColor;
    params.font = kFontFamily;
    params.size = kFontPixels;
    params.vAlign = 2;
    texts_.clear();
    // Two items more than rows: 3 visible lines give items 0 to 4, with the prompt at 3 and the
    // input at 4.
    for (int i = 0; i <= visibleLines + 1; ++i) {
        texts_.push_back(std::make_unique<DrawText>("", TextRect{}, params, false));
    }
    Layout();
    return true;
}

int ConsoleStrip::GetHeight() const { return static_cast<int>(rows_.size()) * kRowHeight + kInputHeight; }

void ConsoleStrip::SetRowText(int row, const std::string& text) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row] == text) return;
    rows_[row] = text;
    MarkChanged();
}

void ConsoleStrip::SetPromptText(const std::string& text) {
    if (text == prompt_) return;
    prompt_ = text;
    MarkChanged();
}

void ConsoleStrip::SetInputText(const std::string& text) {
    if (text == input_) return;
    input_ = text;
    MarkChanged();
}

// Needs texts_ to hold two entries more than rows_. With 3 rows the tops are 0, 16 and 32, and the
// input row spans 48 to 68.
void ConsoleStrip::Layout() {
    const int rows = static_cast<int>(rows_.size());
    const float inputTop = static_cast<float>(rows * kRowHeight);
    for (int i = 0; i < rows; ++i) {
        const float top = static_cast<float>(i * kRowHeight);
        texts_[i]->SetRect(TextRect{0, top, static_cast<float>(width_), top + kRowHeight});
    }
    texts_[rows]->SetRect(TextRect{0, inputTop, static_cast<float>(kPromptWidth), inputTop + kInputHeight});
    texts_[rows + 1]->SetRect(TextRect{static_cast<float>(kInputLeft), inputTop, static_cast<float>(width_),
                                       inputTop + kInputHeight});
}

std::string ConsoleStrip::Fit(const std::string& text, int width) const {
    TTF_Font* font = static_cast<TTF_Font*>(font_);
    int w = 0, h = 0;
    if (!font || text.empty() || (TTF_SizeUTF8(font, text.c_str(), &w, &h) == 0 && w <= width)) return text;
    // The longest prefix (whole UTF-8 sequences) that fits with the ellipsis.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < text.size(); ++i) {
        // A byte of the form 10xxxxxx continues a UTF-8 sequence and is no place to cut. The bytes
        // 61 C3 A9 give the cuts 0 and 1.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    }
    size_t low = 0, high = cuts.size();  // prefixes of cuts[k] bytes; cuts[0] == 0
    // Binary search: low fits or is 0, high is too long. Ten characters of 7 pixels in a width of
    // 50 try 5 (56, too wide), then 2, 3 and 4 (49, fits), so four characters stay before the
    // ellipsis. A failed measurement counts as too wide.
    while (low + 1 < high) {
        const size_t middle = (low + high) / 2;
        const std::string candidate = text.substr(0, cuts[middle]) + kEllipsis;
        if (TTF_SizeUTF8(font, candidate.c_str(), &w, &h) == 0 && w <= width) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return text.substr(0, cuts.empty() ? 0 : cuts[low]) + kEllipsis;
}

void ConsoleStrip::Render(uint64_t, uint64_t, UserData*) {
    if (!renderer_ || texts_.empty()) return;
    // A window width of 0 is ignored, which keeps the last usable layout. A new width also differs
    // from shownWidth_ below, so the texts are fitted again.
    if (window_ && window_->GetWidth() > 0 && window_->GetWidth() != width_) {
        width_ = window_->GetWidth();
        Layout();
    }
    const int rows = static_cast<int>(rows_.size());
    const int height = GetHeight();
    // Texts are measured again only when they or the width changed.
    if (shown_.size() != texts_.size() || shownWidth_ != width_) {
        // A lone NUL character stands for "not shown yet"; an empty string here would make an
        // empty row look up to date.
        shown_.assign(texts_.size(), std::string(1, '\0'));
        shownWidth_ = width_;
    }
    // Compares the source string, not the fitted one, so an unchanged item costs no measuring.
    auto show = [this](size_t item, const std::string& text, int width) {
        if (shown_[item] == text) return;
        shown_[item] = text;
        texts_[item]->SetText(Fit(ExpandTabs(text), width));
    };
    for (int i = 0; i < rows; ++i) show(i, rows_[i], width_);
    show(rows, prompt_, kPromptWidth);
    show(rows + 1, input_, width_ - kInputLeft);

    renderer_->BeginDisplay(0, 0, width_, height, static_cast<float>(width_), static_cast<float>(height), 0);
    renderer_->DrawRect(0, 0, static_cast<float>(width_), static_cast<float>(height), kBackground);
    for (auto& text : texts_) {
        if (!text->GetText().empty()) renderer_->DrawTextItem(*text);
    }
    renderer_->EndDisplay();
}

}  // namespace ZORVA
