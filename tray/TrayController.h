#pragma once
// The tray program's commands: start and stop the media server, exit; each
// result told by a balloon, and the server's state shown by the icon and the
// menu. The server operations block for seconds (a hung server answers
// nothing), so they run one after another on a worker thread and their
// results come back through the shell's loop, which keeps running meanwhile.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tray/ServerControl.h"
#include "tray/SystemTray.h"

namespace ZORVA {

class TrayController {
public:
    enum Command { kExit = 105, kStart = 110, kStop = 111 };
    static constexpr int kBalloonSeconds = 10;
    // How often the server's state is looked at while no command runs.
    static constexpr std::chrono::milliseconds kStateInterval{5000};
    // How long a stopped server is given to end before the next command.
    static constexpr std::chrono::milliseconds kStopWait{10000};

    // `runningIcon` and `stoppedIcon` show the server's state (empty: the
    // icon never changes). Commands run only once Begin was called.
    TrayController(SystemTray& tray, ServerControl& server, TrayShell& shell, std::string runningIcon = "",
                   std::string stoppedIcon = "");
    // Ends the operation under way (its result is not shown) and the worker.
    ~TrayController();
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    // The menu of the icon, its first entry the default command.
    static std::vector<TrayMenuItem> Menu();

    // A command line of the control socket, taken whole: "activate",
    // "menu <id>" (an optional minus and decimal digits that fit an int),
    // "host-restart"; anything else is unknown.
    struct Request {
        enum Kind { kUnknown, kActivate, kMenu, kHostRestart } kind = kUnknown;
        int command = 0;
    };
    static Request ParseRequest(const std::string& line);

    // Starts the worker: the server's state is looked at once, then
    // regularly.
    void Begin();
    // Runs a command (on the shell's loop); true when the program is to end.
    bool OnCommand(int command);

private:
    void Work();
    // On the worker; each posts its outcome to the loop.
    void RunStart();
    void RunStop();
    void Report(bool running, const char* balloon);
    // On the loop.
    void Show(bool running, const char* balloon);

    SystemTray& tray;
    ServerControl& server;
    TrayShell& shell;
    std::string runningIcon;
    std::string stoppedIcon;
    int shownState = -1;  // -1 unknown, 0 stopped, 1 running

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<int> commands;
    bool ending = false;
    std::thread worker;
};

}  // namespace ZORVA
