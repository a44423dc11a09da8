/*
 * Turns tray calls into JSON lines broadcast on the control socket, and hands the command lines
 * read from that socket to a handler. Run is one poll loop over posted tasks, new connections,
 * client input, silent clients and a single timer. Only the task list has a lock, so Post may come
 * from another thread while the other calls belong on the loop's thread. Post wakes the loop
 * through an eventfd.
 */
#include "tray/HeadlessShell.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "JsonValue.h"

namespace ZORVA {

std::string TrayEventLine(const std::string& event, const TrayIconRecord* record) {
    JsonObject line;
    line.SetString("event", event);
    if (record != nullptr) {
        // A balloon line carries only the balloon's fields, not icon, tooltip or hidden. A null
        // record, as Delete passes, yields just the event name.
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

HeadlessShell::HeadlessShell(ControlSocket& controlSocket)
    : socket(controlSocket), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HeadlessShell::~HeadlessShell() {
    if (wakeFd >= 0) ::close(wakeFd);
}

void HeadlessShell::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        posted.push_back(std::move(task));
    }
    const uint64_t one = 1;
    // The task is queued before this write, so a woken loop finds it. Several posts before the
    // loop gets there add up in the counter and cost one wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof(one));
}

void HeadlessShell::RunPosted() {
    uint64_t count = 0;
    // Reset the counter before taking the list. The other way round, a Post falling between the
    // two steps would have its wake-up eaten while its task stayed queued.
    [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof(count));
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        tasks.swap(posted);
    }
    // Run outside the lock, so a task may itself call Post without deadlock; what it posts runs in
    // a later round.
    for (auto& task : tasks) task();
}

bool HeadlessShell::Add(const TrayIconRecord& record) {
    socket.Broadcast(TrayEventLine("add", &record));
    if (!record.balloonText.empty()) socket.Broadcast(TrayEventLine("balloon", &record));
    return true;
}

bool HeadlessShell::Modify(const TrayIconRecord& record) {
    // A record with balloon text goes out as a balloon alone, so the caller must clear the text
    // before its next ordinary change.
    socket.Broadcast(TrayEventLine(record.balloonText.empty() ? "modify" : "balloon", &record));
    return true;
}

bool HeadlessShell::Delete() {
    socket.Broadcast(TrayEventLine("delete", nullptr));
    return true;
}

void HeadlessShell::SetMenu(const std::vector<TrayMenuItem>& items) {
    JsonObject line;
    line.SetString("event", "menu");
    JsonArray entries;
    for (const TrayMenuItem& item : items) {
        JsonObject entry;
        entry.SetInt("command", item.command);
        entry.SetString("label", item.label);
        entry.SetBool("enabled", item.enabled);
        entries.Append(entry);
    }
    line.SetArray("items", entries);
    socket.Broadcast(line.AsString());
}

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
        // One read may deliver several lines; those after the ending command are dropped.
        if (!done && handler(line)) done = true;
    };
    while (!done) {
        std::vector<pollfd> fds;
        fds.push_back(pollfd{wakeFd, POLLIN, 0});
        // After the system refused a connection the listening socket rests,
        // else the waiting connection would wake the loop at once, forever.
        const std::chrono::milliseconds acceptPause = socket.AcceptPause();
        if (acceptPause.count() == 0) fds.push_back(pollfd{socket.ListenFd(), POLLIN, 0});
        for (int fd : socket.ClientFds()) fds.push_back(pollfd{fd, POLLIN, 0});
        // The wait is the shortest of accept pause, silence check and timer, with -1 meaning no
        // limit. With no pause, a silence check due in 5000 ms and a timer due in 200 ms, it goes
        // -1, 5000, 200.
        int64_t timeout = acceptPause.count() > 0 ? acceptPause.count() : -1;
        const std::chrono::milliseconds silentDue = socket.UntilSilentDue();
        if (silentDue.count() >= 0) {
            timeout = timeout < 0 ? silentDue.count() : std::min<int64_t>(timeout, silentDue.count());
        }
        if (timerTick) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timerDue -
                                                                                   std::chrono::steady_clock::now());
            const int64_t due = std::max<int64_t>(0, left.count());
            timeout = timeout < 0 ? due : std::min(timeout, due);
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout));
        // After a failed poll, such as one interrupted by a signal, revents tells nothing, so the
        // set is built anew.
        if (ready < 0) continue;
        socket.DropSilent();
        if (timerTick && std::chrono::steady_clock::now() >= timerDue) {
            // Counted from the previous due time, not from now, so late wake-ups do not add up to
            // a drift.
            timerDue += timerInterval;
            // Call a copy, because the tick may call StopTimer, which clears timerTick while it
            // would still be running.
            auto tick = timerTick;
            tick();
        }
        for (const pollfd& entry : fds) {
            if (done || entry.revents == 0) continue;
            if (entry.fd == wakeFd) {
                RunPosted();
            } else if (entry.fd == socket.ListenFd()) {
                socket.Accept();
            } else {
                socket.Read(entry.fd, onLine);
            }
        }
    }
}

}  // namespace ZORVA
