// The debug console without a window: its settings and their limits, the
// log line buffer, the scroll and history positions, the shared throttle of
// key actions, the command history, key routing to the bindings, and the
// console leaving the command processor when it goes away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/DebugSettings.h"
#include "frontend/common/FrameClock.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/console/DebugConsole.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The frame clock by hand; every test starts far from 0.
class ManualClock {
public:
    // The source lambda keeps a pointer to this object and reads now on each call, so Advance
    // takes effect at once. An instance must stay at one address while it is installed.
    ManualClock() {
        FrameClock::SetSource([this] { return now; });
    }
    // Takes the lambda out before the object it points to is gone; otherwise the next clock
    // reading would go through a dangling pointer.
    ~ManualClock() { FrameClock::SetSource(nullptr); }
    void Advance(uint64_t ms) { now += ms; }
    uint64_t now = 1000000;
};

// --- settings ------------------------------------------------------------------------

struct SettingsCase {
    // The settings text given to Init; the three numbers after it are the values expected once the
    // limits have been applied.
    const char* value;
    int buffer;
    int lines;
    int commandBuffer;
};

class ConsoleSettings : public ::testing::TestWithParam<SettingsCase> {};

// Init returns true for each row, even for junk. A bad value shows up as a limited number and not
// as a failure, so callers have to read the getters to learn what is in force.
TEST_P(ConsoleSettings, AreLimitedNeverRefused) {
    DebugConsole console;
    EXPECT_TRUE(console.Init(GetParam().value));
    EXPECT_EQ(console.GetBufferSize(), GetParam().buffer) << GetParam().value;
    EXPECT_EQ(console.GetVisibleLines(), GetParam().lines) << GetParam().value;
    EXPECT_EQ(console.GetCommandBufferSize(), GetParam().commandBuffer) << GetParam().value;
}

// The rows pin the ranges 5 to 1000 for buffer, 3 to 30 for lines and 0 to 50 for commandbuffer. A
// negative number goes to the upper limit, not the lower: buffer=-1 gives 1000. Names are
// case-sensitive, so Buffer=20 is ignored. In lines=2=3 the value is "2=3", which reads as 2 and
// is raised to 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleSettings,
    ::testing::Values(SettingsCase{"", 5, 3, 0}, SettingsCase{"buffer=1", 5, 3, 0}, SettingsCase{"lines=50", 5, 30, 0},
                      SettingsCase{"commandbuffer=100", 5, 3, 50}, SettingsCase{"buffer=5000", 1000, 3, 0},
                      SettingsCase{"buffer=-1;lines=-3;commandbuffer=-2", 1000, 30, 50},
                      SettingsCase{" buffer = 12 ; lines=4x; junk; commandbuffer=7 ;", 12, 4, 7},
                      SettingsCase{"buffer=abc;lines=+8;commandbuffer=0", 5, 8, 0},
                      SettingsCase{"Buffer=20;lines=2=3;other=9", 5, 3, 0},
                      SettingsCase{"buffer=99999999999999999999", 1000, 3, 0}));

TEST(DebugSettingsValue, SplitsItemsAtTheirFirstEqualsSign) {
    // Blanks around names and values are cut. An item without an equals sign, such as "novalue" or
    // the empty one between two semicolons, is dropped, while an empty name or an empty value is
    // kept as a pair.
    const auto items = ParseDebugSettingsValue(" a = 1 ;b=x=y;;novalue; =empty key;c=");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "1"}, {"b", "x=y"}, {"", "empty key"}, {"c", ""}};
    EXPECT_EQ(items, expected);
    // Reading skips leading blanks, takes an optional sign and stops at the first character that
    // is not a digit. Text without digits at that place gives 0, which the console settings then
    // raise to their lower limit where that is above 0.
    EXPECT_EQ(DebugSettingsNumber(" -42abc"), -42);
    EXPECT_EQ(DebugSettingsNumber("+7"), 7);
    EXPECT_EQ(DebugSettingsNumber("x7"), 0);
    EXPECT_EQ(DebugSettingsNumber("-"), 0);
    // A number too large for 32 bits stops at the end of the range instead of wrapping round, so
    // it keeps its sign.
    EXPECT_EQ(DebugSettingsNumber("-99999999999"), INT32_MIN);
}

// --- log lines -------------------------------------------------------------------------

TEST(ConsoleLines, TheBufferKeepsOneLineLessThanItsSize) {
    DebugConsole console;
    console.Init("buffer=5");
    for (int i = 1; i <= 6; ++i) console.Output("line " + std::to_string(i));
    EXPECT_EQ(std::vector<std::string>(console.GetLines().begin(), console.GetLines().end()),
              (std::vector<std::string>{"line 3", "line 4", "line 5", "line 6"}));

    // Ends are trimmed, the rest split at line feeds; blank text adds nothing.
    console.Output("  \tfirst\nsecond\n\n");
    console.Output(" \r\n");
    EXPECT_EQ(std::vector<std::string>(console.GetLines().begin(), console.GetLines().end()),
              (std::vector<std::string>{"line 5", "line 6", "first", "second"}));
    // An empty line between two others is kept and takes a place of its own: three lines come in,
    // and the three oldest of the four go.
    console.Output("a\n\nb");
    EXPECT_EQ(std::vector<std::string>(console.GetLines().begin(), console.GetLines().end()),
              (std::vector<std::string>{"second", "a", "", "b"}));
}

// The offset counts lines back from the newest one. The expected window runs from first up to, but
// not including, end.
struct WindowCase {
    int rows, offset, total, first, end;
};

class RefreshWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RefreshWindows, ShowTheLinesAboveTheScrollOffset) {
    const WindowCase& c = GetParam();
    // Starting at -1, a value no row expects, makes an output that was left unset fail the test.
    int first = -1, end = -1;
    DebugConsole::RefreshWindow(c.rows, c.offset, c.total, first, end);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(end, c.end);
}

// For 3 rows, offset 2 and 10 lines, end is 10 - 2 = 8 and first is 8 - 3 = 5. When offset plus
// rows exceeds the total, the window is the whole buffer: offset 8 with 3 rows and 10 lines gives
// 0 to 10, not a shortened screenful.
INSTANTIATE_TEST_SUITE_P(Table, RefreshWindows,
                         ::testing::Values(WindowCase{3, 0, 0, 0, 0}, WindowCase{3, 0, 2, 0, 2},
                                           WindowCase{3, 0, 3, 0, 3}, WindowCase{3, 0, 10, 7, 10},
                                           WindowCase{3, 2, 10, 5, 8}, WindowCase{3, 7, 10, 0, 3},
                                           WindowCase{3, 8, 10, 0, 10}, WindowCase{5, 1, 5, 0, 5}));

// --- positions -------------------------------------------------------------------------

struct DisplayCase {
    int lines;  // log lines written
    std::vector<const char*> moves;
    int offset;
};

class DisplayPositions : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayPositions, StayBetweenTheNewestAndTheOldestScreenful) {
    ManualClock clock;
    DebugConsole console;
    console.Init("buffer=20;lines=3");
    for (int i = 0; i < GetParam().lines; ++i) console.Output("line " + std::to_string(i));
    for (const char* move : GetParam().moves) {
        // Without this step the throttle would swallow the moves after the first, and the row
        // would no longer test the limits.
        clock.Advance(50);
        console.DisplayPos(move);
    }
    EXPECT_EQ(console.GetScrollOffset(), GetParam().offset);
}

// The largest offset is the number of lines less the visible lines, and not below 0: 10 - 3 = 7, 4
// - 3 = 1, and 0 for two lines. Directions are case-sensitive, so "up" leaves the offset at 1.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayPositions,
    ::testing::Values(DisplayCase{10, {"UP"}, 1}, DisplayCase{10, {"UP", "UP", "DOWN"}, 1},
                      DisplayCase{10, {"DOWN"}, 0}, DisplayCase{10, {"START"}, 7}, DisplayCase{10, {"START", "UP"}, 7},
                      DisplayCase{10, {"START", "DOWN", "END"}, 0}, DisplayCase{2, {"START"}, 0},
                      DisplayCase{2, {"UP"}, 0}, DisplayCase{4, {"UP", "UP", "UP"}, 1},
                      DisplayCase{10, {"UP", "up"}, 1}));

TEST(ConsolePositions, AWrongDirectionIsLoggedAndActionsInsideFiftyMillisecondsAreIgnored) {
    ManualClock clock;
    LogCapture log;
    DebugConsole console;
    console.Init("buffer=20");
    for (int i = 0; i < 10; ++i) console.Output("line");
    console.DisplayPos("SIDEWAYS");
    EXPECT_EQ(log.Count("Wrong argument, should be 'UP', 'DOWN', 'START' or 'END'"), 1);
    clock.Advance(50);
    console.DisplayPos("UP");
    clock.Advance(49);
    console.DisplayPos("UP");
    EXPECT_EQ(console.GetScrollOffset(), 1);
    // Now 50 ms have passed since the accepted move but just 1 ms since the ignored one. The move
    // counts, so the limit is inclusive and an ignored action does not restart the wait.
    clock.Advance(1);
    console.DisplayPos("UP");
    EXPECT_EQ(console.GetScrollOffset(), 2);
}

// Position 0 is the line being typed, 1 the newest history entry, 2 the one before it, and so on.
struct HistoryCase {
    int commandBuffer;
    int entered;  // commands "c1".."cN" entered
    std::vector<const char*> moves;
    int position;
    const char* input;
};

class HistoryPositions : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryPositions, RecallTheNthNewestEntry) {
    ManualClock clock;
    LogCapture log;
    DebugConsole console;
    // No command processor is attached in this test; Enter still puts the line into the history.
    console.Init("commandbuffer=" + std::to_string(GetParam().commandBuffer));
    for (int i = 1; i <= GetParam().entered; ++i) {
        for (char c : "c" + std::to_string(i)) console.AppendCharacter(static_cast<unsigned char>(c));
        // Enter shares the throttle, so without this step the later commands would not be entered.
        clock.Advance(50);
        console.Enter();
    }
    for (const char* move : GetParam().moves) {
        clock.Advance(50);
        console.BufferPos(move);
    }
    EXPECT_EQ(console.GetHistoryPosition(), GetParam().position);
    EXPECT_EQ(console.GetInputLine(), GetParam().input);
}

// With three entries the fourth UP stays at position 3. DOWN from position 1 returns to 0 and
// empties the input line. An unknown direction changes neither the position nor the line.
INSTANTIATE_TEST_SUITE_P(Table, HistoryPositions,
                         ::testing::Values(HistoryCase{5, 3, {"UP"}, 1, "c3"}, HistoryCase{5, 3, {"UP", "UP"}, 2, "c2"},
                                           HistoryCase{5, 3, {"UP", "UP", "UP", "UP"}, 3, "c1"},
                                           HistoryCase{5, 3, {"UP", "UP", "DOWN"}, 1, "c3"},
                                           HistoryCase{5, 3, {"UP", "DOWN"}, 0, ""},
                                           HistoryCase{5, 3, {"UP", "LEFT"}, 1, "c3"},
                                           // Limited by the command buffer size - 1.
                                           HistoryCase{3, 3, {"UP", "UP", "UP"}, 2, "c2"},
                                           HistoryCase{1, 2, {"UP"}, 0, ""},
                                           // No history: nothing moves.
                                           HistoryCase{0, 2, {"UP"}, 0, ""}, HistoryCase{5, 0, {"UP"}, 0, ""}));

// --- entering lines ---------------------------------------------------------------------

class ConsoleInput : public ::testing::Test {
protected:
    // The processor must be ready before functions are registered with it. The log is cleared
    // last, so messages from the setup cannot disturb the counts in the tests.
    void SetUp() override {
        ASSERT_TRUE(processor.Init(config));
        // The argument is ignored, so Count(true) and Count(false) are different lines in the
        // history but both add one run.
        ASSERT_TRUE(processor.RegisterFunction("Count", [this](bool) { ++runs; }));
        ASSERT_TRUE(console.Init("commandbuffer=3"));
        ASSERT_TRUE(console.RegisterCommands(processor));
        log.Clear();
    }
    // Goes through OnCharacter, the way typed characters arrive, so characters the console refuses
    // are dropped here too. The cast keeps codes above 127 from turning negative where char is
    // signed.
    void Type(const std::string& text) {
        for (char c : text) console.OnCharacter(static_cast<unsigned char>(c));
    }
    std::vector<std::string> History() const {
        return std::vector<std::string>(console.GetHistory().begin(), console.GetHistory().end());
    }

    TempAppData appData;
    ManualClock clock;
    LogCapture log;
    ApplicationConfig config;
    CommandProcessor processor;
    // Declared after the processor and therefore destroyed before it: the console removes its
    // functions from the processor when it goes away, so the processor has to be alive then.
    DebugConsole console;
    int runs = 0;
};

TEST_F(ConsoleInput, TwoEntersWithinFiftyMillisecondsRunOnlyTheFirstLine) {
    Type("Count(true)");
    // Code 13 is Return and false means key-up, the moment at which the line is entered.
    console.OnKeyMessage(13, false);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(log.Count("Command entered: 'Count(true)'"), 1);
    Type("Count(true)");
    clock.Advance(49);
    console.OnKeyMessage(13, false);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(console.GetInputLine(), "Count(true)") << "the ignored Enter keeps the line";
    clock.Advance(1);
    console.OnKeyMessage(13, false);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(console.GetInputLine(), "");
    // Enter on an empty line runs nothing.
    clock.Advance(50);
    console.Enter();
    EXPECT_EQ(runs, 2);
    // A line typed again is stored again, even when it equals the newest entry.
    EXPECT_EQ(History(), (std::vector<std::string>{"Count(true)", "Count(true)"}));
}

TEST_F(ConsoleInput, ARecalledEntryIsNotAppendedAgainAndTheOldestEntriesGo) {
    for (const char* line : {"Count(true)", "Count(false)", "Keys"}) {
        Type(line);
        clock.Advance(50);
        console.Enter();
    }
    // After three commands, two UPs reach the second newest, Count(false). Entering it makes the
    // third run of Count, since Keys adds none.
    clock.Advance(50);
    console.BufferPos("UP");
    clock.Advance(50);
    console.BufferPos("UP");
    EXPECT_EQ(console.GetInputLine(), "Count(false)");
    clock.Advance(50);
    console.Enter();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(console.GetHistoryPosition(), 0);
    EXPECT_EQ(History(), (std::vector<std::string>{"Count(true)", "Count(false)", "Keys"}));

    // A newly typed line is the fourth entry for a history of three, so the oldest, Count(true),
    // is dropped.
    Type("Help");
    clock.Advance(50);
    console.Enter();
    EXPECT_EQ(History(), (std::vector<std::string>{"Count(false)", "Keys", "Help"}));
}

TEST_F(ConsoleInput, PrintHistoryListsTheEntriesOldestFirst) {
    for (const char* line : {"Keys", "DebugConsole.PrintHistory"}) {
        Type(line);
        clock.Advance(50);
        console.Enter();
    }
    // The running line is not in the list yet.
    EXPECT_EQ(log.Count("Command buffer of recent commands:"), 1);
    EXPECT_EQ(log.Count("000: Keys"), 1);
    EXPECT_EQ(log.Count("001: "), 0);
    // Once Enter has returned, the line that printed the list is in the history itself, so a
    // direct call now shows two entries.
    log.Clear();
    console.PrintHistory();
    const std::vector<std::string> expected = {"Command buffer of recent commands:", "000: Keys",
                                               "001: DebugConsole.PrintHistory"};
    EXPECT_EQ(log.Lines(), expected);

    // A console that has not been through Init has no command buffer, and the single line it logs
    // replaces the heading as well.
    DebugConsole without;
    log.Clear();
    without.PrintHistory();
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"Command buffer not supported, please add 'commandbuffer=#' to debug.conf"});
}

TEST_F(ConsoleInput, KeysGoToTheBindingsFirstThenEditTheLine) {
    // Bind runs its command on key-up, BindRep on key-down, so one key press reaches just one of
    // the two kinds.
    ASSERT_TRUE(processor.Bind("F2", "Count(true)"));
    ASSERT_TRUE(processor.BindRep("PAGEUP", "Count(false)"));
    // The literal is split because a hex escape takes in as many hex digits as follow: written
    // together, \x7fc would be one escape.
    Type("ab\x01\x7f" "c");
    EXPECT_EQ(console.GetInputLine(), "abc") << "only characters 32..126 are typed";
    console.OnCharacter(0xE9);
    EXPECT_EQ(console.GetInputLine(), "abc");

    console.OnKeyMessage(113, true);  // F2 down: no repeat binding, nothing
    EXPECT_EQ(runs, 0);
    console.OnKeyMessage(113, false);
    EXPECT_EQ(runs, 1);
    // Both key-downs run at the same clock time: bound keys are not held back by the throttle. Nor
    // do they start it, as the Backspace that follows still works without an Advance.
    console.OnKeyMessage(33, true);
    console.OnKeyMessage(33, true);
    EXPECT_EQ(runs, 3) << "a repeat binding runs on every key-down";

    console.OnKeyMessage(8, true);
    EXPECT_EQ(console.GetInputLine(), "ab");
    console.OnKeyMessage(8, true);  // inside the throttle
    EXPECT_EQ(console.GetInputLine(), "ab");
    console.OnKeyMessage(8, false);  // Backspace up does nothing
    clock.Advance(50);
    console.OnKeyMessage(13, true);  // Return down does nothing
    EXPECT_EQ(console.GetInputLine(), "ab");
    // The binding table has nothing for Return, so the key goes on to the line editor, which
    // enters "ab". The processor knows no such function and logs that.
    console.OnKeyMessage(13, false);
    EXPECT_EQ(log.Count("Command entered: 'ab'"), 1);
    EXPECT_EQ(log.Count("Cannot find function of name 'ab'"), 1);
}

TEST_F(ConsoleInput, WithoutAWindowTheConsoleStaysClosedAndSaysSo) {
    EXPECT_FALSE(console.Toggle());
    EXPECT_FALSE(console.IsOpen());
    EXPECT_FALSE(console.HasWindow());
    EXPECT_EQ(log.Count("Unable to show console window."), 1);
    EXPECT_FALSE(console.HasKeyFocus());
    // A later toggle tries again.
    clock.Advance(50);
    // The second message shows that a failed attempt is not remembered as a final state.
    EXPECT_FALSE(console.Toggle());
    EXPECT_EQ(log.Count("Unable to show console window."), 2);
}

TEST_F(ConsoleInput, AConsoleThatGoesAwayTakesItsFunctionsWithIt) {
    EXPECT_TRUE(processor.Execute("DebugConsole.DisplayPos(\"END\")"));
    {
        // This console fails to register because the names belong to the first one. Its
        // destruction at the end of the block must leave those functions alone.
        DebugConsole second;
        ASSERT_TRUE(second.RegisterCommands(processor) == false) << "the names are taken";
    }
    EXPECT_TRUE(processor.Execute("DebugConsole.PrintHistory")) << "the first console's functions stay";
    // Detaching removes the functions just as destruction does, which also frees the name for the
    // registration below.
    console.SetCommandProcessor(nullptr);
    EXPECT_FALSE(processor.Execute("DebugConsole.PrintHistory"));
    // Registered by someone else (the main object) under that name.
    auto* gone = new DebugConsole();
    ASSERT_TRUE(processor.RegisterObjectFunction("DebugConsole", "PrintHistory", gone, &DebugConsole::PrintHistory));
    // The console did not register this function itself; it is told the processor so that its
    // destructor can remove whatever points to it there. Without that, the processor would keep a
    // pointer to a deleted object.
    gone->SetCommandProcessor(&processor);
    ASSERT_TRUE(processor.CreateAlias("DebugConsole.PrintHistory", "history"));
    ASSERT_TRUE(processor.Bind("H", "DebugConsole.PrintHistory"));
    delete gone;
    EXPECT_FALSE(processor.Execute("history"));
    log.Clear();
    // The alias and the key binding outlive the object because they hold command text. The key
    // still counts as handled, and running its command ends in a logged error instead of a call
    // into the deleted console.
    EXPECT_TRUE(processor.OnKeyUp('H'));
    EXPECT_EQ(log.Count("Cannot find object 'DebugConsole'"), 1);
}

}  // namespace
