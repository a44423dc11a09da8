#include "tray/HeadlessShell.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "JsonValue.h"

namespace ZORVA {

std::string TrayEventLine(const std::string& event, const TrayIconRecord* record) {
    JsonObject line;
    line.SetString("event", event);
    if (record != nullptr) {
        if (event == "balloon") {
            line.SetString("text", record->balloonText);
            if (!record->balloonTitle.empty()) line.SetString("title", record->balloonTitle);
            line.SetInt("seconds", record->balloonSeconds);
        } else {
            line.SetString("icon", record->icon);
            line.SetString("tooltip", record->tooltip);
            line.SetBool("hidden", record->hidden);
        }
    }
    return line.AsString();
}

bool HeadlessShell::Add(const TrayIconRecord& record) {
    socket.Broadcast(TrayEventLine("add", &record));
    if (!record.balloonText.empty()) socket.Broadcast(TrayEventLine("balloon", &record));
    return true;
}

bool HeadlessShell::Modify(const TrayIconRecord& record) {
    socket.Broadcast(TrayEventLine(record.balloonText.empty() ? "modify" : "balloon", &record));
    return true;
}

bool HeadlessShell::Delete() {
    socket.Broadcast(TrayEventLine("delete", nullptr));
    return true;
}

void HeadlessShell::SetMenu(const std::vector<TrayMenuItem>&) {}

void HeadlessShell::StartTimer(int intervalMs, std::function<void()> tick) {
    timerTick = std::move(tick);
    timerInterval = std::chrono::milliseconds(intervalMs);
    timerDue = std::chrono::steady_clock::now() + timerInterval;
}

void HeadlessShell::StopTimer() {
    timerTick = nullptr;
    timerInterval = std::chrono::milliseconds(0);
}

void HeadlessShell::Run(const CommandHandler& handler) {
    bool done = false;
    auto onLine = [&](const std::string& line) {
        if (!done && handler(line)) done = true;
    };
    while (!done) {
        std::vector<pollfd> fds;
        fds.push_back(pollfd{socket.ListenFd(), POLLIN, 0});
        for (int fd : socket.ClientFds()) fds.push_back(pollfd{fd, POLLIN, 0});
        int timeout = -1;
        if (timerTick) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timerDue -
                                                                                   std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) continue;
        if (timerTick && std::chrono::steady_clock::now() >= timerDue) {
            timerDue += timerInterval;
            auto tick = timerTick;
            tick();
        }
        for (const pollfd& entry : fds) {
            if (done || entry.revents == 0) continue;
            if (entry.fd == socket.ListenFd()) {
                socket.Accept();
            } else {
                socket.Read(entry.fd, onLine);
            }
        }
    }
}

}  // namespace ZORVA
