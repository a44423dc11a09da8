#include "tray/TrayController.h"

namespace ZORVA {

std::vector<TrayMenuItem> TrayController::Menu() {
    return {{kStart, "Start ZMediaServer"}, {kStop, "Stop ZMediaServer"}, {kExit, "Exit"}};
}

void TrayController::Balloon(const char* text) { tray.ShowBalloon(text, "", kBalloonSeconds); }

bool TrayController::OnCommand(int command) {
    switch (command) {
        case kExit:
            return true;
        case kStart:
            if (server.IsMediaServerRunning()) {
                Balloon("ZORVA Media Server is already running!");
            } else if (server.StartServer()) {
                Balloon("ZORVA Media Server started successfully!");
            } else {
                Balloon("Cannot start ZORVA Media Server!");
            }
            return false;
        case kStop:
            if (!server.IsMediaServerRunning()) {
                Balloon("ZORVA Media Server is not running!");
            } else if (server.StopServer()) {
                Balloon("ZORVA Media Server stopped successfully!");
            } else {
                Balloon("Cannot stop ZORVA Media Server!");
            }
            return false;
        default:
            return false;
    }
}

}  // namespace ZORVA
