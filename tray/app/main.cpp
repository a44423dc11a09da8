// ZMediaServerUI: the tray controller of the media server. An icon in the
// desktop's notification area with "Start ZMediaServer", "Stop ZMediaServer"
// and "Exit"; or, with --headless, the same controller driven over a private
// control socket (--control-socket PATH), for tests.
#include <fstream>
#include <iostream>
#include <string>

#include "LogStream.h"
#include "Logger.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessList.h"
#include "tray/ControlSocket.h"
#include "tray/GtkShell.h"
#include "tray/HeadlessShell.h"
#include "tray/ServerControl.h"
#include "tray/SystemTray.h"
#include "tray/TrayController.h"

using namespace ZORVA;

namespace {

constexpr const char* kTooltip = "ZORVA Media Server Controller";

// True when the program is to end. Lines that are no command are answered to
// their sender only.
bool RunCommandLine(const std::string& line, SystemTray& tray, TrayController& controller, ControlSocket* socket) {
    const TrayController::Request request = TrayController::ParseRequest(line);
    switch (request.kind) {
        case TrayController::Request::kActivate:
            return controller.OnCommand(tray.DefaultCommand());
        case TrayController::Request::kMenu:
            return controller.OnCommand(request.command);
        case TrayController::Request::kHostRestart:
            tray.ReAddIcon();
            return false;
        case TrayController::Request::kUnknown:
            break;
    }
    if (socket != nullptr) socket->Reply(TrayEventLine("unknown-command", nullptr));
    return false;
}

// A shipped icon beside the program (build tree) or in the installed data
// folder; `fallback`, a theme icon, when neither has it.
std::string IconPath(const std::string& programDir, const std::string& file, const char* fallback) {
    for (const std::string& candidate :
         {programDir + "/data/tray/" + file, programDir + "/../share/zorva/tray/" + file}) {
        if (std::ifstream(candidate)) return candidate;
    }
    return fallback;
}

int Fail(const std::string& text) {
    std::cerr << "ZMediaServerUI: " << text << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Only warnings and errors, on standard error.
    static LogStream errors(&std::cerr);
    Logger::Instance().stream = &errors;
    Logger::Instance().level = LogLevelWarn;

    bool headless = false;
    std::string socketPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--control-socket" && i + 1 < argc) {
            socketPath = argv[++i];
        } else if (arg.rfind("--g", 0) != 0) {
            return Fail("unknown argument " + arg + " (use --headless, --control-socket PATH)");
        }
    }
    if (headless && socketPath.empty()) return Fail("--headless needs --control-socket PATH");

    ControlSocket socket;
    if (!socketPath.empty()) {
        std::string error;
        if (!socket.Open(socketPath, error)) return Fail("cannot open the control socket: " + error);
    }
    ControlSocket* control = socketPath.empty() ? nullptr : &socket;

    const std::string programDir = ChildProcess::OwnProgramDirectory();
    ServerControl server;
    server.SetServerPath(programDir + "/" + kServerProgramName);

    const std::string runningIcon = IconPath(programDir, "zorva-tray.svg", "network-server");
    const std::string stoppedIcon = IconPath(programDir, "zorva-tray-stopped.svg", "network-offline");
    auto run = [&](TrayShell& shell, auto&& loop) {
        SystemTray tray(shell);
        // No notification area: nothing to show, and nothing to say.
        if (!tray.Create(kTooltip, stoppedIcon, TrayController::Menu(), false)) return 0;
        TrayController controller(tray, server, shell, runningIcon, stoppedIcon);
        controller.Begin();
        loop([&](const std::string& line) { return RunCommandLine(line, tray, controller, control); });
        return 0;
    };

    if (headless) {
        HeadlessShell shell(socket);
        return run(shell, [&](const HeadlessShell::CommandHandler& handler) { shell.Run(handler); });
    }
    if (!GtkShell::InitToolkit(&argc, &argv)) return Fail("cannot open the display");
    GtkShell shell(control);
    return run(shell, [&](const GtkShell::CommandHandler& handler) { shell.Run(handler); });
}
