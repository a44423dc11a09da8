/*
 * Takes start and stop commands on the shell's loop and carries them out on a worker thread, in
 * the order given. While idle, the worker looks at the server's state at a fixed interval. Each
 * outcome is posted back to the loop, where Show updates icon, menu and balloon, so the tray is
 * touched only there. The mutex guards the command queue and the ending flag, which are what the
 * two threads share here.
 */
#include "tray/TrayController.h"

#include <utility>

#include "Logger.h"

namespace ZORVA {

TrayController::TrayController(SystemTray& trayIn, ServerControl& serverIn, TrayShell& shellIn, std::string running,
                               std::string stopped)
    : tray(trayIn), server(serverIn), shell(shellIn), runningIcon(std::move(running)), stoppedIcon(std::move(stopped)) {}

TrayController::~TrayController() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
        commands.clear();
    }
    wake.notify_all();
    // Cancel before joining: the worker may be inside a request or a wait of up to kStopWait, and
    // join would sit through it.
    server.Cancel();
    if (worker.joinable()) worker.join();
}

std::vector<TrayMenuItem> TrayController::Menu() {
    return {{kStart, "Start ZMediaServer"}, {kStop, "Stop ZMediaServer"}, {kExit, "Exit"}};
}

TrayController::Request TrayController::ParseRequest(const std::string& line) {
    static const std::string kMenu = "menu ";
    Request request;
    if (line == "activate") {
        request.kind = Request::kActivate;
    } else if (line == "host-restart") {
        request.kind = Request::kHostRestart;
    } else if (line.compare(0, kMenu.size(), kMenu) == 0) {
        const std::string id = line.substr(kMenu.size());
        const size_t sign = !id.empty() && id[0] == '-' ? 1 : 0;
        // Nine digits always fit an int.
        if (id.size() == sign || id.size() - sign > 9) return request;
        for (size_t i = sign; i < id.size(); ++i) {
            if (id[i] < '0' || id[i] > '9') return request;
        }
        request.kind = Request::kMenu;
        request.command = std::stoi(id);
    }
    return request;
}

void TrayController::Begin() {
    if (!worker.joinable()) worker = std::thread([this] { Work(); });
}

bool TrayController::OnCommand(int command) {
    // Exit is not queued, so it ends the program without waiting for commands ahead of it. Unknown
    // ids are ignored.
    if (command == kExit) return true;
    if (command != kStart && command != kStop) return false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back(command);
    }
    wake.notify_all();
    return false;
}

void TrayController::Work() {
    // Skips the first wait, so icon and menu show the real state right after Begin instead of one
    // interval later.
    bool lookNow = true;
    for (;;) {
        // 0 stands for no command: the wait ran out, and the state is looked at instead.
        int command = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!lookNow) wake.wait_for(lock, kStateInterval, [this] { return ending || !commands.empty(); });
            // The lock is released before the operation runs, so OnCommand never blocks the loop
            // behind a slow server.
            if (ending) return;
            if (!commands.empty()) {
                command = commands.front();
                commands.pop_front();
            }
        }
        lookNow = false;
        // An exception leaving the thread's function would end the whole program; here it costs
        // only the one operation.
        try {
            if (command == kStart) {
                RunStart();
            } else if (command == kStop) {
                RunStop();
            } else {
                // Also collects a server that ended by itself.
                Report(server.IsMediaServerRunning(), nullptr);
            }
        } catch (const std::exception& error) {
            Logger::Instance().Log(LogLevelError, "[ZMediaServerUI] Server operation failed: %s", error.what());
        }
    }
}

void TrayController::RunStart() {
    if (server.IsMediaServerRunning()) {
        Report(true, "ZORVA Media Server is already running!");
    } else if (server.StartServer()) {
        Report(true, "ZORVA Media Server started successfully!");
    } else {
        Report(false, "Cannot start ZORVA Media Server!");
    }
}

void TrayController::RunStop() {
    if (!server.IsMediaServerRunning()) {
        Report(false, "ZORVA Media Server is not running!");
    } else if (server.StopServer()) {
        // Posted before the wait, so the balloon does not lag behind a server that is slow to end.
        // The wait's result is not used: after kStopWait the next command runs anyway.
        Report(false, "ZORVA Media Server stopped successfully!");
        // A Start that follows must find the old server gone, not still
        // answering on its way out; and the ended process is collected now.
        server.WaitForStoppedServer(kStopWait);
    } else {
        Report(true, "Cannot stop ZORVA Media Server!");
    }
}

void TrayController::Report(bool running, const char* balloon) {
    // Only the pointer is captured, so the text must still exist when the loop runs the task. The
    // callers pass string literals, or null for a silent look.
    shell.Post([this, running, balloon] { Show(running, balloon); });
}

void TrayController::Show(bool running, const char* balloon) {
    // Acts only on a change, so the regular looks do not resend icon and menu. The initial -1
    // matches neither state, so the first report always applies. Balloons are shown either way.
    if (shownState != (running ? 1 : 0)) {
        shownState = running ? 1 : 0;
        const std::string& icon = running ? runningIcon : stoppedIcon;
        if (!icon.empty()) tray.SetIcon(icon);
        tray.SetMenuEnabled(kStart, !running);
        tray.SetMenuEnabled(kStop, running);
    }
    if (balloon != nullptr) tray.ShowBalloon(balloon, "", kBalloonSeconds);
}

}  // namespace ZORVA
