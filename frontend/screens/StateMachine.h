#pragma once
// The program's mirror of the movie's screens: one state object per screen
// id, made by a factory keyed by that id. The machine holds the current
// state, hands it the events the main object does not handle and updates it
// every frame; the movie announces a new screen with Event_OnScreenChanged.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/bridge/Events.h"

namespace ZORVA {

// One screen of the movie.
class State : public EventHandler {
public:
    ~State() override = default;
    bool OnEvent(Event&) override { return false; }
    virtual bool OnEnter() = 0;
    virtual void OnExit() = 0;
    // Both 64-bit millisecond counts of the frame clock.
    virtual void Update(uint64_t now, uint64_t delta) = 0;

    // The screen id the state was made for.
    int ScreenId() const { return screenId_; }
    void SetScreenId(int id) { screenId_ = id; }

private:
    int screenId_ = 0;
};

// Every screen without a class of its own.
class EmptyState : public State {
public:
    bool OnEnter() override { return true; }
    void OnExit() override {}
    void Update(uint64_t, uint64_t) override {}
};

template <class Product, class Id, class Creator>
class GenericFactory {
public:
    virtual ~GenericFactory() = default;

    // False for a null creator or an id already registered (the first
    // registration stays).
    bool Register(const Id& id, Creator creator) {
        if (!creator) return false;
        return creators_.emplace(id, creator).second;
    }
    bool IsRegistered(const Id& id) const { return creators_.count(id) > 0; }
    // A new product, or null when no creator is registered for the id.
    Product* Create(const Id& id) const {
        auto it = creators_.find(id);
        if (it == creators_.end()) return nullptr;
        Product* product = it->second();
        if (product) product->SetScreenId(id);
        return product;
    }

protected:
    std::map<Id, Creator> creators_;
};

using StateCreator = State* (*)();

template <class T>
State* CreateState() {
    return new T();
}

// Classes of screens that live in higher floors of the front-end (the main
// object's, media and social screens) are made known by screen name before
// the machine registers its states; RegisterStates picks them up in its
// fixed order. "Empty" is always EmptyState. A second call for one name
// replaces the first; null forgets it.
void SetScreenClass(const std::string& screenName, StateCreator creator);
StateCreator GetScreenClass(const std::string& screenName);

class StateMachine : public GenericFactory<State, int, StateCreator>, public EventHandler {
public:
    StateMachine();
    ~StateMachine() override;
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    // RegisterStates, then the empty state.
    bool Init();
    bool RegisterStates();
    // Replaces the current state, also by one of the same id. A state that
    // is running a handler (an event or Update further up the stack) leaves
    // through OnExit at once but is deleted only when that handler returned.
    bool ChangeState(int id);
    bool OnEvent(Event& event) override;
    void Update(uint64_t now, uint64_t delta);
    // The UI shows its error screen: Update pauses until
    // Event_OnErrorDismissed.
    void SetErrorScreenShown() { errorScreenShown_ = true; }
    bool IsErrorScreenShown() const { return errorScreenShown_; }
    // Back to the empty state (the last screen gets its OnExit).
    void Reset();

    State* GetCurrentState() const { return current_.get(); }

private:
    // Counts the machine's calls into states that are running now.
    class DispatchScope;
    void Retire(std::unique_ptr<State> state);
    State* CreateOrEmpty(int id);

    std::unique_ptr<State> current_;
    bool errorScreenShown_ = false;
    int dispatchDepth_ = 0;
    std::vector<std::unique_ptr<State>> retired_;
};

// The id of a screen name in the screen index table; 0 for a name that is
// not in it.
int GetScreenId(const std::string& screenName);

}  // namespace ZORVA
