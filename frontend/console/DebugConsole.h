#pragma once
// The developer's console: a strip over the top of the main window with the
// last log lines, a scroll-back and a command line that runs console
// commands, with a small command history. It exists only when debug.conf
// enables "AllowDebugConsole". The log stream hands it every log line
// (ConsoleStream::SetConsole); what is typed runs in the command processor.
// While open it has the keyboard (KeyFocus); the strip is drawn by the
// renderer after the UI (Renderer::SetOverlay). UI thread only. Nothing
// reached from Output logs: the line would come back through the stream.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/ConsoleStream.h"
#include "frontend/common/KeyFocus.h"

namespace ZORVA {

class CommandProcessor;
class ConsoleStrip;

class DebugConsole : public ConsoleOutput, public KeyFocus {
public:
    // The keys the console binds while it exists (built-in bindings of the
    // command processor, never saved).
    struct KeyBinding {
        const char* key;
        const char* line;
        bool repeat;
    };
    static const std::vector<KeyBinding>& KeyBindings();

    static constexpr int kDefaultBufferSize = 5;
    static constexpr int kDefaultVisibleLines = 3;
    static constexpr int kRowHeight = 16;
    static constexpr int kInputHeight = 20;
    static constexpr uint64_t kActionIntervalMs = 50;

    DebugConsole();
    // Detaches from everything it was attached to: the renderer's overlay,
    // the key focus, its functions in the command processor.
    ~DebugConsole() override;
    DebugConsole(const DebugConsole&) = delete;
    DebugConsole& operator=(const DebugConsole&) = delete;

    // The option's value: "buffer" (5..1000), "lines" (3..30),
    // "commandbuffer" (at most 50); a negative number is the upper limit.
    bool Init(const std::string& settings);

    // Log text (one or more lines).
    void Output(const std::string& text);
    void WriteLine(const char* line) override { Output(line ? line : ""); }

    // Opens or hides the console; the new open state.
    bool Toggle();
    // Creates the strip on first use ("Unable to show console window." and
    // closed when it cannot be drawn), then shows or hides it.
    void Show(bool open);
    // The console has no window of its own to raise: it takes the keys.
    void BringToFront();
    // Drops the strip (shutdown).
    void Close();

    // The processor that runs typed lines (not owned; null unlinks). An
    // unlinked or destroyed console takes every command that calls it out
    // of the processor, whoever registered them.
    void SetCommandProcessor(CommandProcessor* processor);
    CommandProcessor* GetCommandProcessor() const { return processor_; }
    // DebugConsole.PrintHistory, DebugConsole.DisplayPos (direction) and
    // DebugConsole.BufferPos (direction); also links the processor.
    bool RegisterCommands(CommandProcessor& processor);

    void PrintHistory();
    // "UP", "DOWN", "START", "END".
    void DisplayPos(const std::string& direction);
    // "UP", "DOWN" through the command history.
    void BufferPos(const std::string& direction);

    // Input as the console's window gets it.
    void Enter();
    void Backspace();
    void AppendCharacter(unsigned codePoint);

    // KeyFocus: key-up to the key bindings, key-down to the repeat bindings;
    // when none ran, Return up is Enter and Backspace down is Backspace.
    bool HasKeyFocus() override { return open_ && strip_ != nullptr; }
    void OnKeyMessage(int virtualKey, bool down) override;
    void OnCharacter(unsigned codePoint) override;

    bool IsOpen() const { return open_; }
    bool HasWindow() const { return strip_ != nullptr; }
    int GetBufferSize() const { return bufferSize_; }
    int GetVisibleLines() const { return visibleLines_; }
    int GetCommandBufferSize() const { return commandBufferSize_; }
    const std::deque<std::string>& GetLines() const { return lines_; }
    const std::string& GetInputLine() const { return input_; }
    int GetScrollOffset() const { return scrollOffset_; }
    const std::deque<std::string>& GetHistory() const { return history_; }
    int GetHistoryPosition() const { return historyPosition_; }
    // The texts of the rows, the prompt and the input control as shown; empty
    // without a strip.
    std::vector<std::string> GetRowTexts() const;
    std::string GetPromptText() const;
    std::string GetInputText() const;

    // The lines a refresh shows, first .. end - 1, with n rows, scroll
    // offset o and t lines buffered.
    static void RefreshWindow(int rows, int offset, int total, int& first, int& end);

private:
    // False (and nothing done) inside the throttle interval; otherwise the
    // next action waits kActionIntervalMs.
    bool TakeAction();
    bool CreateStrip();
    void Refresh();
    void ShowInput();

    bool open_ = false;
    int bufferSize_ = kDefaultBufferSize;
    int visibleLines_ = kDefaultVisibleLines;
    int commandBufferSize_ = 0;
    std::deque<std::string> lines_;
    std::string input_;
    int scrollOffset_ = 0;
    uint64_t nextActionTime_ = 0;
    std::unique_ptr<ConsoleStrip> strip_;
    CommandProcessor* processor_ = nullptr;
    std::deque<std::string> history_;
    int historyPosition_ = 0;
    // Expires with the console: a command line run from Enter may end it.
    std::shared_ptr<bool> alive_;
};

}  // namespace ZORVA
