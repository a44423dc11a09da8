#pragma once
// Events the UI turns into: one class per kind with its run-time type id
// (RegisterEventTypes), the handler interface, and the holders that carry
// kit values inside events.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/UserData.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

class Event {
public:
    virtual ~Event() = default;
    virtual int GetType() const = 0;
};

class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual bool OnEvent(Event& event) = 0;
};

// The calls of the movie that are running now: a holder that refers to a
// call's value is valid only while that call runs.
class UiCallScope {
public:
    UiCallScope();
    ~UiCallScope();
    UiCallScope(const UiCallScope&) = delete;
    UiCallScope& operator=(const UiCallScope&) = delete;

    // The innermost running call's generation; 0 outside any call.
    static uint64_t Current();
    static bool IsRunning(uint64_t generation);

private:
    uint64_t generation_;
};

// Refers to a value owned by the running call (a command's argument). Using
// it after the call has returned is a programming error: an assertion in
// builds with assertions, otherwise an ERROR line and an undefined value.
template <>
class SimpleRefDataHolder<UiValue> : public UserData {
public:
    explicit SimpleRefDataHolder(UiValue& value) : value_(&value), generation_(UiCallScope::Current()) {}
    UiValue& Get() const;
    uint64_t Generation() const { return generation_; }

private:
    UiValue* value_;
    uint64_t generation_;
};

// Event type ids are drawn once per process, in the order of the table
// below (two unused ids between Event_OnSetAllPostRead and
// Event_OnFacebookCheckinClicked). Safe to call more than once.
void RegisterEventTypes();

#define ZORVA_EVENT_NO_PAYLOAD(Name)                        \
    class Name : public Event {                             \
    public:                                                 \
        static int TypeId;                                  \
        int GetType() const override { return TypeId; }     \
    };

#define ZORVA_EVENT_ONE(Name, Type, field)                                        \
    class Name : public Event {                                                   \
    public:                                                                       \
        static int TypeId;                                                        \
        explicit Name(Type field##Value) : field(std::move(field##Value)) {}      \
        int GetType() const override { return TypeId; }                          \
        Type field;                                                               \
    };

#define ZORVA_EVENT_TWO(Name, Type1, field1, Type2, field2)                                        \
    class Name : public Event {                                                                    \
    public:                                                                                        \
        static int TypeId;                                                                         \
        Name(Type1 field1##Value, Type2 field2##Value)                                             \
            : field1(std::move(field1##Value)), field2(std::move(field2##Value)) {}                \
        int GetType() const override { return TypeId; }                                            \
        Type1 field1;                                                                              \
        Type2 field2;                                                                              \
    };

struct SystemSettings {
    bool startOnLogin = false;
    bool startFullScreen = false;
    bool showBackgroundVideo = false;
};

ZORVA_EVENT_ONE(Event_OnScreenChanged, int, screenIndex)
ZORVA_EVENT_TWO(Event_OnEditPorfileScreenInit, UserData*, uiObject, UserData*, profileId)
ZORVA_EVENT_TWO(Event_OnDeleteProfile, UserData*, uiObject, UserData*, profileId)
ZORVA_EVENT_NO_PAYLOAD(Event_OnErrorDismissed)
ZORVA_EVENT_ONE(Event_OnSystemSettingsChanged, SystemSettings, settings)
ZORVA_EVENT_ONE(Event_OnGetSystemSettings, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnOnlineRequest, std::string, request)
ZORVA_EVENT_ONE(Event_OnShowMouse, bool, show)
ZORVA_EVENT_NO_PAYLOAD(Event_OnFullScreen)
ZORVA_EVENT_NO_PAYLOAD(Event_OnRestoreScreen)
ZORVA_EVENT_NO_PAYLOAD(Event_OnCloseApp)
ZORVA_EVENT_TWO(Event_OnChooseProfile, std::string, profileId, std::string, profileName)
ZORVA_EVENT_TWO(Event_OnRequestSignIn, std::string, userName, std::string, password)
ZORVA_EVENT_ONE(Event_OnCheckAdminPassword, std::string, password)
ZORVA_EVENT_ONE(Event_OnGetProfiles, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnCreateProfile, std::string, profileName)
ZORVA_EVENT_ONE(Event_OnChangeProfileName, std::string, profileName)
ZORVA_EVENT_NO_PAYLOAD(Event_OnAutoCheckInTest)
ZORVA_EVENT_ONE(Event_OnConnectToFacebook, std::string, profileId)
ZORVA_EVENT_ONE(Event_OnDisconnectFromFacebook, std::string, profileId)
ZORVA_EVENT_NO_PAYLOAD(Event_OnEditAccountDetails)
ZORVA_EVENT_NO_PAYLOAD(Event_OnEditBillingDetails)
ZORVA_EVENT_ONE(Event_OnRequestFacebookStatus, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnUpdateFacebookStatus, std::string, status)
ZORVA_EVENT_TWO(Event_OnPostComment, std::string, postId, std::string, comment)
ZORVA_EVENT_ONE(Event_OnGetSocialFeed, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnSocialAlertComplete, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnSocialAlertDisappear, std::string, alertId)
ZORVA_EVENT_ONE(Event_OnReceiveSocialAlert, std::string, alertId)
ZORVA_EVENT_ONE(Event_OnSetAllPostRead, UserData*, postIds)
ZORVA_EVENT_ONE(Event_OnFacebookCheckinClicked, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnFacebookLikeClicked, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnFacebookShareClicked, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnRatingStarClicked, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnGetRecentPostedMedia, UserData*, uiObject)
ZORVA_EVENT_ONE(Event_OnErrorScreenButtonPressed, int, buttonId)

// Media player buttons: 0 play, 1 pause, 2 stop, 3 mute (flag), 4 volume
// (value 0-100), 5 next, 6 previous, 7 shuffle (flag), 8 loop (flag),
// 9 seek (value, never negative), 10 zoom (flag).
class Event_OnMediaPlayerSimpleButtonClick : public Event {
public:
    static int TypeId;
    Event_OnMediaPlayerSimpleButtonClick(int buttonValue, bool flagValue = false, int valueValue = 0);
    int GetType() const override { return TypeId; }
    int button;
    bool flag;
    int value;
};

// Playlist actions: 0 add items, 1 delete one item, 2 swap two items,
// 3 save under the name, 4 delete the whole playlist.
class Event_OnMediaPlayerPlaylistEvent : public Event {
public:
    static int TypeId;
    Event_OnMediaPlayerPlaylistEvent(int actionValue, int playlistIdValue, int firstMediaIdValue = -1,
                                     int secondMediaIdValue = -1, std::string nameValue = "",
                                     std::vector<int> itemIdsValue = {});
    int GetType() const override { return TypeId; }
    int action;
    int playlistId;
    int firstMediaId;
    int secondMediaId;
    std::string name;
    std::vector<int> itemIds;
};

#undef ZORVA_EVENT_NO_PAYLOAD
#undef ZORVA_EVENT_ONE
#undef ZORVA_EVENT_TWO

}  // namespace ZORVA
