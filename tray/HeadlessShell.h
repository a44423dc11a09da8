#pragma once
// A notification area without a desktop, for tests: the icon's changes go out
// as JSON lines on the control socket ({"event":"balloon","text":...}), and
// the socket's command lines ("activate", "menu <id>", "host-restart") drive
// the tray. Runs its own loop on the calling thread.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "tray/ControlSocket.h"
#include "tray/TrayShell.h"

namespace ZORVA {

// The JSON line of a change of the icon, as both shells report it.
std::string TrayEventLine(const std::string& event, const TrayIconRecord* record);

class HeadlessShell : public TrayShell {
public:
    // A command line from the socket; true ends the loop.
    using CommandHandler = std::function<bool(const std::string& line)>;

    explicit HeadlessShell(ControlSocket& socket);
    ~HeadlessShell() override;
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    bool Available() override { return true; }
    bool Add(const TrayIconRecord& record) override;
    bool Modify(const TrayIconRecord& record) override;
    bool Delete() override;
    void SetMenu(const std::vector<TrayMenuItem>& items) override;
    void StartTimer(int intervalMs, std::function<void()> tick) override;
    void StopTimer() override;
    void Post(std::function<void()> task) override;

    // Serves the socket until a handler asks to end.
    void Run(const CommandHandler& handler);

private:
    void RunPosted();

    ControlSocket& socket;
    int wakeFd = -1;  // an eventfd: posted tasks wait
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    std::function<void()> timerTick;
    std::chrono::milliseconds timerInterval{0};
    std::chrono::steady_clock::time_point timerDue;
};

}  // namespace ZORVA
