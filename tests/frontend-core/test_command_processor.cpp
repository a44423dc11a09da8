// The command processor: line syntax, argument kinds, lookups and their
// messages, aliases, key bindings with their conflicts, the help and binding
// lists, and the bindings kept in a real ZORVA.conf.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/console/CommandProcessor.h"
#include "frontend/console/DebugConsole.h"
#include "frontend/console/KeyNames.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// An object with member functions of every kind; records its calls.
class Target {
public:
    void Ping() { calls.push_back("Ping"); }
    // The result repeats the argument so that the tests can tell a command's own result from that
    // of Execute: "Target.Flag( False )" returns false here, yet Execute reports true because the
    // command ran.
    bool Flag(bool on) {
        calls.push_back(on ? "Flag true" : "Flag false");
        return on;
    }
    // The brackets make blanks and empty text visible in the record, so an empty argument reads
    // "Say []" and differs from no call.
    void Say(const std::string& text) { calls.push_back("Say [" + text + "]"); }
    int Pair(const std::string& a, const std::string& b) {
        calls.push_back("Pair [" + a + "] [" + b + "]");
        return 0;
    }
    std::vector<std::string> calls;
};

class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Help, Keys, Bind and the other commands of the processor itself are not registered here,
        // because they come with it. The tests reach them by alias or through the object name
        // "CommandProcessor".
        ASSERT_TRUE(processor.Init(config));
        ASSERT_TRUE(processor.RegisterObjectFunction("Target", "Ping", &target, &Target::Ping));
        ASSERT_TRUE(processor.RegisterObjectFunction("Target", "Flag", &target, &Target::Flag));
        ASSERT_TRUE(processor.RegisterObjectFunction("Target", "Say", &target, &Target::Say));
        ASSERT_TRUE(processor.RegisterObjectFunction("Target", "Pair", &target, &Target::Pair));
        // Plain functions have no object name and are called without a dot. The lambda writes into
        // the same record as the object functions, so one list shows the order of both kinds.
        ASSERT_TRUE(processor.RegisterFunction("PauseZMS", [this](bool on) {
            target.calls.push_back(on ? "PauseZMS true" : "PauseZMS false");
        }));
        ASSERT_TRUE(processor.RegisterFunction("ServiceRequest", [this](const std::string& a, const std::string& b) {
            target.calls.push_back("ServiceRequest [" + a + "] [" + b + "]");
        }));
        // Drops what the setup logged, so that tests can compare the whole log or count lines from
        // zero.
        log.Clear();
    }
    // Lines logged that hold `needle`.
    int Logged(const std::string& needle) { return log.Count(needle); }

    // Members are destroyed in reverse order, so the processor goes first, while the target, the
    // log capture and the configuration it was given still exist. Keep it last when adding
    // members.
    TempAppData appData;
    ApplicationConfig config;
    Target target;
    LogCapture log;
    CommandProcessor processor;
};

// Tail of the lookup and wrong-argument messages. The line break belongs to the same log entry, so
// comparisons of whole entries must append it.
const char kMore[] = "\n    Type 'Help' or 'Help()' for more info";

// --- line syntax -----------------------------------------------------------------

struct SyntaxCase {
    // A line can fail without being bad syntax. "Target.Flag(yes)" is well formed but its argument
    // does not convert, so both runs and badSyntax are false.
    const char* line;
    bool runs;           // the command ran
    bool badSyntax;      // "Bad syntax" logged
    const char* called;  // what Target recorded, "" for nothing
};

class LineSyntax : public ProcessorTest, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(LineSyntax, RunsOrRefusesTheLine) {
    const SyntaxCase& c = GetParam();
    EXPECT_EQ(processor.Execute(c.line), c.runs) << c.line;
    // The message must quote the line exactly as it was given, trailing blanks included. Lines
    // refused for another reason must not log it.
    EXPECT_EQ(Logged("Bad syntax: '" + std::string(c.line) + "'"), c.badSyntax ? 1 : 0) << c.line;
    const std::string called = target.calls.empty() ? "" : target.calls.back();
    EXPECT_EQ(called, c.called) << c.line;
}

// Blanks around a bare name are dropped, but after a filled argument list the closing parenthesis
// must be the last character. Empty pieces between commas vanish, so "(,true,)" holds one
// argument. Booleans ignore case. Inside quotes, parentheses stay as they are, and a backslash
// followed by n stays two characters.
INSTANTIATE_TEST_SUITE_P(
    Table, LineSyntax,
    ::testing::Values(SyntaxCase{"Target.Ping", true, false, "Ping"}, SyntaxCase{"Target.Ping()", true, false, "Ping"},
                      SyntaxCase{"Target.Ping( )", true, false, "Ping"},
                      SyntaxCase{" \tTarget.Ping\r\n", true, false, "Ping"},
                      SyntaxCase{"Target.Ping(", false, true, ""},
                      // An empty pair ends the parsing: what follows is ignored.
                      SyntaxCase{"Target.Ping() ", true, false, "Ping"},
                      SyntaxCase{"Target.Ping() tail", true, false, "Ping"},
                      // Without "(" the whole line is the name.
                      SyntaxCase{"Target.Ping)", false, false, ""},
                      SyntaxCase{"Target.Flag(true) ", false, true, ""},
                      SyntaxCase{"Target.Flag(true)", true, false, "Flag true"},
                      SyntaxCase{"Target.Flag( False )", true, false, "Flag false"},
                      SyntaxCase{"Target.Flag(TRUE)", true, false, "Flag true"},
                      SyntaxCase{"Target.Flag(yes)", false, false, ""},
                      SyntaxCase{"Target.Flag(true, true)", false, false, ""},
                      SyntaxCase{"Target.Flag(,true,)", true, false, "Flag true"},
                      SyntaxCase{"Target.Say(\"two words\")", true, false, "Say [two words]"},
                      SyntaxCase{"Target.Say(\"\")", true, false, "Say []"},
                      SyntaxCase{"Target.Say(\"a\\n(b)\")", true, false, "Say [a\\n(b)]"},
                      SyntaxCase{"Target.Pair(\"a\" , \"b\")", true, false, "Pair [a] [b]"},
                      // Quotes do not protect commas.
                      SyntaxCase{"Target.Say(\"a,b\")", false, false, ""},
                      SyntaxCase{"PauseZMS(false)", true, false, "PauseZMS false"},
                      SyntaxCase{"ServiceRequest(\"GET\", \"Status/Ping\")", true, false,
                                 "ServiceRequest [GET] [Status/Ping]"}));

TEST_F(ProcessorTest, HelpRunsForEveryEmptyFormAndNotForBrokenOnes) {
    // "Help() " passes in spite of its trailing blank because an empty pair ends the parsing. The
    // lower-case "help" works because it is an alias of its own, not because names ignore case.
    for (const char* line : {"Help", "Help()", "Help( )", "Help() ", "help"}) {
        log.Clear();
        EXPECT_TRUE(processor.Execute(line)) << line;
        EXPECT_EQ(Logged("Available console commands:"), 1) << line;
    }
    log.Clear();
    EXPECT_FALSE(processor.Execute("Help("));
    EXPECT_EQ(Logged("Bad syntax: 'Help('"), 1);
    EXPECT_EQ(Logged("Available console commands:"), 0);
    log.Clear();
    // Unlike "Help() ", this line has something between the parentheses, so the trailing blank
    // makes it bad syntax. It is refused before the argument count or the command comes into play.
    EXPECT_FALSE(processor.Execute("Keys(1) "));
    EXPECT_EQ(Logged("Bad syntax: 'Keys(1) '"), 1);
    EXPECT_EQ(Logged("Current key bindings:"), 0);
}

TEST_F(ProcessorTest, WrongArgumentsLogTheirMessagesAndNothingRuns) {
    // A key name without quotes.
    EXPECT_FALSE(processor.Execute("Bind(F5, \"Keys\")"));
    const std::vector<std::string> lines = log.Lines();
    // One failed conversion gives two entries: first the argument that did not convert, then the
    // whole line. The order is part of the check.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid string argument: 'F5'");
    EXPECT_EQ(lines[1], std::string("Unable to execute command, wrong arguments? 'Bind(F5, \"Keys\")'") + kMore);
    EXPECT_TRUE(processor.GetKeyBindings().empty());

    // A comma inside quotes splits the argument: the count is wrong.
    log.Clear();
    EXPECT_FALSE(processor.Execute("Target.Say(\"a,b\")"));
    // The split leaves two pieces, each with one quote, for a function that takes one string.
    // Either piece would fail the string conversion, so the missing conversion message below shows
    // which check comes first.
    EXPECT_EQ(Logged("Unable to execute command, wrong arguments? 'Target.Say(\"a,b\")'"), 1);
    EXPECT_EQ(Logged("Invalid string argument"), 0) << "the count is checked before the conversion";
    EXPECT_TRUE(target.calls.empty());
}

struct LookupCase {
    const char* line;
    const char* message;
};

class Lookups : public ProcessorTest, public ::testing::WithParamInterface<LookupCase> {};

// Compares the complete log, so a failed lookup must give exactly one entry. The wording depends
// on where the lookup stopped: at the object, at a function within a known object, or at a plain
// name.
TEST_P(Lookups, LogTheirOneCannotFindMessage) {
    EXPECT_FALSE(processor.Execute(GetParam().line));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{GetParam().message + std::string(kMore)});
    EXPECT_TRUE(target.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Lookups,
                         ::testing::Values(LookupCase{"Nobody.Ping()", "Cannot find object 'Nobody'"},
                                           LookupCase{"Target.Nothing", "Cannot find function 'Target.Nothing'"},
                                           LookupCase{"Nothing(true)", "Cannot find function of name 'Nothing'"},
                                           // A trailing dot makes no object name.
                                           LookupCase{"Target.", "Cannot find function of name 'Target.'"},
                                           LookupCase{"", "Cannot find function of name ''"}));

TEST_F(ProcessorTest, RegistrationsKeepTheFirstCommandOfAName) {
    Target other;
    // A refused registration must leave the earlier one untouched. The second target is there to
    // show it: after the refusals the command still reaches the first object and the second has
    // recorded nothing.
    EXPECT_FALSE(processor.RegisterObjectFunction("Target", "Ping", &other, &Target::Ping));
    EXPECT_FALSE(processor.RegisterObjectFunction("Target", "", &other, &Target::Ping));
    EXPECT_FALSE(processor.RegisterObjectFunction("", "Ping", &other, &Target::Ping));
    Target* none = nullptr;
    // Null objects and, further down, empty std::function values are refused at registration,
    // before a command could try to call through them.
    EXPECT_FALSE(processor.RegisterObjectFunction("Other", "Ping", none, &Target::Ping));
    EXPECT_FALSE(processor.RegisterFunction("PauseZMS", [](bool) {}));
    EXPECT_FALSE(processor.RegisterFunction("", [](bool) {}));
    EXPECT_FALSE(processor.RegisterFunction("Empty", std::function<void(bool)>()));
    processor.Execute("Target.Ping");
    EXPECT_EQ(target.calls, std::vector<std::string>{"Ping"});
    EXPECT_TRUE(other.calls.empty());
}

TEST_F(ProcessorTest, AnAliasIsRefusedWhenItExistsAndKeepsItsFirstCommand) {
    // The function comes first and the new name second. The alias is then used like a command
    // name, with or without parentheses.
    EXPECT_TRUE(processor.Execute("Alias(\"Target.Ping\", \"p\")"));
    EXPECT_EQ(Logged("Created alias 'p' for 'Target.Ping'"), 1);
    EXPECT_FALSE(processor.CreateAlias("Target.Flag", "p"));
    EXPECT_EQ(Logged("Cannot set alias 'p' for function 'Target.Flag' - duplicate?"), 1);
    // The function must already exist when the alias is made. An alias cannot be created ahead of
    // the registration it refers to.
    EXPECT_FALSE(processor.CreateAlias("Target.Nothing", "q"));
    EXPECT_EQ(Logged("Cannot find function 'Target.Nothing'"), 1);
    EXPECT_FALSE(processor.CreateAlias("", "q"));
    EXPECT_FALSE(processor.CreateAlias("Target.Ping", ""));
    EXPECT_TRUE(processor.Execute("p()"));
    EXPECT_EQ(target.calls, std::vector<std::string>{"Ping"});
    // Aliases of the processor's own functions.
    log.Clear();
    EXPECT_TRUE(processor.Execute("Keys"));
    EXPECT_EQ(Logged("Current key bindings:"), 1);
}

// --- bindings --------------------------------------------------------------------

TEST_F(ProcessorTest, ABoundCommandOrKeyCannotBeBoundAgain) {
    EXPECT_TRUE(processor.Execute("Bind(\"F5\", \"Keys\")"));
    EXPECT_EQ(Logged("'F5' now mapped to 'Keys'"), 1);
    // A binding is unique in both directions: a command has one key and a key has one command.
    // This call breaks the first rule, and binding F5 to Help breaks the second.
    EXPECT_FALSE(processor.Bind("F6", "Keys"));
    EXPECT_EQ(Logged("Command 'Keys' already bound to a key, binding it to 'F6' failed"), 1);
    EXPECT_FALSE(processor.Bind("F5", "Help"));
    EXPECT_EQ(Logged("Key 'F5' already bound to a command, binding it to 'Help' failed"), 1);
    // Across both maps.
    EXPECT_FALSE(processor.BindRep("F5", "Target.Ping"));
    EXPECT_EQ(Logged("Key 'F5' already bound to a command, binding it to 'Target.Ping' failed"), 1);
    EXPECT_FALSE(processor.BindRep("PAGEUP", "Keys"));
    EXPECT_EQ(Logged("Command 'Keys' already bound to a key, binding it to 'PAGEUP' failed"), 1);
    EXPECT_FALSE(processor.Bind("", "Help"));
    EXPECT_FALSE(processor.Bind("F7", ""));
    // After the refusals only the first binding is left, so a refused call must not have removed
    // or half replaced anything.
    EXPECT_EQ(processor.GetKeyBindings().size(), 1u);
    EXPECT_TRUE(processor.GetRepKeyBindings().empty());

    // The internal mode replaces a binding.
    processor.SetInternal(true);
    // Outside the internal mode this same call was refused above. Inside it, the old binding of F5
    // is removed first, with its own log line, and then Help takes the key.
    EXPECT_TRUE(processor.Bind("F5", "Help"));
    EXPECT_EQ(Logged("Key 'F5' unbound"), 1);
    processor.SetInternal(false);
    // Bindings are stored by key code, not by name. F1 is 112 and the function keys follow in
    // order, so F5 is 116.
    EXPECT_EQ(processor.GetKeyBindings().at(116), "Help");
}

TEST_F(ProcessorTest, LowerCaseKeyNamesAreInvalidForUnbindingAndBinding) {
    EXPECT_FALSE(processor.Bind("f5", "Keys"));
    // Binding first tries to clear the key and then sets it, and both steps check the name. One
    // bad name therefore logs two lines, the one for unbinding first.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Invalid key 'f5' for unbinding", "Invalid key 'f5' for binding"}));
    EXPECT_TRUE(processor.GetKeyBindings().empty());
}

TEST_F(ProcessorTest, KeysRunTheirLinesOnReleaseAndRepeatsOnKeyDown) {
    ASSERT_TRUE(processor.Bind("P", "Target.Ping"));
    ASSERT_TRUE(processor.BindRep("PAGEUP", "Target.Flag(true)"));
    // The codes of letter keys equal their upper-case characters, so 'P' can stand for the code. A
    // binding made with Bind answers the release and ignores repeats.
    EXPECT_TRUE(processor.OnKeyUp('P'));
    EXPECT_FALSE(processor.OnKeyRepeat('P'));
    // 33 is PAGEUP. A binding made with BindRep runs its line once per repeat event and does
    // nothing on release, which is why two calls give two "Flag true" entries.
    EXPECT_TRUE(processor.OnKeyRepeat(33));
    EXPECT_TRUE(processor.OnKeyRepeat(33));
    EXPECT_FALSE(processor.OnKeyUp(33));
    EXPECT_FALSE(processor.OnKeyUp('Q'));
    EXPECT_EQ(target.calls, (std::vector<std::string>{"Ping", "Flag true", "Flag true"}));

    processor.Unbind("PAGEUP");
    EXPECT_EQ(Logged("Key(R) 'PAGEUP' unbound"), 1);
    processor.Unbind("F9");  // bound nowhere: nothing
    processor.Unbind("");
    EXPECT_EQ(Logged("F9"), 0);
}

// A key bound to UnbindAll (or to Bind) changes the bindings while its own
// line runs (ASan reports a use after free otherwise).
TEST_F(ProcessorTest, AKeyBoundToUnbindAllRunsFromACopyOfItsLine) {
    // The two lines differ by their parentheses on purpose. A command already bound in either map
    // is refused, and that check compares the text of the line, so identical lines could not be
    // bound twice.
    ASSERT_TRUE(processor.Bind("U", "CommandProcessor.UnbindAll()"));
    ASSERT_TRUE(processor.BindRep("R", "CommandProcessor.UnbindAll"));
    // The key still counts as handled although the binding that ran is gone by the time the call
    // returns.
    EXPECT_TRUE(processor.OnKeyUp('U'));
    EXPECT_EQ(Logged("All keys unbound - remember to bind a key for 'ToggleConsole'"), 1);
    EXPECT_TRUE(processor.GetKeyBindings().empty());
    EXPECT_TRUE(processor.GetRepKeyBindings().empty());

    ASSERT_TRUE(processor.Bind("B", "Bind(\"B\", \"Target.Ping\")"));
    // The line binds the very key that is running it. B is taken at that moment, so without the
    // internal mode the new binding would be refused and the old line would stay.
    processor.SetInternal(true);
    EXPECT_TRUE(processor.OnKeyUp('B'));
    processor.SetInternal(false);
    EXPECT_EQ(processor.GetKeyBindings().at('B'), "Target.Ping");
}

TEST_F(ProcessorTest, AnObjectThatGoesAwayTakesItsFunctionsAndAliases) {
    {
        Target temporary;
        ASSERT_TRUE(processor.RegisterObjectFunction("Temporary", "Ping", &temporary, &Target::Ping));
        ASSERT_TRUE(processor.CreateAlias("Temporary.Ping", "tp"));
        ASSERT_TRUE(processor.Bind("T", "tp"));
        // Must happen before the block ends. The processor was given a pointer to the object, and
        // a command left registered would call into a destroyed one.
        EXPECT_TRUE(processor.UnregisterObject("Temporary"));
    }
    log.Clear();
    EXPECT_TRUE(processor.OnKeyUp('T')) << "the binding stays and finds nothing";
    // The message names the alias and not the function, which shows that the alias itself was
    // removed along with the object. The key's binding holds just the text "tp" and is looked up
    // anew on each press.
    EXPECT_EQ(Logged("Cannot find function of name 'tp'"), 1);
    EXPECT_FALSE(processor.Execute("Temporary.Ping"));
    EXPECT_EQ(Logged("Cannot find object 'Temporary'"), 1);
    EXPECT_FALSE(processor.UnregisterObject("Temporary"));

    // An object whose own command takes it out of the processor.
    Target self;
    ASSERT_TRUE(processor.RegisterFunction("Drop", [this](bool) { processor.UnregisterObject("Target"); }));
    // The command changes the set of registered objects while Execute is still running it. Execute
    // must finish normally and return true, and the object must be gone afterwards.
    EXPECT_TRUE(processor.Execute("Drop(true)"));
    EXPECT_FALSE(processor.Execute("Target.Ping"));
}

// --- lists -------------------------------------------------------------------------

TEST_F(ProcessorTest, HelpListsFunctionsObjectsAndBindingsInItsExactLines) {
    ASSERT_TRUE(processor.CreateAlias("PauseZMS", "pause"));
    // The keys are bound out of order on purpose. Help lists them by key code, A (65) before F1
    // (112), and puts the repeating ones after them, so PAGEUP comes last although its code is 33.
    ASSERT_TRUE(processor.Bind("F1", "Help"));
    ASSERT_TRUE(processor.BindRep("PAGEUP", "Target.Ping"));
    ASSERT_TRUE(processor.Bind("A", "Keys"));
    log.Clear();
    processor.Help();
    const std::string d27(27, '-');
    const std::string d28(28, '-');
    // Each string is one log entry, and an object with its functions forms a single entry with
    // line breaks inside. Functions and objects are sorted by name, and a function without aliases
    // still ends in two blanks. The rule above the objects has 28 dashes, the others 27.
    const std::vector<std::string> expected = {
        d27 + "\n    Available console commands:",
        "PauseZMS( bool )   [Aliases: 'pause' ]",
        "ServiceRequest( String, String )  ",
        d27,
        d28 + "\n    Available objects:",
        "Object:  'CommandProcessor'"
        "\n    \tBind( String, String )   [Aliases: 'Bind' ]"
        "\n    \tBindRep( String, String )   [Aliases: 'BindRep' ]"
        "\n    \tCreateAlias( String, String )   [Aliases: 'Alias' ]"
        "\n    \tHelp()   [Aliases: 'Help' 'help' ]"
        "\n    \tShowBindings()   [Aliases: 'Keys' ]"
        "\n    \tUnbind( String )  "
        "\n    \tUnbindAll()  ",
        "Object:  'Target'"
        "\n    \tFlag( bool )  "
        "\n    \tPair( String, String )  "
        "\n    \tPing()  "
        "\n    \tSay( String )  ",
        d27,
        d27 + "\n    Current key bindings:",
        "'A' = 'Keys'",
        "'F1' = 'Help'",
        "'PAGEUP' = 'Target.Ping' (rep)",
        d27,
    };
    EXPECT_EQ(log.Lines(), expected);
}

// --- configuration --------------------------------------------------------------

TEST_F(ProcessorTest, BindingsSurviveARestartThroughZORVAConfAndUnbindAllLeavesNone) {
    ASSERT_TRUE(processor.Bind("F5", "Keys"));
    ASSERT_TRUE(processor.BindRep("NUM8", "Target.Flag(true)"));
    // Shutdown puts the bindings into the configuration given to Init and drops the commands. The
    // configuration is still only in memory then, so Save has to come after it.
    processor.Shutdown();
    EXPECT_FALSE(processor.Execute("Target.Ping")) << "every command is gone";
    // In a folder of its own: saving makes the folders above it private,
    // and the test's folder must stay the only one it changes.
    ASSERT_TRUE(std::filesystem::create_directories(appData.Join("elsewhere")));
    const std::string path = appData.Join("elsewhere/ZORVA.conf");
    ASSERT_TRUE(config.Save(path));

    JsonValue stored;
    // Reads the file as plain JSON instead of through ApplicationConfig, so that the stored layout
    // itself is checked: key names, not codes, under "Commands", with the repeating keys in an
    // object of their own.
    ASSERT_TRUE(stored.LoadFromFile(path));
    JsonObject commands;
    ASSERT_TRUE(JsonObject::FromValue(stored).GetObject("Commands", commands));
    JsonObject keys, repeats;
    ASSERT_TRUE(commands.GetObject("KeyBindings", keys));
    ASSERT_TRUE(commands.GetObject("RepKeyBindings", repeats));
    EXPECT_EQ(keys.ToStringMap(), (std::map<std::string, std::string>{{"F5", "Keys"}}));
    EXPECT_EQ(repeats.ToStringMap(), (std::map<std::string, std::string>{{"NUM8", "Target.Flag(true)"}}));

    // Restart: the bindings come back; then UnbindAll and a second restart.
    ApplicationConfig reloaded;
    ASSERT_TRUE(reloaded.Load(path, false));
    CommandProcessor second;
    ASSERT_TRUE(second.Init(reloaded));
    EXPECT_EQ(second.GetKeyBindings().at(116), "Keys");
    // NUM0 is 96, so the name NUM8 from the file becomes 96 + 8 = 104.
    EXPECT_EQ(second.GetRepKeyBindings().at(104), "Target.Flag(true)");
    // The configuration still holds the two loaded bindings here. Shutdown has to replace them
    // with the empty sets; merely adding to what is there would bring both keys back at the next
    // start.
    EXPECT_TRUE(second.Execute("CommandProcessor.UnbindAll"));
    second.Shutdown();
    ASSERT_TRUE(reloaded.Save(path));

    ApplicationConfig third;
    ASSERT_TRUE(third.Load(path, false));
    CommandProcessor last;
    ASSERT_TRUE(last.Init(third));
    EXPECT_TRUE(last.GetKeyBindings().empty());
    EXPECT_TRUE(last.GetRepKeyBindings().empty());
}

// The console's keys live and go with it: bound internally they are never
// saved (the user's own binding they replaced is saved instead), and without
// the console an old file's copies of them are dropped.
TEST_F(ProcessorTest, BuiltInBindingsAreNeverSaved) {
    // HOME is also one of the console's keys, so the loop below takes it away from the user. F5 is
    // left alone and serves as the plain case.
    ASSERT_TRUE(processor.Bind("HOME", "Target.Ping"));
    ASSERT_TRUE(processor.Bind("F5", "Keys"));
    processor.SetInternal(true);
    for (const DebugConsole::KeyBinding& binding : DebugConsole::KeyBindings()) {
        // The internal mode is needed here: the console's binding for HOME would otherwise be
        // refused because the user has that key.
        ASSERT_TRUE(binding.repeat ? processor.BindRep(binding.key, binding.line)
                                   : processor.Bind(binding.key, binding.line));
    }
    processor.SetInternal(false);
    EXPECT_EQ(processor.GetKeyBindings().at(36), "DebugConsole.DisplayPos(\"START\")");
    processor.SaveBindings(config);
    // HOME currently runs the console's line, yet the user's replaced line is what gets saved.
    // Saving therefore depends on the processor remembering both the replaced line and which
    // bindings were made internally.
    EXPECT_EQ(config.KeyBindings.ToStringMap(),
              (std::map<std::string, std::string>{{"F5", "Keys"}, {"HOME", "Target.Ping"}}));
    EXPECT_TRUE(config.RepKeyBindings.ToStringMap().empty());
    // A key the user binds again is the user's once more.
    processor.Unbind("END");
    // Made outside the internal mode, so it is saved like other user bindings. The Unbind before
    // it is needed because the console holds END and a normal Bind refuses a taken key.
    ASSERT_TRUE(processor.Bind("END", "Target.Flag(true)"));
    processor.SaveBindings(config);
    EXPECT_EQ(config.KeyBindings.ToStringMap(),
              (std::map<std::string, std::string>{{"END", "Target.Flag(true)"}, {"F5", "Keys"}, {"HOME", "Target.Ping"}}));

    // A file an older version saved with the console's keys, loaded without a console.
    ApplicationConfig old;
    old.KeyBindings.SetString("HOME", "DebugConsole.DisplayPos(\"START\")");
    old.KeyBindings.SetString("F9", "Keys");
    old.RepKeyBindings.SetString("UP", "DebugConsole.BufferPos(\"UP\")");
    CommandProcessor loaded;
    ASSERT_TRUE(loaded.Init(old));
    for (const DebugConsole::KeyBinding& binding : DebugConsole::KeyBindings()) {
        // Removes a binding only if the key still holds exactly this line in the chosen map. A key
        // the user has given another command is thereby kept.
        loaded.UnbindIfBoundTo(binding.key, binding.line, binding.repeat);
    }
    EXPECT_FALSE(loaded.UnbindIfBoundTo("F9", "Help", false));
    // F9 is 112 + 8 = 120. The failed attempt above named "Help" while the key holds "Keys", so
    // the binding stays.
    EXPECT_EQ(loaded.GetKeyBindings(), (std::map<int, std::string>{{120, "Keys"}}));
    EXPECT_TRUE(loaded.GetRepKeyBindings().empty());
}

TEST_F(ProcessorTest, BindingsThatCannotBeLoadedAreSkippedWithTheirMessages) {
    ApplicationConfig stored;
    // One good entry followed by one of each bad kind: a lower-case key name, a command that is
    // already bound, a value that is not a string, and a repeating binding on a key already taken.
    // Since F2 keeps its plain binding, the plain ones are loaded before the repeating ones.
    stored.KeyBindings.SetString("F2", "Keys");
    stored.KeyBindings.SetString("f3", "Help");
    stored.KeyBindings.SetString("F4", "Keys");
    stored.KeyBindings.SetInt("F6", 7);
    stored.RepKeyBindings.SetString("F2", "Target.Ping");
    log.Clear();
    CommandProcessor loaded;
    // Bad entries do not make Init fail. They are skipped one by one, so a damaged entry in the
    // file does not cost the user the remaining bindings.
    ASSERT_TRUE(loaded.Init(stored));
    EXPECT_EQ(loaded.GetKeyBindings(), (std::map<int, std::string>{{113, "Keys"}}));
    EXPECT_TRUE(loaded.GetRepKeyBindings().empty());
    EXPECT_EQ(Logged("Invalid key 'f3' for binding"), 1);
    EXPECT_EQ(Logged("Command 'Keys' already bound to a key, binding it to 'F4' failed"), 1);
    EXPECT_EQ(Logged("Key 'F2' already bound to a command, binding it to 'Target.Ping' failed"), 1);
}

// --- key names ---------------------------------------------------------------------

TEST(KeyNames, EightyFiveNamesMatchedExactly) {
    EXPECT_EQ(KeyNameTable().size(), 85u);
    const std::vector<std::pair<std::string, int>> samples = {
        {"BACK", 8},  {"RETURN", 13}, {"ESCAPE", 27}, {"SPACE", 32}, {"SCROLL", 145}, {"A", 65},  {"Z", 90},
        {"0", 48},    {"9", 57},      {"NUM0", 96},   {"NUM9", 105}, {"*", 106},      {"/", 111}, {"F1", 112},
        {"F12", 123}, {"DELETE", 46}, {"CAPSLOCK", 20}};
    // Goes both ways for each sample, so the name must give the code and the code must give back
    // the same name. A second name for one of these codes could break the way back, and with it
    // the saved bindings.
    for (const auto& sample : samples) {
        EXPECT_EQ(KeyCodeFromName(sample.first), sample.second) << sample.first;
        EXPECT_EQ(KeyNameFromCode(sample.second), sample.first) << sample.second;
    }
    // Zero means an unknown name, so it cannot serve as the code of a real key. Names are matched
    // with their case, and the function keys tested here end at F12.
    EXPECT_EQ(KeyCodeFromName("a"), 0);
    EXPECT_EQ(KeyCodeFromName("F13"), 0);
    EXPECT_EQ(KeyNameFromCode(200), "");
}

}  // namespace
