#pragma once
// The UI's media player as the main object and the screens drive it: per
// frame updates, the player screens shown and hidden, the mouse cursor and
// the vignette over a video; and the movie's player commands.
#include <cstdint>
#include <vector>

namespace ZORVA {

class Event;
class UserData;

class MediaPlayerUI {
public:
    virtual ~MediaPlayerUI() = default;
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Update(uint64_t now, uint64_t delta) = 0;
    virtual void OnShow() = 0;
    virtual void OnHide() = 0;
    virtual bool IsVisible() = 0;
    virtual void ShowMouse(bool show) = 0;
    virtual void SetVignette(bool apply, bool on) = 0;
    virtual bool HasVignette(bool apply) = 0;
    virtual int GetCurrentMediaId() = 0;

    // The movie's player commands: its player object (a holder that owns a
    // copy of the kit value; the player keeps its own copy), a list of
    // library items played from a start item, and a button
    // (Event_OnMediaPlayerSimpleButtonClick). A player without UI does
    // nothing.
    virtual void SetUIObject(UserData* /*object*/) {}
    virtual bool PlayList(const std::vector<int>& /*mediaIds*/, int /*startMediaId*/) { return false; }
    virtual void OnSimpleButtonClick(Event& /*event*/) {}
};

}  // namespace ZORVA
