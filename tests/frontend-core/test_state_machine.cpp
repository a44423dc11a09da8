// The screen state machine: the empty state for screens without a class,
// replacement on every screen change, the pause while an error screen is
// up, the fallback when a screen cannot be entered, the screen index table,
// and states that change the screen from inside their own handler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/bridge/Events.h"
#include "frontend/screens/StateMachine.h"
#include "support/LogCapture.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// What every probe state did, in order, across all instances.
struct Journal {
    std::vector<std::string> entries;
    int alive = 0;
    bool enterResult = true;
    // Run inside OnEvent and Update of the probe, before it touches its
    // members.
    std::function<void()> onEvent;
    std::function<void()> onUpdate;

    // The entries without the instance serials.
    std::vector<std::string> Plain() const {
        std::vector<std::string> plain;
        for (const std::string& entry : entries) plain.push_back(entry.substr(0, entry.find(" #")));
        return plain;
    }
    std::string Serial(size_t i) const { return entries.at(i).substr(entries.at(i).find(" #")); }
};
Journal* g_journal = nullptr;

class ProbeState : public State {
public:
    ProbeState() { ++g_journal->alive; }
    ~ProbeState() override {
        --g_journal->alive;
        Note("deleted");
    }
    bool OnEnter() override {
        Note("enter");
        return g_journal->enterResult;
    }
    void OnExit() override { Note("exit"); }
    void Update(uint64_t now, uint64_t) override {
        if (g_journal->onUpdate) g_journal->onUpdate();
        updates_ += 1;
        Note("update " + std::to_string(now) + " (" + std::to_string(updates_) + ")");
    }
    bool OnEvent(Event& event) override {
        Note("event " + std::to_string(event.GetType()));
        if (g_journal->onEvent) g_journal->onEvent();
        // Members are still ours after the handler's call changed the screen.
        handled_ += 1;
        Note("handled " + std::to_string(handled_));
        return true;
    }

private:
    void Note(const std::string& what) {
        g_journal->entries.push_back(std::to_string(ScreenId()) + " " + what + " #" + std::to_string(serial_));
    }
    static int NextSerial() {
        static int serial = 0;
        return ++serial;
    }
    int serial_ = NextSerial();
    int handled_ = 0;
    int updates_ = 0;
};

class StateMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterEventTypes();
        g_journal = &journal;
        SetScreenClass("Intro", &CreateState<ProbeState>);
        SetScreenClass("SocialFeed", &CreateState<ProbeState>);
        ASSERT_TRUE(machine.Init());
        journal.entries.clear();
    }
    void TearDown() override {
        SetScreenClass("Intro", nullptr);
        SetScreenClass("SocialFeed", nullptr);
    }
    bool ScreenChanged(int id) {
        Event_OnScreenChanged event(id);
        return machine.OnEvent(event);
    }

    Journal journal;
    LogCapture log;
    StateMachine machine;
};

TEST_F(StateMachineTest, ScreensWithoutAClassGetTheEmptyStateAndTheChangeCountsAsHandled) {
    ASSERT_TRUE(ScreenChanged(0));
    ASSERT_NE(machine.GetCurrentState(), nullptr);
    EXPECT_EQ(dynamic_cast<EmptyState*>(machine.GetCurrentState()), nullptr);

    EXPECT_TRUE(ScreenChanged(20000));  // MainMenu
    State* state = machine.GetCurrentState();
    ASSERT_NE(state, nullptr);
    EXPECT_NE(dynamic_cast<EmptyState*>(state), nullptr);
    EXPECT_EQ(state->ScreenId(), -1) << "the empty state is made by the creator registered for \"Empty\"";
    EXPECT_EQ(journal.Plain(), (std::vector<std::string>{"0 enter", "0 exit", "0 deleted"}));
    EXPECT_EQ(journal.alive, 0);

    // An unknown id too; another event reaches the empty state, which does
    // not handle it.
    EXPECT_TRUE(ScreenChanged(123456));
    EXPECT_NE(dynamic_cast<EmptyState*>(machine.GetCurrentState()), nullptr);
    Event_OnFullScreen other;
    EXPECT_FALSE(machine.OnEvent(other));
}

TEST_F(StateMachineTest, TheSameIdTwiceMakesTwoObjectsAndTheFirstLeavesThroughOnExit) {
    ScreenChanged(0);
    ScreenChanged(0);
    ASSERT_NE(machine.GetCurrentState(), nullptr);
    EXPECT_EQ(journal.Plain(), (std::vector<std::string>{"0 enter", "0 exit", "0 deleted", "0 enter"}));
    EXPECT_EQ(journal.Serial(0), journal.Serial(1));
    EXPECT_EQ(journal.Serial(0), journal.Serial(2));
    EXPECT_NE(journal.Serial(0), journal.Serial(3));
    EXPECT_EQ(journal.alive, 1);
}

TEST_F(StateMachineTest, AnErrorScreenPausesUpdatesUntilItIsDismissedAndTheDismissStillReachesTheState) {
    ScreenChanged(0);
    journal.entries.clear();
    machine.Update(100, 16);
    machine.SetErrorScreenShown();
    machine.Update(116, 16);
    machine.Update(132, 16);
    Event_OnErrorDismissed dismissed;
    EXPECT_TRUE(machine.OnEvent(dismissed)) << "the probe handles every event";
    EXPECT_FALSE(machine.IsErrorScreenShown());
    machine.Update(148, 16);
    const std::string event = "0 event " + std::to_string(Event_OnErrorDismissed::TypeId);
    EXPECT_EQ(journal.Plain(), (std::vector<std::string>{"0 update 100 (1)", event, "0 handled 1", "0 update 148 (2)"}));
}

TEST_F(StateMachineTest, AStateThatCannotBeEnteredIsReplacedByTheEmptyStateWithoutOnExit) {
    journal.enterResult = false;
    EXPECT_TRUE(ScreenChanged(0)) << "the event is handled whatever the change gave";
    EXPECT_EQ(log.Count("Could not enter state '0' - falling back to default state"), 1);
    EXPECT_NE(dynamic_cast<EmptyState*>(machine.GetCurrentState()), nullptr);
    EXPECT_EQ(journal.Plain(), (std::vector<std::string>{"0 enter", "0 deleted"}));
    EXPECT_FALSE(machine.ChangeState(80000));
    EXPECT_EQ(log.Count("Could not enter state '80000'"), 1);
}

TEST_F(StateMachineTest, WithoutACurrentStateOnlyTheMachineEventsAreHandled) {
    StateMachine bare;
    Event_OnFullScreen other;
    EXPECT_FALSE(bare.OnEvent(other));
    Event_OnErrorDismissed dismissed;
    EXPECT_FALSE(bare.OnEvent(dismissed));
    bare.Update(1, 1);
    // Nothing registered: not even the empty state can be made.
    EXPECT_FALSE(bare.ChangeState(0));
    EXPECT_EQ(log.Count("Cannot find empty default state!"), 1);
    EXPECT_EQ(bare.GetCurrentState(), nullptr);
}

TEST_F(StateMachineTest, ResetLeavesTheLastScreenThroughOnExit) {
    ScreenChanged(80000);
    machine.Reset();
    EXPECT_EQ(journal.Plain(), (std::vector<std::string>{"80000 enter", "80000 exit", "80000 deleted"}));
    EXPECT_NE(dynamic_cast<EmptyState*>(machine.GetCurrentState()), nullptr);
    EXPECT_EQ(journal.alive, 0);
}

// A handler whose call into the movie makes the movie enter another screen
// inside that call: the state leaves through OnExit at once but lives until
// its handler has returned (ASan reports a use after free otherwise).
TEST_F(StateMachineTest, AStateThatChangesTheScreenInsideItsHandlerLivesUntilTheHandlerReturns) {
    ScreenChanged(80000);
    journal.onEvent = [this] {
        journal.onEvent = nullptr;
        ScreenChanged(20000);
    };
    Event_OnFullScreen other;
    EXPECT_TRUE(machine.OnEvent(other));
    const std::string event = "80000 event " + std::to_string(Event_OnFullScreen::TypeId);
    EXPECT_EQ(journal.Plain(),
              (std::vector<std::string>{"80000 enter", event, "80000 exit", "80000 handled 1", "80000 deleted"}));
    EXPECT_EQ(journal.alive, 0);
    EXPECT_NE(dynamic_cast<EmptyState*>(machine.GetCurrentState()), nullptr);

    // The same from Update, into a screen with a class of its own.
    ScreenChanged(0);
    journal.entries.clear();
    journal.onUpdate = [this] {
        journal.onUpdate = nullptr;
        ScreenChanged(80000);
    };
    machine.Update(500, 16);
    EXPECT_EQ(journal.Plain(),
              (std::vector<std::string>{"0 exit", "80000 enter", "0 update 500 (1)", "0 deleted"}));
    EXPECT_EQ(journal.alive, 1);
}

struct ScreenIdCase {
    const char* name;
    int id;
};

class ScreenIds : public ::testing::TestWithParam<ScreenIdCase> {};

TEST_P(ScreenIds, ComeFromTheScreenIndexTable) { EXPECT_EQ(GetScreenId(GetParam().name), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(Table, ScreenIds,
                         ::testing::Values(ScreenIdCase{"Intro", 0}, ScreenIdCase{"Empty", -1},
                                           ScreenIdCase{"NoSuchScreen", 0}, ScreenIdCase{"MainMenu", 20000},
                                           ScreenIdCase{"SettingsEditProfile", 90111},
                                           ScreenIdCase{"SettingsMediaImportDiscFormat", 90226},
                                           ScreenIdCase{"ExternalRegister", 200004}, ScreenIdCase{"intro", 0}));

TEST(StateRegistration, RegistersOnlyScreensWithAClassAndKeepsTheFirstCreator) {
    RegisterEventTypes();
    StateMachine machine;
    ASSERT_TRUE(machine.RegisterStates());
    EXPECT_TRUE(machine.IsRegistered(-1));
    EXPECT_FALSE(machine.IsRegistered(0)) << "no class is known for Intro here";
    EXPECT_FALSE(machine.IsRegistered(20000));
    EXPECT_FALSE(machine.Register(-1, &CreateState<EmptyState>));
    EXPECT_FALSE(machine.Register(5, nullptr));
}

}  // namespace
