// The movie's calls into the program: argument checks with their exact
// WARN lines, registration, the handler, return values, event type ids and
// the holders that must not outlive their call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "frontend/bridge/ASCommand.h"
#include "frontend/bridge/Events.h"
#include "support/LogCapture.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Runs whatever the test gives it.
class LambdaCommand : public ASCommand {
public:
    using ASCommand::ASCommand;
    // Shared by the whole class because the tests register the type through AddCommand and never
    // hold the instance that runs. It survives from one test to the next, so a test that sets it
    // puts it back to null at its end; a null body makes Execute return true.
    static std::function<bool(LambdaCommand&, const UiValue*, unsigned)> body;
    bool Execute(const UiValue* args, unsigned argCount) override {
        // Counted before the body runs, so a command whose body returns false still counts as run.
        // The handler test relies on this when it expects 1 for a refused event.
        ++runs;
        return body ? body(*this, args, argCount) : true;
    }
    // These two let a body, which is a lambda outside the class, set a return value and raise an
    // event as a real command would.
    ASCommandManager* GetManager() const { return Manager(); }
    EventHandler* GetHandler() const { return Handler(); }
    // Nothing resets this between tests by itself: a test that reads it must set it to 0 first.
    static int runs;
};
std::function<bool(LambdaCommand&, const UiValue*, unsigned)> LambdaCommand::body;
int LambdaCommand::runs = 0;

class CountingHandler : public EventHandler {
public:
    bool OnEvent(Event& event) override {
        types.push_back(event.GetType());
        return result;
    }
    // Handed back for each event. A body that returns OnEvent's answer turns false here into a
    // command that ran but was not handled.
    bool result = true;
    std::vector<int> types;
};

// Takes the value by copy and returns it with the code replaced, which lets the table pass codes
// such as 9 or 0x76.
UiValue WithCode(UiValue value, int code) {
    value.SetTypeCode(code);
    return value;
}

// One row of the table: the command is registered as "Target" with `kinds`, then `call` is called
// with `args`. `label` becomes part of the test's name, so it must be unique and hold only
// characters googletest accepts there. `args` is a function so that the values are made in the
// running test and not while the table is built. `warnings` is the whole expected log in order;
// empty means that nothing may be logged.
struct DispatchCase {
    const char* label;
    const char* call;
    std::vector<int> kinds;
    std::function<std::vector<UiValue>()> args;
    bool runs;
    std::vector<std::string> warnings;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {
protected:
    void SetUp() override {
        // Both statics may still hold what an earlier test left. The handler is needed as well:
        // without one the manager refuses the call before it looks at the arguments, and each row
        // would fail.
        LambdaCommand::runs = 0;
        LambdaCommand::body = nullptr;
        manager.SetEventHandler(&handler);
    }
    ASCommandManager manager;
    CountingHandler handler;
    LogCapture log;
};

TEST_P(Dispatch, ArgumentsAreCheckedBeforeACommandRuns) {
    const DispatchCase& c = GetParam();
    ASSERT_TRUE(manager.AddCommand<LambdaCommand>("Target", c.kinds));
    std::vector<UiValue> args = c.args();
    manager.Callback(nullptr, c.call, args.data(), static_cast<unsigned>(args.size()));
    EXPECT_EQ(LambdaCommand::runs, c.runs ? 1 : 0);
    std::vector<std::string> warned;
    for (const std::string& line : log.Lines()) warned.push_back(line);
    // Compares the complete list, so an extra line, a missing one or a changed order fails as much
    // as a wrong text.
    EXPECT_EQ(warned, c.warnings);
}

UiValue Obj(int kind) { return UiValue::NewNode(kind); }

// A refused argument list logs two lines, the reason and then a summary, while an unknown name
// logs one. Argument positions count from 1: in DisplayObjectForObject the Bool passes and the
// second value is reported as argument 2. The last two rows show which codes still match a kind:
// 0x46 and 0x76 are both taken for UiObject, and they differ by 0x30, which is bits four and five.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        DispatchCase{"Exact", "Target", {UiNumber, UiString}, [] { return std::vector<UiValue>{UiValue::Number(1), UiValue::String("a")}; }, true, {}},
        DispatchCase{"OneTooMany", "Target", {UiNumber}, [] { return std::vector<UiValue>{UiValue::Number(1), UiValue::Number(2)}; }, false,
                     {"Invalid number of arguments for command 'Target'", "Incorrect arguments for command 'Target'."}},
        DispatchCase{"ArrayForObject", "Target", {UiObject}, [] { return std::vector<UiValue>{Obj(UiArray)}; }, false,
                     {"Argument 1 for command 'Target' is invalid. Expected 'OBJECT', got 'ARRAY'", "Incorrect arguments for command 'Target'."}},
        DispatchCase{"DisplayObjectForObject", "Target", {UiBool, UiObject}, [] { return std::vector<UiValue>{UiValue::Bool(true), Obj(UiDisplayObject)}; }, false,
                     {"Argument 2 for command 'Target' is invalid. Expected 'OBJECT', got 'DISPLAYOBJECT'", "Incorrect arguments for command 'Target'."}},
        DispatchCase{"NumberForString", "Target", {UiString}, [] { return std::vector<UiValue>{UiValue::Number(5)}; }, false,
                     {"Argument 1 for command 'Target' is invalid. Expected 'STRING', got 'NUMBER'", "Incorrect arguments for command 'Target'."}},
        DispatchCase{"UnknownTypeCode", "Target", {UiString}, [] { return std::vector<UiValue>{WithCode(UiValue(), 9)}; }, false,
                     {"Argument 1 for command 'Target' is invalid. Expected 'STRING', got '<TYPE NOT FOUND>'", "Incorrect arguments for command 'Target'."}},
        DispatchCase{"WrongLetterCase", "target", {}, [] { return std::vector<UiValue>{}; }, false,
                     {"No command found with the name 'target'. Event not handled."}},
        DispatchCase{"NoArgumentsGivenOne", "Target", {}, [] { return std::vector<UiValue>{UiValue::Null()}; }, false,
                     {"Invalid number of arguments for command 'Target'", "Incorrect arguments for command 'Target'."}},
        DispatchCase{"ManagedCodes", "Target", {UiObject, UiArray, UiDisplayObject},
                     [] { return std::vector<UiValue>{WithCode(Obj(UiObject), 0x46), WithCode(Obj(UiArray), 0x47), WithCode(Obj(UiDisplayObject), 0x48)}; }, true, {}},
        DispatchCase{"BitsFourAndFive", "Target", {UiString, UiObject},
                     [] { return std::vector<UiValue>{WithCode(UiValue::String("x"), 0x34), WithCode(Obj(UiObject), 0x76)}; }, true, {}}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.label); });

TEST(DispatchHandler, WithoutHandlerNothingRunsAndFalseGivesNoValueBack) {
    LogCapture log;
    ASCommandManager manager;
    CountingHandler handler;
    LambdaCommand::runs = 0;
    LambdaCommand::body = [](LambdaCommand& command, const UiValue*, unsigned) {
        command.GetManager()->SetReturnValue(UiValue::Bool(true));
        Event_OnCloseApp event;
        // The handler's answer becomes the command's own, so `handler.result` decides below
        // whether the manager logs the command as unhandled.
        return command.GetHandler()->OnEvent(event);
    };
    ASSERT_TRUE(manager.AddCommand<LambdaCommand>("OnCloseApp", {}));
    manager.Callback(nullptr, "OnCloseApp", nullptr, 0);
    EXPECT_EQ(log.Count("No event handler installed for ASCommandManager. Event 'OnCloseApp' not handled."), 1);
    EXPECT_EQ(LambdaCommand::runs, 0);

    manager.SetEventHandler(&handler);
    handler.result = false;
    manager.Callback(nullptr, "OnCloseApp", nullptr, 0);
    EXPECT_EQ(LambdaCommand::runs, 1);
    EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'OnCloseApp'"), 1);

    // Drops the handler together with the commands, so a manager used again needs SetEventHandler
    // as well as new commands. That is why the next call is answered with the handler warning
    // although its name is gone too.
    manager.RemoveAllCommands();
    EXPECT_EQ(manager.CommandCount(), 0u);
    EXPECT_EQ(manager.GetEventHandler(), nullptr);
    // The first call already logged the same text; without clearing, the count below would be 2.
    log.Clear();
    manager.Callback(nullptr, "OnCloseApp", nullptr, 0);
    EXPECT_EQ(log.Count("No event handler installed for ASCommandManager. Event 'OnCloseApp' not handled."), 1);
    LambdaCommand::body = nullptr;
}

TEST(DispatchRegistration, EmptyNamesAreRefusedAndTheFirstOfTwoStays) {
    ASCommandManager manager;
    EXPECT_FALSE(manager.AddCommand<LambdaCommand>("", {}));
    EXPECT_TRUE(manager.AddCommand<LambdaCommand>("Play", {UiNumber}));
    // The kinds differ from the first registration on purpose. Had this one replaced it, the call
    // below with one number would fail the argument count and `runs` would stay 0.
    EXPECT_FALSE(manager.AddCommand<LambdaCommand>("Play", {}));
    EXPECT_EQ(manager.CommandCount(), 1u);
    CountingHandler handler;
    manager.SetEventHandler(&handler);
    LambdaCommand::runs = 0;
    const UiValue one = UiValue::Number(1);
    manager.Callback(nullptr, "Play", &one, 1);  // the first registration's kinds hold
    EXPECT_EQ(LambdaCommand::runs, 1);
}

TEST(EventTypes, IdsAreDrawnInTableOrderWithTwoGaps) {
    RegisterEventTypes();
    // The second call must leave the ids as they are. The shared fixture registers in each SetUp,
    // so ids drawn anew would change between tests of one process.
    RegisterEventTypes();
    // The order of this list is what is tested: an event type put in the middle of the
    // registration moves the id of each one after it.
    const std::vector<int> ids = {
        Event_OnScreenChanged::TypeId, Event_OnEditPorfileScreenInit::TypeId, Event_OnDeleteProfile::TypeId,
        Event_OnErrorDismissed::TypeId, Event_OnSystemSettingsChanged::TypeId, Event_OnGetSystemSettings::TypeId,
        Event_OnOnlineRequest::TypeId, Event_OnShowMouse::TypeId, Event_OnFullScreen::TypeId,
        Event_OnRestoreScreen::TypeId, Event_OnCloseApp::TypeId, Event_OnChooseProfile::TypeId,
        Event_OnRequestSignIn::TypeId, Event_OnCheckAdminPassword::TypeId, Event_OnGetProfiles::TypeId,
        Event_OnCreateProfile::TypeId, Event_OnChangeProfileName::TypeId, Event_OnAutoCheckInTest::TypeId,
        Event_OnConnectToFacebook::TypeId, Event_OnDisconnectFromFacebook::TypeId,
        Event_OnEditAccountDetails::TypeId, Event_OnEditBillingDetails::TypeId,
        Event_OnMediaPlayerSimpleButtonClick::TypeId, Event_OnMediaPlayerPlaylistEvent::TypeId,
        Event_OnRequestFacebookStatus::TypeId, Event_OnUpdateFacebookStatus::TypeId, Event_OnPostComment::TypeId,
        Event_OnGetSocialFeed::TypeId, Event_OnSocialAlertComplete::TypeId, Event_OnSocialAlertDisappear::TypeId,
        Event_OnReceiveSocialAlert::TypeId, Event_OnSetAllPostRead::TypeId, Event_OnFacebookCheckinClicked::TypeId,
        Event_OnFacebookLikeClicked::TypeId, Event_OnFacebookShareClicked::TypeId,
        Event_OnRatingStarClicked::TypeId, Event_OnGetRecentPostedMedia::TypeId,
        Event_OnErrorScreenButtonPressed::TypeId};
    ASSERT_EQ(ids.size(), 38u);
    // The first 32 entries have their index as id, so Event_OnSetAllPostRead at index 31 has 31.
    // From index 32 on the id is two higher: Event_OnFacebookCheckinClicked has 34 and the last
    // entry, index 37, has 39. Ids 32 and 33 belong to none of the listed types.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i < 32 ? static_cast<int>(i) : static_cast<int>(i) + 2);
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    Event_OnScreenChanged first(3);
    EXPECT_EQ(first.GetType(), 0);
    EXPECT_EQ(first.screenIndex, 3);
    // Built from two numbers only, the event must still have defined values for the rest: -1 for
    // the first media id and an empty item list.
    Event_OnMediaPlayerPlaylistEvent playlist(3, 7);
    EXPECT_EQ(playlist.firstMediaId, -1);
    EXPECT_TRUE(playlist.itemIds.empty());
}

TEST(EventHolders, AHolderKeptAfterItsCallTripsTheAssertion) {
    ASCommandManager manager;
    CountingHandler handler;
    manager.SetEventHandler(&handler);
    // Static storage lets the lambda use both without capturing them, and lets the holder outlive
    // the command's run.
    static std::unique_ptr<SimpleRefDataHolder<UiValue>> kept;
    static std::string seen;
    LambdaCommand::body = [](LambdaCommand&, const UiValue* args, unsigned) {
        // A handler that keeps the holder instead of copying the value.
        SimpleRefDataHolder<UiValue> holder(const_cast<UiValue&>(args[0]));
        seen = holder.Get().GetString();
        // The copy is what survives; the local holder is destroyed when the body returns. So a
        // copy has to notice the end of the call just as the original would.
        kept.reset(new SimpleRefDataHolder<UiValue>(holder));
        return true;
    };
    ASSERT_TRUE(manager.AddCommand<LambdaCommand>("Keep", {UiString}));
    const UiValue text = UiValue::String("inside");
    // `text` is still alive after this returns, so what makes the kept holder unusable is the end
    // of the call and not the end of the value.
    manager.Callback(nullptr, "Keep", &text, 1);
    EXPECT_EQ(seen, "inside");
    ASSERT_TRUE(kept);
    // Debug builds stop at the assertion; release builds log and hand out
    // an undefined value instead of the gone one.
    EXPECT_DEBUG_DEATH(kept->Get(), "after its call");
#ifdef NDEBUG
    // In this build the death check above merely runs its statement. The capture starts after it,
    // so the line found below comes from the second Get.
    test::LogCapture log;
    EXPECT_TRUE(kept->Get().IsUndefined());
    EXPECT_TRUE(log.Contains("UI value used after its call had returned"));
#endif
    LambdaCommand::body = nullptr;
    // Being static, the holder would otherwise stay until the program exits.
    kept.reset();
}

}  // namespace
