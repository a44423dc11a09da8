// Every function the movie can call: the registered table against its
// golden copy, the three command shapes (events with their payloads, direct
// commands, queries with their answers), the number and id rules, and the
// refusals, each played through the shipped movie on the kit stand-in.
#include <cxxabi.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>

#include "FileSystem.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "platform/SystemInfo.h"
#include "services/api/AccountServiceApi.h"
#include "support/StandInServer.h"
#include "ui-bridge/UiCommandFixture.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Returns the class name without its namespace, so the result can be compared with the bare names
// in the golden file. ASCommand has a virtual Execute, so typeid looks at the object behind the
// reference and reports the registered subclass, not ASCommand.
std::string ClassNameOf(const ASCommand& command) {
    int status = 0;
    // Given a null buffer, __cxa_demangle allocates the text with malloc, so it has to go back
    // through free and not delete.
    char* text = abi::__cxa_demangle(typeid(command).name(), nullptr, nullptr, &status);
    // The text is copied into a string before it is freed. If demangling fails, the mangled name
    // is used, and free accepts the null pointer.
    std::string name = status == 0 && text ? text : typeid(command).name();
    std::free(text);
    // Cuts after the last "::"; the 2 skips both colons. A name without a namespace is returned
    // whole.
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// A command type local to this test, so the real table cannot hold it. If a lookup can be cast to
// Dummy, a later registration has replaced the first.
class Dummy : public ASCommand {
public:
    using ASCommand::ASCommand;
    bool Execute(const UiValue*, unsigned) override { return true; }
};

// ------------------------------------------------------------------ registration

TEST_F(UiCommandTest, RegistersTheGoldenTableInGroupOrderAndKeepsTheFirstOfTwo) {
    // The golden file is flattened to one string per command, "name args class". Comparing two
    // vectors of such strings checks names, argument kinds, classes and order at once.
    JsonValue golden;
    ASSERT_TRUE(golden.LoadFromFile(std::string(ZORVA_SOURCE_DIR) + "/tests/fixtures/ui/commands.json"));
    JsonArray groups;
    ASSERT_TRUE(JsonObject::FromValue(golden).GetArray("groups", groups));
    std::vector<std::string> expected;
    std::vector<std::string> groupOrder;
    for (size_t g = 0; g < groups.Size(); ++g) {
        JsonObject group;
        ASSERT_TRUE(groups.GetObject(g, group));
        std::string label;
        group.GetString("group", label);
        groupOrder.push_back(label);
        JsonArray commands;
        ASSERT_TRUE(group.GetArray("commands", commands));
        for (size_t c = 0; c < commands.Size(); ++c) {
            JsonObject command;
            ASSERT_TRUE(commands.GetObject(c, command));
            std::string name, className;
            JsonValue args;
            command.GetString("name", name);
            command.GetString("class", className);
            command.GetValue("args", args);
            // The arguments are taken as JSON text. The registered side below is written by the
            // same JsonValue code, so both have the same spacing and can be compared as strings.
            expected.push_back(name + " " + args.AsString() + " " + className);
        }
    }
    // The group labels exist only in the golden file; the manager's side is a flat list. This pins
    // the order of the groups, and the comparison of the full lists then ties the registration
    // order to it.
    EXPECT_EQ(groupOrder, (std::vector<std::string>{"system", "sign-in and profiles", "media player",
                                                    "media and playlists", "account and profile settings", "social",
                                                    "watch folders and media status"}));
    // A fixed total, so commands dropped from both the table and the golden file are still
    // noticed. Adding a command means changing this number as well.
    ASSERT_EQ(expected.size(), 78u);

    std::vector<std::string> registered;
    for (const std::string& name : manager.RegistrationOrder()) {
        // The order list gives only names, so each is looked up again. This also shows that a
        // listed name can be found.
        const ASCommand* command = manager.GetCommand(name);
        ASSERT_NE(command, nullptr);
        JsonArray kinds;
        // Argument kinds are kept as numbers; their type names are what the golden file lists.
        for (int kind : command->GetKinds()) kinds.AppendString(UiTypeName(kind));
        registered.push_back(name + " " + JsonValue(kinds).AsString() + " " + ClassNameOf(*command));
    }
    EXPECT_EQ(registered, expected);

    // A second registration of the table, or of any one name, changes nothing.
    RegisterUICommands(manager);
    // The count is compared with the list taken before the second registration, so neither a
    // duplicate nor an extra entry gets by.
    EXPECT_EQ(manager.CommandCount(), registered.size());
    for (const std::string& name : manager.RegistrationOrder()) {
        // A taken name makes AddCommand return false. That alone does not show that the old
        // command survived, which is why the stored object's type is looked at next.
        EXPECT_FALSE(manager.AddCommand<Dummy>(name, {})) << name;
        EXPECT_EQ(dynamic_cast<const Dummy*>(manager.GetCommand(name)), nullptr) << name;
    }
    EXPECT_EQ(manager.RegistrationOrder().size(), registered.size());
}

// ------------------------------------------------------------------ event commands

struct EventCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* label;
    const char* name;
    // A function and not a list of values, because callback, model and invoker belong to the
    // running fixture and do not exist when the table is built. It is called once for each of the
    // two calls.
    std::function<std::vector<UiValue>(UiCommandTest&)> args;
    // A pointer, so the id is read when the test runs and not when the table is built.
    int* typeId;
    // Checks the event while it is dispatched.
    std::function<void(UiCommandTest&, Event&)> check;
};

class EventCommands : public UiCommandTest, public ::testing::WithParamInterface<EventCase> {};

// Each row is played twice: first with a handler that accepts the event, then with one that
// refuses it. The first pass checks type and payload, the second what the dispatcher does with a
// refusal.
TEST_P(EventCommands, HandTheirEventToTheHandlerAndAnswerWithItsResult) {
    const EventCase& c = GetParam();
    Play();
    // Shows that the handler really ran; without it, a command that sent nothing would leave the
    // payload checks silently undone.
    bool checked = false;
    handler.answer = [&](Event& event) {
        // Rows whose event carries no payload have a null check, and only the type is compared for
        // them.
        if (c.check) c.check(*this, event);
        checked = true;
        return true;
    };
    Call(c.name, c.args(*this));
    // Exactly one event of the row's type. This has to be compared before the second call, which
    // sends another event to the same handler.
    ASSERT_EQ(handler.types, std::vector<int>{*c.typeId});
    EXPECT_TRUE(checked);
    // An accepted event gives the movie no value of its own; one arrives only if the handler sets
    // it, as the full screen test below shows.
    EXPECT_FALSE(Answered(c.name));
    EXPECT_FALSE(log.Contains("unhandled command"));

    // The same call refused by the handler: the dispatcher's line, no value.
    handler.answer = [this](Event&) {
        // Sets a value and then refuses. The last expectation of this test shows that such a value
        // is dropped and does not reach the movie.
        script.SetReturnBool(true);
        return false;
    };
    Call(c.name, c.args(*this));
    // The first pass was checked to have logged no such line, so the one found here belongs to the
    // refused call.
    EXPECT_EQ(log.Count(std::string("ASCommandManager with unhandled command: '") + c.name + "'"), 1);
    EXPECT_FALSE(Answered(c.name));
}

std::vector<UiValue> None(UiCommandTest&) { return {}; }
// The returned function keeps the double and makes a new UiValue on each call, so the two passes
// of a row do not share one.
std::function<std::vector<UiValue>(UiCommandTest&)> Number(double value) {
    return [value](UiCommandTest&) { return std::vector<UiValue>{UiValue::Number(value)}; };
}
std::function<std::vector<UiValue>(UiCommandTest&)> Strings(std::vector<std::string> texts) {
    return [texts](UiCommandTest&) {
        std::vector<UiValue> out;
        for (const std::string& text : texts) out.push_back(UiValue::String(text));
        return out;
    };
}
// Reads the fixture's member when the case runs, which is after Play. Model does the same.
std::vector<UiValue> Callback(UiCommandTest& t) { return {t.callback}; }
std::vector<UiValue> Model(UiCommandTest& t) { return {t.model}; }

template <typename E>
std::function<void(UiCommandTest&, Event&)> IntIs(int E::*field, int value) {
    // The cast is unchecked, and it runs before the event's type id is compared. A row must
    // therefore name a field of the same event class as its TypeId.
    return [field, value](UiCommandTest&, Event& event) { EXPECT_EQ(static_cast<E&>(event).*field, value); };
}
template <typename E>
std::function<void(UiCommandTest&, Event&)> TextIs(std::string E::*field, std::string value) {
    return [field, value](UiCommandTest&, Event& event) { EXPECT_EQ(static_cast<E&>(event).*field, value); };
}
// The holder refers to the very value the movie passed.
template <typename E>
std::function<void(UiCommandTest&, Event&)> HolderIs(UserData* E::*field, UiValue UiCommandTest::*expected) {
    // The expected value is given as a pointer to a fixture member and looked up on the running
    // fixture, since no fixture exists while the table is built.
    return [field, expected](UiCommandTest& t, Event& event) {
        // The event field has the base type UserData*. The checked cast gives null if the command
        // wrapped its argument in another kind of holder.
        auto* holder = dynamic_cast<SimpleRefDataHolder<UiValue>*>(static_cast<E&>(event).*field);
        // ASSERT_NE returns from this lambda only, which works because the lambda returns void.
        // The test goes on, already marked as failed.
        ASSERT_NE(holder, nullptr);
        EXPECT_TRUE(holder->Get().SameAs(t.*expected));
    };
}

// The first rows pin how a movie's number becomes an int: 3.9 gives 3, NaN gives 0, 1e300 stops at
// INT_MAX, and -1.5 gives -1 and not -2, so the fraction is cut toward zero.
INSTANTIATE_TEST_SUITE_P(
    Table, EventCommands,
    ::testing::Values(
        EventCase{"ScreenTruncated", "OnEnterScreen", Number(3.9), &Event_OnScreenChanged::TypeId,
                  IntIs(&Event_OnScreenChanged::screenIndex, 3)},
        EventCase{"ScreenNaN", "OnEnterScreen", Number(std::nan("")), &Event_OnScreenChanged::TypeId,
                  IntIs(&Event_OnScreenChanged::screenIndex, 0)},
        EventCase{"ScreenHuge", "OnEnterScreen", Number(1e300), &Event_OnScreenChanged::TypeId,
                  IntIs(&Event_OnScreenChanged::screenIndex, INT_MAX)},
        EventCase{"ButtonTowardZero", "OnErrorScreenButtonPressed", Number(-1.5),
                  &Event_OnErrorScreenButtonPressed::TypeId, IntIs(&Event_OnErrorScreenButtonPressed::buttonId, -1)},
        EventCase{"ErrorDismissed", "OnErrorDismissed", None, &Event_OnErrorDismissed::TypeId, nullptr},
        EventCase{"CloseApp", "OnCloseApp", None, &Event_OnCloseApp::TypeId, nullptr},
        EventCase{"RestoreScreen", "OnRestoreScreen", None, &Event_OnRestoreScreen::TypeId, nullptr},
        EventCase{"SystemSettingsCallback", "GetSystemSettings", Callback, &Event_OnGetSystemSettings::TypeId,
                  HolderIs(&Event_OnGetSystemSettings::uiObject, &UiCommandTest::callback)},
        EventCase{"OnlineRequest", "SendOnlineRequest", Strings({"GetNews?x=1"}), &Event_OnOnlineRequest::TypeId,
                  TextIs(&Event_OnOnlineRequest::request, std::string("GetNews?x=1"))},
        EventCase{"MouseShow", "MouseShow", [](UiCommandTest&) { return std::vector<UiValue>{UiValue::Bool(true)}; },
                  &Event_OnShowMouse::TypeId,
                  [](UiCommandTest&, Event& e) { EXPECT_TRUE(static_cast<Event_OnShowMouse&>(e).show); }},
        EventCase{"SignIn", "OnRequestSignIn", Strings({"anna@example.org", "s3cret"}),
                  &Event_OnRequestSignIn::TypeId,
                  [](UiCommandTest&, Event& e) {
                      // Both arguments are strings, so swapping them would still pass a type
                      // check. Two different texts show that the first is the user name and the
                      // second the password.
                      auto& event = static_cast<Event_OnRequestSignIn&>(e);
                      EXPECT_EQ(event.userName, "anna@example.org");
                      EXPECT_EQ(event.password, "s3cret");
                  }},
        EventCase{"AdminPassword", "CheckAdminPassword", Strings({"pw"}), &Event_OnCheckAdminPassword::TypeId,
                  TextIs(&Event_OnCheckAdminPassword::password, std::string("pw"))},
        EventCase{"ChooseProfile", "OnChooseProfile", Strings({"17", "Anna"}), &Event_OnChooseProfile::TypeId,
                  [](UiCommandTest&, Event& e) {
                      // The id stays text here, although it looks like a number.
                      auto& event = static_cast<Event_OnChooseProfile&>(e);
                      EXPECT_EQ(event.profileId, "17");
                      EXPECT_EQ(event.profileName, "Anna");
                  }},
        EventCase{"RequestProfiles", "OnRequestProfiles", Model, &Event_OnGetProfiles::TypeId,
                  HolderIs(&Event_OnGetProfiles::uiObject, &UiCommandTest::model)},
        EventCase{"CreateProfile", "OnCreateProfile", Strings({"Kids"}), &Event_OnCreateProfile::TypeId,
                  TextIs(&Event_OnCreateProfile::profileName, std::string("Kids"))},
        EventCase{"ChangeProfileName", "OnChangeProfileName", Strings({"Ann"}), &Event_OnChangeProfileName::TypeId,
                  TextIs(&Event_OnChangeProfileName::profileName, std::string("Ann"))},
        EventCase{"ConnectFacebook", "OnConnectToFacebook", Strings({"4"}), &Event_OnConnectToFacebook::TypeId,
                  TextIs(&Event_OnConnectToFacebook::profileId, std::string("4"))},
        EventCase{"DisconnectFacebook", "OnDisconnectFromFacebook", Strings({"4"}),
                  &Event_OnDisconnectFromFacebook::TypeId,
                  TextIs(&Event_OnDisconnectFromFacebook::profileId, std::string("4"))},
        EventCase{"AccountDetails", "OnEditAccountDetails", None, &Event_OnEditAccountDetails::TypeId, nullptr},
        EventCase{"BillingDetails", "OnEditBillingDetails", None, &Event_OnEditBillingDetails::TypeId, nullptr},
        EventCase{"EditProfileScreen", "OnEditProfileScreenInit",
                  [](UiCommandTest& t) { return std::vector<UiValue>{t.invoker, UiValue::String("17")}; },
                  &Event_OnEditPorfileScreenInit::TypeId,
                  [](UiCommandTest& t, Event& e) {
                      // This event carries the profile id as a holder around the movie's value,
                      // not as a string like the event for choosing a profile. Both fields
                      // therefore need the checked cast.
                      auto& event = static_cast<Event_OnEditPorfileScreenInit&>(e);
                      auto* screen = dynamic_cast<SimpleRefDataHolder<UiValue>*>(event.uiObject);
                      auto* id = dynamic_cast<SimpleRefDataHolder<UiValue>*>(event.profileId);
                      // Both holders are checked before either is used, because the lines below
                      // dereference them.
                      ASSERT_TRUE(screen && id);
                      EXPECT_TRUE(screen->Get().SameAs(t.invoker));
                      EXPECT_EQ(id->Get().GetString(), "17");
                  }},
        EventCase{"DeleteProfile", "OnDeleteProfile",
                  [](UiCommandTest& t) { return std::vector<UiValue>{t.invoker, UiValue::String("9")}; },
                  &Event_OnDeleteProfile::TypeId, HolderIs(&Event_OnDeleteProfile::uiObject, &UiCommandTest::invoker)},
        EventCase{"FacebookStatus", "OnRequestFacebookStatus", Model, &Event_OnRequestFacebookStatus::TypeId,
                  HolderIs(&Event_OnRequestFacebookStatus::uiObject, &UiCommandTest::model)},
        EventCase{"SocialFeed", "OnGetSocialFeed", Model, &Event_OnGetSocialFeed::TypeId,
                  HolderIs(&Event_OnGetSocialFeed::uiObject, &UiCommandTest::model)},
        EventCase{"UpdateStatus", "OnUpdateFacebookStatus", Strings({"Watching"}),
                  &Event_OnUpdateFacebookStatus::TypeId,
                  TextIs(&Event_OnUpdateFacebookStatus::status, std::string("Watching"))},
        EventCase{"PostComment", "OnPostComment", Strings({"p1", "Nice"}), &Event_OnPostComment::TypeId,
                  [](UiCommandTest&, Event& e) {
                      auto& event = static_cast<Event_OnPostComment&>(e);
                      EXPECT_EQ(event.postId, "p1");
                      EXPECT_EQ(event.comment, "Nice");
                  }},
        EventCase{"CheckIn", "OnFacebookCheckinClicked", Callback, &Event_OnFacebookCheckinClicked::TypeId,
                  HolderIs(&Event_OnFacebookCheckinClicked::uiObject, &UiCommandTest::callback)},
        EventCase{"Like", "OnFacebookLikeClicked", Callback, &Event_OnFacebookLikeClicked::TypeId,
                  HolderIs(&Event_OnFacebookLikeClicked::uiObject, &UiCommandTest::callback)},
        EventCase{"Share", "OnFacebookShareClicked", Callback, &Event_OnFacebookShareClicked::TypeId,
                  HolderIs(&Event_OnFacebookShareClicked::uiObject, &UiCommandTest::callback)},
        EventCase{"RatingStar", "OnRatingStarClicked", Model, &Event_OnRatingStarClicked::TypeId,
                  HolderIs(&Event_OnRatingStarClicked::uiObject, &UiCommandTest::model)},
        EventCase{"RecentPosted", "OnGetRecentPostedMedia", Model, &Event_OnGetRecentPostedMedia::TypeId,
                  HolderIs(&Event_OnGetRecentPostedMedia::uiObject, &UiCommandTest::model)},
        EventCase{"AlertComplete", "OnSocialAlertComplete", Model, &Event_OnSocialAlertComplete::TypeId,
                  HolderIs(&Event_OnSocialAlertComplete::uiObject, &UiCommandTest::model)},
        EventCase{"AllPostsRead", "OnSetAllPostRead",
                  [](UiCommandTest& t) { return std::vector<UiValue>{t.NewArray({UiValue::String("p1")})}; },
                  &Event_OnSetAllPostRead::TypeId,
                  [](UiCommandTest&, Event& e) {
                      auto* holder =
                          dynamic_cast<SimpleRefDataHolder<UiValue>*>(static_cast<Event_OnSetAllPostRead&>(e).postIds);
                      ASSERT_NE(holder, nullptr);
                      // The array is made inside the row, so there is no fixture member to compare
                      // it with; its single element identifies it.
                      EXPECT_EQ(holder->Get().GetArraySize(), 1u);
                  }},
        EventCase{"AutoCheckIn", "OnAutoCheckInTest", None, &Event_OnAutoCheckInTest::TypeId, nullptr}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.label); });

TEST_F(UiCommandTest, FullScreenAnswersWhatTheHandlerSets) {
    Play();
    handler.answer = [this](Event&) {
        // The handler sets the answer while the call is still running and then accepts the event,
        // so here the value does reach the movie.
        script.SetReturnBool(true);
        return true;
    };
    EXPECT_TRUE(Call("OnFullScreen").GetBool());
    EXPECT_TRUE(Answered("OnFullScreen"));
    EXPECT_EQ(handler.types, std::vector<int>{Event_OnFullScreen::TypeId});
}

TEST_F(UiCommandTest, SystemSettingsAreReadBeforeTheirEventIsSent) {
    Play();
    // The settings are copied out of the event, because the expectations run only after the call
    // has returned.
    SystemSettings seen;
    handler.answer = [&seen](Event& event) {
        seen = static_cast<Event_OnSystemSettingsChanged&>(event).settings;
        return true;
    };
    // One of three members is present. The conversion needs all of them, so the command fails
    // before it has anything to send.
    const UiValue incomplete = NewObject("com.zorva.model.SystemSettings", {{"startOnLogin", UiValue::Bool(true)}});
    Call("OnSystemSettingsChanged", {incomplete});
    // No event was sent at all; the refusal came from the command itself, not from the handler.
    EXPECT_TRUE(handler.types.empty());
    // Two lines are logged for one bad call: the reader names what it could not convert, and the
    // dispatcher names the command.
    EXPECT_EQ(log.Count("Cannot convert GFxValue parameter to SystemSettings"), 1);
    EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'OnSystemSettingsChanged'"), 1);

    const UiValue complete = NewObject("com.zorva.model.SystemSettings", {{"startOnLogin", UiValue::Bool(true)},
                                                                         {"startFullScreen", UiValue::Bool(false)},
                                                                         {"showBackgroundVideo", UiValue::Bool(true)}});
    Call("OnSystemSettingsChanged", {complete});
    // A list of one event also shows that the incomplete object before it added none.
    ASSERT_EQ(handler.types, std::vector<int>{Event_OnSystemSettingsChanged::TypeId});
    EXPECT_TRUE(seen.startOnLogin);
    // The one false value among the three, so a read that filled all members with the same value
    // would be noticed.
    EXPECT_FALSE(seen.startFullScreen);
    EXPECT_TRUE(seen.showBackgroundVideo);
}

// ------------------------------------------------------------------ queries and direct commands

// "Continue without signing in" is kept in the configuration file, so the
// next start does not show the welcome screen again.
TEST_F(UiCommandTest, ContinuingWithoutSigningInIsKeptInTheConfiguration) {
    Play();
    const UiValue before = Call("IsSignInSkipped");
    // The type is checked before the value: a false answer is a real boolean, while a refused call
    // leaves the value undefined.
    ASSERT_TRUE(before.IsBool());
    EXPECT_FALSE(before.GetBool());
    EXPECT_TRUE(Call("OnContinueWithoutSignIn").GetBool());
    EXPECT_TRUE(Call("IsSignInSkipped").GetBool());
    ApplicationConfig saved;
    // Loaded into a fresh object from the path the program uses, so this shows the flag was
    // written to disk and not only kept in memory.
    ASSERT_TRUE(saved.Load(context.config.configPath, false));
    EXPECT_TRUE(saved.SignInSkipped);
    // A file from before the setting existed reads as not skipped, quietly.
    ApplicationConfig older;
    // A configuration with an account section but no SignInSkipped member.
    ASSERT_TRUE(WriteFile(home.Join("older.conf"), R"({"AccountSettings": {"CurrentAccount": ""}})"));
    ASSERT_TRUE(older.Load(home.Join("older.conf"), false));
    EXPECT_FALSE(older.SignInSkipped);
    // The absent setting is not logged either, so users with an existing file see no warning about
    // it.
    EXPECT_FALSE(log.Contains("SignInSkipped"));
}

TEST_F(UiCommandTest, QueriesAnswerTheRunningCall) {
    Play();
    context.mainProgram = true;
    EXPECT_TRUE(Call("IsZORVAMain").GetBool());
    // Changed without playing the movie again: the command reads the context at the time of the
    // call.
    context.mainProgram = false;  // hosted by another program
    const UiValue hosted = Call("IsZORVAMain");
    EXPECT_TRUE(hosted.IsBool());
    EXPECT_FALSE(hosted.GetBool());

    const UiValue loggedIn = Call("IsLoggedIn");  // no service API
    EXPECT_TRUE(loggedIn.IsBool());
    EXPECT_FALSE(loggedIn.GetBool());

    ASSERT_TRUE(WriteFile(home.Join("there.txt"), "x"));
    EXPECT_TRUE(Call("CheckFileExists", {UiValue::String(home.Join("there.txt"))}).GetBool());
    const UiValue missing = Call("CheckFileExists", {UiValue::String(home.Join("missing.txt"))});
    EXPECT_TRUE(missing.IsBool());
    EXPECT_FALSE(missing.GetBool());

    // After C++ unescaping the movie passes \\srv\x, with two leading backslashes.
    EXPECT_EQ(Call("CheckMediaFileLocation", {UiValue::String("\\\\srv\\x")}).GetNumber(), 4);
    EXPECT_EQ(Call("CheckMediaFileLocation", {UiValue::String("http://h/x")}).GetNumber(), 7);
    const UiValue relative = Call("CheckMediaFileLocation", {UiValue::String("relative/x")});
    // The answer here is zero, so the type is checked first to show that a number was really
    // answered.
    EXPECT_TRUE(relative.IsNumber());
    EXPECT_EQ(relative.GetNumber(), 0);

    Call("PrintToScreen", {UiValue::String("Hello <b>there</b>")});
    // The text arrives with its markup untouched, neither stripped nor escaped.
    EXPECT_EQ(context.printed, std::vector<std::string>{"Hello <b>there</b>"});
    EXPECT_FALSE(Answered("PrintToScreen"));
    // Holds for every call in this test: these commands work on the context directly and send no
    // event.
    EXPECT_TRUE(handler.types.empty());
    EXPECT_FALSE(log.Contains("unhandled command"));
}

TEST_F(UiCommandTest, ModelAndInvokerHandedOverAreTheOnesTheProgramCalls) {
    Play({}, false);
    EXPECT_FALSE(script.SetMediaStatus(1, 2, 3, 4));  // no model yet
    // From here on the program holds the movie's own objects, and the calls that need them can
    // succeed.
    Call("SetZorvaModel", {model});
    Call("SetExternalInvoker", {invoker});
    EXPECT_TRUE(script.SetMediaStatus(1, 2, 3, 4));
    UiValue recognised;
    // Read through the fixture's value, not through the script. Finding the 1 there shows that the
    // program wrote to the very object the movie handed over.
    ASSERT_TRUE(model.GetMember("mediaFileRecognised", &recognised));
    EXPECT_EQ(recognised.GetNumber(), 1);
    // Error screens go out through the invoker, so the recorded call shows that this object was
    // taken over too.
    EXPECT_TRUE(script.DisplayError("Oops", false, false));
    EXPECT_EQ(Entries("invoke", "DisplayErrorScreen").size(), 1u);
}

TEST_F(UiCommandTest, ProfileSettingsAreReadAndStoredForKnownProfilesOnly) {
    Play();
    UserProfile anna;
    anna.id = 17;
    anna.name = "Anna";
    // Commands name a profile by number, while the configuration stores its settings under the
    // profile's name. This list is what connects 17 to "Anna".
    context.profiles = {anna};
    JsonObject account;
    account.SetString("UserName", "anna@example.org");
    context.config.Accounts.Append(account);
    context.config.CurrentAccount = "anna@example.org";
    // Saved before the first call, so there is a file to compare with after the refused one.
    ASSERT_TRUE(context.config.Save(ApplicationConfig::DefaultPath()));
    const std::string before = ReadFile(ApplicationConfig::DefaultPath());

    // autoCheckIn is left out on purpose. Unlike the system settings, an incomplete object is
    // accepted here, and the absent member is stored as false.
    const UiValue settings = NewObject("com.zorva.model.ProfileSettings", {{"updateOnRate", UiValue::Bool(true)},
                                                                          {"alertWhileWatching", UiValue::Bool(true)}});
    Call("OnSetProfileSetting", {UiValue::Number(99), settings});
    EXPECT_EQ(log.Count("GetProfile failed"), 1);
    EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'OnSetProfileSetting'"), 1);
    // The file's full text is unchanged, so an unknown profile causes no write, not even of other
    // settings.
    EXPECT_EQ(ReadFile(ApplicationConfig::DefaultPath()), before);

    // The fraction is cut off, so 17.8 names profile 17.
    Call("OnSetProfileSetting", {UiValue::Number(17.8), settings});
    ApplicationConfig reread;
    ASSERT_TRUE(reread.Load(ApplicationConfig::DefaultPath(), false));
    ProfileSettings stored;
    ASSERT_TRUE(reread.GetProfileSettings("Anna", stored));
    EXPECT_TRUE(stored.UpdateOnRate);
    EXPECT_FALSE(stored.AutoCheckIn);  // missing member
    EXPECT_TRUE(stored.AlertWhileWatching);

    // Read back through the movie's callback.
    Call("OnGetProfileSetting", {callback, UiValue::Number(17)});
    // The settings come back as a call on the movie's callback, not as the return value of the
    // command.
    const auto answers = Entries("invoke", "onGetProfileSettingsSuccess");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(Args(answers[0]).find("\"updateOnRate\": true"), std::string::npos) << Args(answers[0]);
    EXPECT_NE(Args(answers[0]).find("\"autoCheckIn\": false"), std::string::npos) << Args(answers[0]);
    // NaN matches no known profile and is refused like an unknown id.
    Call("OnGetProfileSetting", {callback, UiValue::Number(std::nan(""))});
    EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'OnGetProfileSetting'"), 1);
}

// ------------------------------------------------------------------ media ids

class MediaIdTest : public UiCommandTest {
public:
    // The base fixture comes first, then the service API, whose base URL is turned to the local
    // server before a test can send a request.
    void SetUp() override {
        UiCommandTest::SetUp();
        ZServiceApiManager::Instance().Init();
        // The manager hands out the general interface; the base URL is set on the remote
        // implementation. A null result ends the set-up, and the test body is then skipped.
        auto api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
        ASSERT_TRUE(api);
        ASSERT_TRUE(api->SetBaseUrl(server.Url("/zorva/")));
        // Answers requests below this path with success, so a test sets its own reply only where
        // it needs a failure.
        server.Handle("/zorva/", [](StandInExchange& exchange) {
            exchange.Send(200, "{\"status\": \"success\", \"data\": {}}", {}, "application/json");
        });
    }
    // The manager is shared by the whole process, so it is shut down here. The server is a member
    // and is still alive at this point.
    void TearDown() override {
        ZServiceApiManager::Instance().Shutdown();
        UiCommandTest::TearDown();
    }
    StandInServer server;
};

TEST_F(MediaIdTest, OnlyDecimalDigitsReachTheDeletion) {
    Play();
    // Besides text that is not all digits, the list has 99999999999, which is all digits but
    // larger than an int can hold.
    for (const char* bad : {"abc", "12/../x", "12x", "", " 12", "-3", "99999999999"}) {
        // Cleared for each id, so a count of one refers to this call and not to an earlier one.
        log.Clear();
        const UiValue answer = Call("OnMediaItemDeleted", {UiValue::String(bad)});
        EXPECT_TRUE(answer.IsUndefined()) << bad;
        EXPECT_EQ(log.Count(std::string("Invalid media id '") + bad + "'"), 1) << bad;
        EXPECT_EQ(log.Count("ASCommandManager with unhandled command: 'OnMediaItemDeleted'"), 1) << bad;
    }
    // Nothing was sent for any of these ids: they are refused before a request is built. This
    // matters because the id becomes part of the request path.
    EXPECT_EQ(server.TotalRequests(), 0);

    EXPECT_TRUE(Call("OnMediaItemDeleted", {UiValue::String("12")}).GetBool());
    const auto deletions = server.Requests("/zorva/Media/12");
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].method, "DELETE");

    // Replaces the reply for the same path. The HTTP status stays 200, so the failure can be
    // recognised only from the JSON body.
    server.Handle("/zorva/", [](StandInExchange& exchange) {
        exchange.Send(200, "{\"status\": \"error\", \"error\": \"no such object\"}", {}, "application/json");
    });
    const UiValue refused = Call("OnMediaItemDeleted", {UiValue::String("13")});
    // A deletion the server refuses is answered with false, while a malformed id above leaves the
    // answer undefined. The movie can tell the two apart.
    EXPECT_TRUE(refused.IsBool());
    EXPECT_FALSE(refused.GetBool());
}

TEST_F(MediaIdTest, SignUpOpensTheAccountPageOnlyWithAServiceApi) {
    TempDir dir;
    const std::string opener = dir.Join("opener");
    const std::string opened = dir.Join("opened.txt");
    // The script writes to a temporary name and then renames it. The rename happens in one step,
    // so once the file exists it is complete and can be read at once.
    ASSERT_TRUE(WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + ".tmp'\nmv '" + opened + ".tmp' '" +
                                      opened + "'\n"));
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    // This setting belongs to the whole process, which is why the default is put back at the end
    // of the test.
    SystemInfo::SetOpenCommand(opener);
    Play();

    Call("OnCreateAccount");  // no service API yet
    // Without a service API the command does nothing but still counts as handled: no answer and no
    // log line.
    EXPECT_FALSE(Answered("OnCreateAccount"));
    EXPECT_FALSE(log.Contains("unhandled command"));

    // The context keeps only a raw pointer, so this shared pointer holds the API alive while the
    // command uses it.
    std::shared_ptr<ZServiceApi> api = ZServiceApiManager::Instance().GetApi();
    context.api = api.get();
    Call("OnCreateAccount");
    // The opener runs as a separate process, so its output has to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return Exists(opened); }, std::chrono::seconds(60), std::chrono::milliseconds(20)));
    // The script prints each argument on its own line, so this match also shows that the address
    // was the only argument.
    EXPECT_EQ(ReadFile(opened), AccountServiceApi::GetSignupPageUrl() + "\n");
    // Cleared before the shared pointer goes out of scope, so the context keeps no pointer to an
    // API it does not own.
    context.api = nullptr;
    SystemInfo::SetOpenCommand("xdg-open");
}

}  // namespace
