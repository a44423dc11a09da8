#pragma once
// The tray program's commands: start and stop the media server, exit; each
// result told by a balloon.
#include "tray/ServerControl.h"
#include "tray/SystemTray.h"

namespace ZORVA {

class TrayController {
public:
    enum Command { kExit = 105, kStart = 110, kStop = 111 };
    static constexpr int kBalloonSeconds = 10;

    TrayController(SystemTray& tray, ServerControl& server) : tray(tray), server(server) {}

    // The menu of the icon, its first entry the default command.
    static std::vector<TrayMenuItem> Menu();

    // Runs a command; true when the program is to end.
    bool OnCommand(int command);

private:
    void Balloon(const char* text);

    SystemTray& tray;
    ServerControl& server;
};

}  // namespace ZORVA
