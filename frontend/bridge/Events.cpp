/*
 * Tracks which calls of the movie are running, so that values handed out during a call cannot be
 * read after it ends, and gives the event types their numeric ids. A UiCallScope puts a fresh
 * generation on a shared list while it lives, and the UiValue holder looks up its own generation
 * there before it gives out its value. That list has no lock, so scopes and holders have to stay
 * on one thread. The event ids are separate from this: they start at -1 and get their real values
 * when RegisterEventTypes first runs, which must happen before any code relies on them.
 */
#include "frontend/bridge/Events.h"

#include <algorithm>
#include <cassert>
#include <mutex>

#include "Logger.h"

namespace ZORVA {

namespace {

// Generations of the calls of the movie that run now, innermost last. UI
// thread only, like every call of the movie.
std::vector<uint64_t>& RunningCalls() {
    static std::vector<uint64_t> calls;
    return calls;
}
// Generations are not reused, so a holder left over from a finished call cannot match a later one.
// The increment comes before the use, making the first generation 1 and leaving 0 to mean "no
// call".
uint64_t g_nextGeneration = 0;

}  // namespace

// Scopes may nest. With 1 running, a nested scope adds 2 and the list is {1, 2}; when it ends the
// list is {1} again, and the next scope gets 3.
UiCallScope::UiCallScope() : generation_(++g_nextGeneration) { RunningCalls().push_back(generation_); }

UiCallScope::~UiCallScope() {
    auto& calls = RunningCalls();
    // Searches for its own generation rather than popping the last one, so a scope that ends out
    // of order does not remove another that is still running.
    auto it = std::find(calls.begin(), calls.end(), generation_);
    if (it != calls.end()) calls.erase(it);
}

uint64_t UiCallScope::Current() { return RunningCalls().empty() ? 0 : RunningCalls().back(); }

// True for outer calls as well as the innermost, so a value from an outer call stays usable while
// a nested call runs.
bool UiCallScope::IsRunning(uint64_t generation) {
    const auto& calls = RunningCalls();
    return std::find(calls.begin(), calls.end(), generation) != calls.end();
}

UiValue& SimpleRefDataHolder<UiValue>::Get() const {
    // Outside any call (generation 0) the holder belongs to its creator.
    if (generation_ == 0 || UiCallScope::IsRunning(generation_)) return *value_;
    assert(!"a UI value holder was used after its call had returned");
    // Reached only where assert is compiled out, as with NDEBUG; otherwise the assert above stops
    // the program.
    Logger::Instance().Log(LogLevelError, "UI value used after its call had returned");
    static UiValue undefined;
    // The fallback object is shared by all late uses, so it is reset each time to drop whatever an
    // earlier caller wrote through its reference. Such a reference sees the reset too.
    undefined = UiValue();
    return undefined;
}

Event_OnMediaPlayerSimpleButtonClick::Event_OnMediaPlayerSimpleButtonClick(int buttonValue, bool flagValue,
                                                                           int valueValue)
    : button(buttonValue), flag(flagValue), value(valueValue) {}

// The string and the vector are taken by value and moved into the members, so a caller that passes
// temporaries causes no deep copy.
Event_OnMediaPlayerPlaylistEvent::Event_OnMediaPlayerPlaylistEvent(int actionValue, int playlistIdValue,
                                                                   int firstMediaIdValue, int secondMediaIdValue,
                                                                   std::string nameValue,
                                                                   std::vector<int> itemIdsValue)
    : action(actionValue),
      playlistId(playlistIdValue),
      firstMediaId(firstMediaIdValue),
      secondMediaId(secondMediaIdValue),
      name(std::move(nameValue)),
      itemIds(std::move(itemIdsValue)) {}

// Until registration, the types all share -1 and cannot be told apart by id. These are constant
// initializers, set before any dynamic initialization, so they cannot overwrite ids assigned
// during startup.
int Event_OnScreenChanged::TypeId = -1;
int Event_OnEditPorfileScreenInit::TypeId = -1;
int Event_OnDeleteProfile::TypeId = -1;
int Event_OnErrorDismissed::TypeId = -1;
int Event_OnSystemSettingsChanged::TypeId = -1;
int Event_OnGetSystemSettings::TypeId = -1;
int Event_OnOnlineRequest::TypeId = -1;
int Event_OnShowMouse::TypeId = -1;
int Event_OnFullScreen::TypeId = -1;
int Event_OnRestoreScreen::TypeId = -1;
int Event_OnCloseApp::TypeId = -1;
int Event_OnChooseProfile::TypeId = -1;
int Event_OnRequestSignIn::TypeId = -1;
int Event_OnCheckAdminPassword::TypeId = -1;
int Event_OnGetProfiles::TypeId = -1;
int Event_OnCreateProfile::TypeId = -1;
int Event_OnChangeProfileName::TypeId = -1;
int Event_OnAutoCheckInTest::TypeId = -1;
int Event_OnConnectToFacebook::TypeId = -1;
int Event_OnDisconnectFromFacebook::TypeId = -1;
int Event_OnEditAccountDetails::TypeId = -1;
int Event_OnEditBillingDetails::TypeId = -1;
int Event_OnMediaPlayerSimpleButtonClick::TypeId = -1;
int Event_OnMediaPlayerPlaylistEvent::TypeId = -1;
int Event_OnRequestFacebookStatus::TypeId = -1;
int Event_OnUpdateFacebookStatus::TypeId = -1;
int Event_OnPostComment::TypeId = -1;
int Event_OnGetSocialFeed::TypeId = -1;
int Event_OnSocialAlertComplete::TypeId = -1;
int Event_OnSocialAlertDisappear::TypeId = -1;
int Event_OnReceiveSocialAlert::TypeId = -1;
int Event_OnSetAllPostRead::TypeId = -1;
int Event_OnFacebookCheckinClicked::TypeId = -1;
int Event_OnFacebookLikeClicked::TypeId = -1;
int Event_OnFacebookShareClicked::TypeId = -1;
int Event_OnRatingStarClicked::TypeId = -1;
int Event_OnGetRecentPostedMedia::TypeId = -1;
int Event_OnErrorScreenButtonPressed::TypeId = -1;

void RegisterEventTypes() {
    static std::once_flag once;
    // Repeated calls change nothing, and a concurrent caller waits until the first has finished,
    // so the ids are set once this returns.
    std::call_once(once, [] {
        // Ids follow the order of the lines below, starting at 0. Inserting, removing or moving a
        // line shifts the ids after it.
        int counter = -1;
        auto next = [&counter] { return ++counter; };
        Event_OnScreenChanged::TypeId = next();
        Event_OnEditPorfileScreenInit::TypeId = next();
        Event_OnDeleteProfile::TypeId = next();
        Event_OnErrorDismissed::TypeId = next();
        Event_OnSystemSettingsChanged::TypeId = next();
        Event_OnGetSystemSettings::TypeId = next();
        Event_OnOnlineRequest::TypeId = next();
        Event_OnShowMouse::TypeId = next();
        Event_OnFullScreen::TypeId = next();
        Event_OnRestoreScreen::TypeId = next();
        Event_OnCloseApp::TypeId = next();
        Event_OnChooseProfile::TypeId = next();
        Event_OnRequestSignIn::TypeId = next();
        Event_OnCheckAdminPassword::TypeId = next();
        Event_OnGetProfiles::TypeId = next();
        Event_OnCreateProfile::TypeId = next();
        Event_OnChangeProfileName::TypeId = next();
        Event_OnAutoCheckInTest::TypeId = next();
        Event_OnConnectToFacebook::TypeId = next();
        Event_OnDisconnectFromFacebook::TypeId = next();
        Event_OnEditAccountDetails::TypeId = next();
        Event_OnEditBillingDetails::TypeId = next();
        Event_OnMediaPlayerSimpleButtonClick::TypeId = next();
        Event_OnMediaPlayerPlaylistEvent::TypeId = next();
        Event_OnRequestFacebookStatus::TypeId = next();
        Event_OnUpdateFacebookStatus::TypeId = next();
        Event_OnPostComment::TypeId = next();
        Event_OnGetSocialFeed::TypeId = next();
        Event_OnSocialAlertComplete::TypeId = next();
        Event_OnSocialAlertDisappear::TypeId = next();
        Event_OnReceiveSocialAlert::TypeId = next();
        Event_OnSetAllPostRead::TypeId = next();
        // These calls use up ids 32 and 33: the type before them has 31 and the one after has 34.
        // Dropping them would lower the remaining ids by two.
        next();  // two event types no event object carries
        next();
        Event_OnFacebookCheckinClicked::TypeId = next();
        Event_OnFacebookLikeClicked::TypeId = next();
        Event_OnFacebookShareClicked::TypeId = next();
        Event_OnRatingStarClicked::TypeId = next();
        Event_OnGetRecentPostedMedia::TypeId = next();
        Event_OnErrorScreenButtonPressed::TypeId = next();
    });
}

}  // namespace ZORVA
