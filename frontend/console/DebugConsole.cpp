/*
 * Buffers log text, shows a slice of it in a ConsoleStrip and turns key input into command lines.
 * Output fills lines_, and Refresh copies the slice chosen by scrollOffset_ into the strip. Keys
 * go to the command processor's bindings first; what those leave edits input_ or runs it through
 * Enter. The strip is created on the first Show that opens the console, and the renderer's overlay
 * and the key focus then hold plain pointers that Close takes back.
 */
#include "frontend/console/DebugConsole.h"

#include <algorithm>

#include "Logger.h"
#include "frontend/common/DebugSettings.h"
#include "frontend/common/FrameClock.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/console/ConsoleStrip.h"
#include "frontend/render/Renderer.h"

namespace ZORVA {

namespace {

constexpr int kMaxBufferSize = 1000;
constexpr int kMaxVisibleLines = 30;
constexpr int kMaxCommandBufferSize = 50;
const char kPlaceholder[] = "<enter command>";
const char kObjectName[] = "DebugConsole";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A negative setting asks for the most there may be.
int Limit(int value, int low, int high) {
    if (value < 0) return high;
    // Out-of-range values are moved to the nearest bound: with bounds 5 and 1000, 2 becomes 5 and
    // 5000 becomes 1000.
    return std::min(std::max(value, low), high);
}

}  // namespace

DebugConsole::DebugConsole() : alive_(std::make_shared<bool>(true)) {}

DebugConsole::~DebugConsole() {
    // Unlinking makes the processor drop the functions registered for this object, which would
    // otherwise be called on a destroyed console.
    SetCommandProcessor(nullptr);
    if (auto* stream = dynamic_cast<ConsoleStream*>(Logger::Instance().stream.load())) {
        // The stream may have been handed to another console by now, and that link must stay.
        if (stream->GetConsole() == this) stream->SetConsole(nullptr);
    }
    Close();
}

// Belongs before the first Show, since the strip takes its row count from visibleLines_ when it is
// created. Unknown names are skipped and the result is true in every case.
bool DebugConsole::Init(const std::string& settings) {
    for (const auto& item : ParseDebugSettingsValue(settings)) {
        const int value = DebugSettingsNumber(item.second);
        if (item.first == "buffer") {
            bufferSize_ = Limit(value, kDefaultBufferSize, kMaxBufferSize);
        } else if (item.first == "lines") {
            visibleLines_ = Limit(value, kDefaultVisibleLines, kMaxVisibleLines);
        } else if (item.first == "commandbuffer") {
            commandBufferSize_ = Limit(value, 0, kMaxCommandBufferSize);
        }
    }
    return true;
}

// Trims blanks at both ends of the whole text, then splits at line feeds. Inner blank lines and
// indentation survive: "  a\n\n b \n" gives "a", "" and " b". Text of blanks alone adds nothing.
void DebugConsole::Output(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    if (begin == end) return;
    size_t start = begin;
    for (;;) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string::npos || feed >= end) {
            lines_.push_back(text.substr(start, end - start));
            break;
        }
        lines_.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    while (!lines_.empty() && static_cast<int>(lines_.size()) >= bufferSize_) lines_.pop_front();
    // New lines redraw the rows only while the view is at the newest one; a reader who has
    // scrolled back keeps the rows in view until the next Refresh.
    if (open_ && scrollOffset_ == 0) Refresh();
}

// One throttle shared by toggling, Enter, Backspace, scrolling and history. An action at 1000 ms
// blocks the others until 1050 ms.
bool DebugConsole::TakeAction() {
    const uint64_t now = FrameClock::NowMs();
    if (now < nextActionTime_) return false;
    nextActionTime_ = now + kActionIntervalMs;
    return true;
}

bool DebugConsole::Toggle() {
    if (!TakeAction()) return open_;
    open_ = !open_;
    // Show may set open_ back to false when no strip can be made, so the result is read from the
    // member afterwards.
    Show(open_);
    if (!open_) scrollOffset_ = 0;
    return open_;
}

void DebugConsole::Show(bool open) {
    if (!strip_) {
        if (!open) {
            open_ = false;
            return;
        }
        if (!CreateStrip()) {
            strip_.reset();
            // Cleared before logging, because the message can come back through Output, which
            // refreshes an open console.
            open_ = false;
            Logger::Instance().Log(LogLevelError, "Unable to show console window.");
            return;
        }
    }
    open_ = open;
    strip_->SetVisible(open);
    Refresh();
}

bool DebugConsole::CreateStrip() {
    Renderer* renderer = Renderer::Instance();
    if (!renderer) return false;
    auto strip = std::make_unique<ConsoleStrip>();
    if (!strip->Create(visibleLines_)) return false;
    strip_ = std::move(strip);
    // The overlay is a plain pointer to the strip, so it is set only once the strip is complete
    // and owned by strip_.
    renderer->SetOverlay(strip_.get());
    // Hiding the console does not undo this; HasKeyFocus then answers false because open_ is
    // false.
    KeyFocus::SetInstance(this);
    return true;
}

void DebugConsole::BringToFront() {
    if (open_ && strip_) KeyFocus::SetInstance(this);
}

void DebugConsole::Close() {
    if (KeyFocus::Instance() == this) KeyFocus::SetInstance(nullptr);
    if (!strip_) return;
    Renderer* renderer = Renderer::Instance();
    // The overlay must be cleared before the strip is destroyed, and only if it is still this
    // strip.
    if (renderer && renderer->GetOverlay() == strip_.get()) renderer->SetOverlay(nullptr);
    strip_.reset();
    open_ = false;
}

void DebugConsole::SetCommandProcessor(CommandProcessor* processor) {
    if (processor_ && processor_ != processor) processor_->UnregisterTarget(this);
    processor_ = processor;
}

bool DebugConsole::RegisterCommands(CommandProcessor& processor) {
    SetCommandProcessor(&processor);
    bool ok = processor.RegisterObjectFunction(kObjectName, "PrintHistory", this, &DebugConsole::PrintHistory);
    // The call stands left of "&& ok" so that it runs even when an earlier registration failed.
    ok = processor.RegisterObjectFunction(kObjectName, "DisplayPos", this, &DebugConsole::DisplayPos) && ok;
    ok = processor.RegisterObjectFunction(kObjectName, "BufferPos", this, &DebugConsole::BufferPos) && ok;
    return ok;
}

void DebugConsole::RefreshWindow(int rows, int offset, int total, int& first, int& end) {
    if (total < rows + offset) {
        first = 0;
        end = total;
    } else {
        first = total - rows - offset;
        end = total - offset;
    }
}

void DebugConsole::Refresh() {
    if (!strip_) return;
    int first = 0, end = 0;
    RefreshWindow(visibleLines_, scrollOffset_, static_cast<int>(lines_.size()), first, end);
    for (int row = 0; row < visibleLines_; ++row) {
        const int line = first + row;
        strip_->SetRowText(row, line < end ? lines_[line] : std::string());
    }
    strip_->SetPromptText(">");
    ShowInput();
}

void DebugConsole::ShowInput() {
    // The placeholder goes to the strip alone; input_ stays empty, so Enter cannot run it.
    if (strip_) strip_->SetInputText(input_.empty() ? kPlaceholder : input_);
}

const std::vector<DebugConsole::KeyBinding>& DebugConsole::KeyBindings() {
    // The DebugConsole lines depend on kObjectName and the function names in RegisterCommands; a
    // rename has to be made in both places.
    static const std::vector<KeyBinding> bindings = {
        {"F1", "ToggleConsole", false},
        {"HOME", "DebugConsole.DisplayPos(\"START\")", false},
        {"END", "DebugConsole.DisplayPos(\"END\")", false},
        {"PAGEUP", "DebugConsole.DisplayPos(\"UP\")", true},
        {"PAGEDOWN", "DebugConsole.DisplayPos(\"DOWN\")", true},
        {"UP", "DebugConsole.BufferPos(\"UP\")", true},
        {"DOWN", "DebugConsole.BufferPos(\"DOWN\")", true},
    };
    return bindings;
}

void DebugConsole::Enter() {
    if (!TakeAction()) return;
    if (!input_.empty()) {
        // A copy, because input_ is cleared before the command runs and the history needs the text
        // afterwards.
        const std::string line = input_;
        Logger::Instance().Log(LogLevelLog, "Command entered: '%s'", line.c_str());
        input_.clear();
        scrollOffset_ = 0;
        Refresh();
        if (processor_) {
            // The line may end the console (a shutdown, say).
            std::weak_ptr<bool> alive = alive_;
            processor_->Execute(line);
            if (alive.expired()) return;
        }
        // A line recalled from the history is not stored a second time, even if it was edited:
        // historyPosition_ is above 0 then.
        if (commandBufferSize_ > 0 && historyPosition_ == 0) {
            history_.push_back(line);
            while (static_cast<int>(history_.size()) > commandBufferSize_) history_.pop_front();
        }
    }
    historyPosition_ = 0;
}

void DebugConsole::Backspace() {
    if (!TakeAction()) return;
    // Removing one byte removes one character, since AppendCharacter lets in printable ASCII only.
    if (!input_.empty()) input_.pop_back();
    ShowInput();
}

void DebugConsole::AppendCharacter(unsigned codePoint) {
    // Control characters such as 8 and 13 stop here; those keys act through OnKeyMessage. There is
    // no throttle, so fast typing loses nothing.
    if (codePoint < 32 || codePoint > 126) return;
    input_.push_back(static_cast<char>(codePoint));
    ShowInput();
}

void DebugConsole::DisplayPos(const std::string& direction) {
    if (!TakeAction()) return;
    const int total = static_cast<int>(lines_.size());
    const int top = std::max(0, total - visibleLines_);
    if (direction == "UP") {
        scrollOffset_ = std::max(0, std::min(scrollOffset_ + 1, top));
    } else if (direction == "DOWN") {
        if (scrollOffset_ > 0) --scrollOffset_;
    } else if (direction == "START") {
        scrollOffset_ = top;
    } else if (direction == "END") {
        scrollOffset_ = 0;
    } else {
        Logger::Instance().Log(LogLevelError, "Wrong argument, should be 'UP', 'DOWN', 'START' or 'END'");
        return;
    }
    Refresh();
}

void DebugConsole::BufferPos(const std::string& direction) {
    // Tested before TakeAction, so a key press that can do nothing does not hold up the next
    // action.
    if (commandBufferSize_ <= 0 || history_.empty()) return;
    if (!TakeAction()) return;
    if (direction == "UP") {
        historyPosition_ = std::min({historyPosition_ + 1, static_cast<int>(history_.size()), commandBufferSize_ - 1});
    } else if (direction == "DOWN") {
        if (historyPosition_ > 0) --historyPosition_;
    }
    if (historyPosition_ > 0) {
        // Position 1 is the newest entry: with 3 entries it reads index 2. Position 0 means no
        // recalled line and empties the input.
        input_ = history_[history_.size() - historyPosition_];
    } else {
        input_.clear();
    }
    ShowInput();
}

void DebugConsole::PrintHistory() {
    if (commandBufferSize_ == 0) {
        Logger::Instance().Log(LogLevelWarn, "Command buffer not supported, please add 'commandbuffer=#' to debug.conf");
        return;
    }
    Logger::Instance().Log(LogLevelLog, "Command buffer of recent commands:");
    // Runs from the oldest entry, numbered 000, to the newest.
    for (size_t i = 0; i < history_.size(); ++i) {
        Logger::Instance().Log(LogLevelLog, "%03d: %s", static_cast<int>(i), history_[i].c_str());
    }
}

void DebugConsole::OnKeyMessage(int virtualKey, bool down) {
    if (processor_) {
        // A binding may close or end the console: nothing of it is touched
        // after one ran.
        if (down ? processor_->OnKeyRepeat(virtualKey) : processor_->OnKeyUp(virtualKey)) return;
    }
    // Return (13) acts on release, so holding it down enters one line; Backspace (8) acts on
    // key-down, so repeated key-down messages go on deleting.
    if (!down && virtualKey == 13) {
        Enter();
    } else if (down && virtualKey == 8) {
        Backspace();
    }
}

void DebugConsole::OnCharacter(unsigned codePoint) { AppendCharacter(codePoint); }

std::vector<std::string> DebugConsole::GetRowTexts() const {
    return strip_ ? strip_->GetRowTexts() : std::vector<std::string>();
}

std::string DebugConsole::GetPromptText() const { return strip_ ? strip_->GetPromptText() : std::string(); }

std::string DebugConsole::GetInputText() const { return strip_ ? strip_->GetInputText() : std::string(); }

}  // namespace ZORVA
