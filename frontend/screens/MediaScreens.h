#pragma once
// The media pages, the media player screens and the two social screens: the
// UI's social buttons and social-feed requests go to the service client's
// Facebook functions, Facebook alerts come from the social alert relay one
// at a time, and the player screens show and hide the UI's media player.
// UI thread only.
#include <cstdint>
#include <string>

#include "frontend/screens/StateMachine.h"

namespace ZORVA {

// MediaAudioPlayer and MediaVideoplayer.
class Screen_MediaPlayer : public State {
public:
    bool OnEnter() override;
    void OnExit() override;
    void Update(uint64_t, uint64_t) override {}
    bool OnEvent(Event& event) override;

    const std::string& GetAlertId() const { return alertId_; }
    // The check-in memory is kept for the process; tests start afresh.
    static void ForgetCheckIn();

private:
    // The Facebook post of the current item's check-in (one per item);
    // empty when none could be made.
    std::string CheckIn();

    std::string alertId_;
};

// MediaTv, MediaMovies, MediaPhotos and MediaMusic.
class Screen_MediaPage : public State {
public:
    bool OnEnter() override;
    void OnExit() override {}
    void Update(uint64_t, uint64_t) override {}
    bool OnEvent(Event& event) override;

    const std::string& GetAlertId() const { return alertId_; }

private:
    std::string alertId_;
};

// SocialFeed.
class Screen_SocialFeed : public State {
public:
    bool OnEnter() override { return true; }
    void OnExit() override {}
    void Update(uint64_t, uint64_t) override {}
    bool OnEvent(Event& event) override;

private:
    bool noticeShown_ = false;
};

// SocialResponse.
class Screen_SocialComment : public State {
public:
    bool OnEnter() override { return true; }
    void OnExit() override {}
    void Update(uint64_t, uint64_t) override {}
    bool OnEvent(Event& event) override;
};

// Makes these screens known to the state machine by screen name (before its
// Init).
void RegisterMediaScreenClasses();

}  // namespace ZORVA
