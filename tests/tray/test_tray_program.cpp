// The ZMediaServerUI program, headless over its control socket, against the
// real ZMediaServer beside it; a stand-in server that holds the lock and never
// answers; the tray alone; and the GTK shell on a virtual display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "JsonValue.h"
#include "platform/InstanceLock.h"
#include "platform/ProcessList.h"
#include "support/MediaServerProcess.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

extern char** environ;

namespace ZORVA {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Run as "ZMediaServer" with this variable set, the test program takes the
// server's lock and waits, answering nothing: a hung server.
const bool g_actsAsHungServer = [] {
    if (std::getenv("ZORVA_TEST_HUNG_SERVER") == nullptr) return false;
    static InstanceLock lock(kServerInstanceLockName);
    if (!lock.TryLock()) std::_Exit(3);
    for (;;) ::pause();
}();

// Run with ZORVA_TEST_WATCHER set to a program, the test program plays the
// desktop's StatusNotifier watcher (with a host registered) on the session
// bus, runs that program with its own arguments and ends as it ends.
const char* const kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

void WatcherCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* WatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
}

const int g_actsAsWatcher = [] {
    const char* program = std::getenv("ZORVA_TEST_WATCHER");
    if (program == nullptr) return 0;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kWatcherXml, &error) : nullptr;
    static const GDBusInterfaceVTable vtable = {&WatcherCall, &WatcherProperty, nullptr, {}};
    if (node == nullptr ||
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                          nullptr, &error) == 0)
        std::_Exit(4);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (owned == nullptr) std::_Exit(5);
    // This program's own arguments (read before main) go to the program.
    static std::vector<std::string> words;
    std::ifstream cmdline("/proc/self/cmdline");
    for (std::string word; std::getline(cmdline, word, '\0');) words.push_back(word);
    std::vector<char*> args{const_cast<char*>(program)};
    for (size_t i = 1; i < words.size(); ++i) args.push_back(&words[i][0]);
    args.push_back(nullptr);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error))
        std::_Exit(6);
    static int status = 0;
    static GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_child_watch_add(
        pid,
        [](GPid, gint ended, gpointer) {
            status = ended;
            g_main_loop_quit(loop);
        },
        nullptr);
    g_main_loop_run(loop);
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 7);
}();

pid_t Spawn(const std::vector<std::string>& argv, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool IsEvent(const JsonObject& event) {
    std::string kind;
    return event.GetString("event", kind);
}

bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0 && ProcessList::ProgramName(pid) != ""; }

// One tray program and a connection to its control socket.
class Tray {
public:
    Tray(const std::string& program, const std::string& folder, std::vector<std::string> extra = {"--headless"})
        : socketPath(folder + "/control/socket"), output(folder + "/tray.out") {
        std::vector<std::string> argv = std::move(extra);
        argv.insert(argv.end(), {"--control-socket", socketPath});
        argv.insert(argv.begin(), program);
        pid = Spawn(argv, output);
        test::WaitUntil([&] { return Connect(); }, seconds(60), milliseconds(20));
    }
    // Another connection to a tray that runs.
    struct Attach {};
    Tray(Attach, const std::string& folder) : socketPath(folder + "/control/socket") { Connect(); }
    ~Tray() {
        if (fd >= 0) ::close(fd);
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool Connected() const { return fd >= 0; }
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next event of `kind` (events of other kinds stay for later); an
    // empty object when none came in time or the tray closed the socket.
    JsonObject NextEvent(const std::string& kind, milliseconds limit = milliseconds(30000)) {
        JsonObject found;
        test::WaitUntil(
            [&] {
                for (auto it = events.begin(); it != events.end(); ++it) {
                    std::string name;
                    if (it->GetString("event", name) && name == kind) {
                        found = *it;
                        events.erase(it);
                        return true;
                    }
                }
                return !Receive();
            },
            limit, milliseconds(10));
        return found;
    }
    // The text of the next balloon, "" when none came in time.
    std::string NextBalloon(milliseconds limit = milliseconds(30000)) {
        std::string text;
        NextEvent("balloon", limit).GetString("text", text);
        return text;
    }
    // Waits for the menu to offer Start and Stop as given (menu events before
    // that one are consumed).
    bool MenuOffers(bool start, bool stop) {
        for (;;) {
            JsonObject menu = NextEvent("menu");
            JsonArray items;
            if (!menu.GetArray("items", items)) return false;
            bool offersStart = false, offersStop = false;
            for (size_t i = 0; i < items.Size(); ++i) {
                JsonObject item;
                int command = 0;
                bool enabled = false;
                if (!items.GetObject(i, item) || !item.GetInt("command", command) || !item.GetBool("enabled", enabled))
                    continue;
                if (command == 110) offersStart = enabled;
                if (command == 111) offersStop = enabled;
            }
            if (offersStart == start && offersStop == stop) return true;
        }
    }
    // Waits for the icon to show the file `name` (icon changes before that one
    // are consumed: the tray's first look at the server may come after the
    // connection).
    bool IconShows(const std::string& name) {
        for (;;) {
            std::string icon;
            if (!NextEvent("modify").GetString("icon", icon)) return false;
            if (std::filesystem::path(icon).filename() == name) return true;
        }
    }
    // Whether an event of `kind` arrived so far (it stays).
    bool Received(const std::string& kind) {
        Receive();
        for (const JsonObject& event : events) {
            std::string name;
            if (event.GetString("event", name) && name == kind) return true;
        }
        return false;
    }
    // The exit status once the program ended within the limit, else -1.
    int WaitExit(milliseconds limit = milliseconds(10000)) {
        int status = 0;
        const bool ended = test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) return -1;
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::string Output() const { return test::ReadFile(output); }

private:
    // Takes what arrived into `events`; false once the tray closed the socket.
    bool Receive() {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (count == 0) return false;
            if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            pending.append(buffer, static_cast<size_t>(count));
            size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                events.push_back(JsonObject::FromValue(JsonValue::Parse(pending.substr(0, newline))));
                pending.erase(0, newline + 1);
            }
        }
    }

    bool Connect() {
        if (fd < 0) fd = test::ConnectToUnixSocket(socketPath);
        return fd >= 0;
    }

    std::string socketPath;
    std::string output;
    pid_t pid = -1;
    bool exited = false;
    int fd = -1;
    std::string pending;
    std::deque<JsonObject> events;
};

std::string TrayProgram() { return test::BinaryDir() + "/ZMediaServerUI"; }

// Ends the server this home's tray started, by its process id.
void EndServer(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    test::WaitUntil([&] { return !Alive(pid); }, seconds(60));
}

// Each test's own private folder, where the trays keep their control socket
// and their output; tests of a server give it a home of its own.
class TrayProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::chmod(folder.Path().c_str(), 0700), 0); }

    // The home of the server the tray starts (the process's APPDATA and
    // runtime folder from here on).
    void UseServerHome() {
        home.emplace("LOG");
        ASSERT_TRUE(home->Ready());
    }
    // Has the tray start the server with `command` and say so; the server's
    // process id, 0 when none runs.
    pid_t StartServer(Tray& tray, const std::string& command = "menu 110") {
        tray.Send(command);
        EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server started successfully!") << tray.Output();
        return ProcessList::FindServer();
    }

    std::optional<test::MediaServerHome> home;
    test::TempDir folder{"zorva-tray"};
};

TEST_F(TrayProgramTest, StartsAndStopsTheRealServer) {
    ASSERT_NO_FATAL_FAILURE(UseServerHome());
    Tray tray(TrayProgram(), folder.Path());
    ASSERT_TRUE(tray.Connected()) << tray.Output();

    const pid_t server = StartServer(tray);
    ASSERT_GT(server, 0);
    EXPECT_EQ(home->Get("/zorva/Browser/BrowseServices").status, 200);
    // The icon and the menu show the running server.
    EXPECT_TRUE(tray.MenuOffers(false, true));
    EXPECT_TRUE(tray.IconShows("zorva-tray.svg"));

    tray.Send("menu 110");
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server is already running!");
    tray.Send("activate");  // the default entry is Start
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server is already running!");
    EXPECT_EQ(ProcessList::FindServer(), server);

    tray.Send("menu 111");
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server stopped successfully!");
    EXPECT_TRUE(tray.MenuOffers(true, false));
    EXPECT_TRUE(tray.IconShows("zorva-tray-stopped.svg"));
    EXPECT_TRUE(test::WaitUntil([&] { return !Alive(server); }, seconds(30)));

    // Nothing runs: no request is made, even to whatever listens on the port now.
    test::StandInServer standIn;
    ASSERT_TRUE(test::WriteFile(home->ConfigPath(),
                                "{ \"ZService\": { \"ServerPort\": " + std::to_string(standIn.Port()) + " } }"));
    tray.Send("menu 111");
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server is not running!");
    EXPECT_EQ(standIn.TotalRequests(), 0);
    EndServer(server);
}

TEST_F(TrayProgramTest, ExitLeavesTheServerRunning) {
    ASSERT_NO_FATAL_FAILURE(UseServerHome());
    Tray tray(TrayProgram(), folder.Path());
    ASSERT_TRUE(tray.Connected()) << tray.Output();
    const pid_t server = StartServer(tray, "activate");  // the default entry is Start
    ASSERT_GT(server, 0);
    tray.Send("menu 105");
    EXPECT_EQ(tray.WaitExit(), 0);
    EXPECT_TRUE(Alive(server));
    EXPECT_EQ(home->Get("/zorva/Browser/BrowseServices").status, 200);
    EndServer(server);
}

TEST_F(TrayProgramTest, AHungServerIsNotRunningAndNoSecondIsStarted) {
    ASSERT_NO_FATAL_FAILURE(UseServerHome());
    // The tray beside a "ZMediaServer" that holds the lock and never answers.
    const std::string bin = folder.Join("bin");
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(TrayProgram(), bin + "/ZMediaServerUI");
    std::filesystem::copy_file("/proc/self/exe", bin + "/ZMediaServer");
    pid_t hung = -1;
    {
        test::ScopedEnv flag("ZORVA_TEST_HUNG_SERVER", "1");
        hung = Spawn({bin + "/ZMediaServer"}, folder.Join("hung.out"));
    }
    ASSERT_TRUE(test::WaitUntil([&] { return ProcessList::FindServer() == hung; }, seconds(20)));

    // Another user's runtime folder holds its own lock: that server is not ours.
    {
        test::TempDir otherRuntime{"zorva-run-other"};
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", otherRuntime.Path());
        EXPECT_EQ(ProcessList::FindServer(), 0);
    }

    Tray tray(bin + "/ZMediaServerUI", folder.Path());
    ASSERT_TRUE(tray.Connected()) << tray.Output();
    tray.Send("menu 111");
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server is not running!");
    tray.Send("menu 110");
    EXPECT_EQ(tray.NextBalloon(), "Cannot start ZORVA Media Server!");
    // Still only the hung one: no process runs the copied program but it.
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && target == std::filesystem::path(bin + "/ZMediaServer")) ++copies;
    }
    EXPECT_EQ(copies, 1);
    EndServer(hung);
    ::waitpid(hung, nullptr, 0);
}

// Stop and, at once, Start: the Start waits for the old server to be gone,
// then starts a new one; the old one is collected without a further command.
TEST_F(TrayProgramTest, StopThenStartEndsWithARunningServer) {
    ASSERT_NO_FATAL_FAILURE(UseServerHome());
    Tray tray(TrayProgram(), folder.Path());
    ASSERT_TRUE(tray.Connected()) << tray.Output();
    const pid_t first = StartServer(tray);
    ASSERT_GT(first, 0);

    tray.Send("menu 111");
    tray.Send("menu 110");
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server stopped successfully!");
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server started successfully!") << tray.Output();
    const pid_t second = ProcessList::FindServer();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(home->Get("/zorva/Browser/BrowseServices").status, 200);
    // Not left a zombie of the tray's.
    EXPECT_TRUE(test::WaitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(first)); },
                                seconds(30)));
    EndServer(second);
}

// A server stopped by a signal accepts connections and answers nothing: the
// tray's commands wait for it only as long as their bounds, and the tray keeps
// serving meanwhile.
TEST_F(TrayProgramTest, AStoppedServerDoesNotHoldTheTray) {
    ASSERT_NO_FATAL_FAILURE(UseServerHome());
    Tray tray(TrayProgram(), folder.Path());
    ASSERT_TRUE(tray.Connected()) << tray.Output();
    const pid_t server = StartServer(tray);
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);

    const auto start = std::chrono::steady_clock::now();
    tray.Send("menu 110");
    tray.Send("hello");
    // Answered while the start is still waiting on the server.
    EXPECT_TRUE(IsEvent(tray.NextEvent("unknown-command")));
    EXPECT_FALSE(tray.Received("balloon"));
    EXPECT_EQ(tray.NextBalloon(seconds(60)), "Cannot start ZORVA Media Server!");
    // One running test, then the start's own bound of about six seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(30));

    tray.Send("menu 111");
    tray.Send("hello");
    EXPECT_TRUE(IsEvent(tray.NextEvent("unknown-command")));
    EXPECT_EQ(tray.NextBalloon(seconds(60)), "ZORVA Media Server is not running!");

    ::kill(server, SIGCONT);
    EndServer(server);
}

// Whole lines only; an unknown one is answered to its sender alone.
TEST_F(TrayProgramTest, LooseCommandsStartNothingAndAreAnsweredToTheirSender) {
    ASSERT_NO_FATAL_FAILURE(UseServerHome());
    Tray tray(TrayProgram(), folder.Path());
    ASSERT_TRUE(tray.Connected()) << tray.Output();
    Tray other(Tray::Attach{}, folder.Path());
    ASSERT_TRUE(other.Connected());
    // A client says something soon after connecting, or is dropped as idle.
    other.Send("hello");
    ASSERT_TRUE(IsEvent(other.NextEvent("unknown-command")));

    for (const char* line : {"menu 110.9", "menu +110", "menu 110 extra"}) {
        SCOPED_TRACE(line);
        tray.Send(line);
        EXPECT_TRUE(IsEvent(tray.NextEvent("unknown-command")));
    }
    // Nothing was started: the stop that follows finds no server.
    tray.Send("menu 111");
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server is not running!");
    EXPECT_EQ(other.NextBalloon(), "ZORVA Media Server is not running!");
    EXPECT_FALSE(other.Received("unknown-command"));
    EXPECT_EQ(ProcessList::FindServer(), 0);
}

TEST_F(TrayProgramTest, ASecondTrayLeavesTheFirstOnesSocketAlone) {
    Tray first(TrayProgram(), folder.Path());
    ASSERT_TRUE(first.Connected()) << first.Output();

    const std::string secondOutput = folder.Join("second.out");
    const pid_t second =
        Spawn({TrayProgram(), "--headless", "--control-socket", folder.Join("control/socket")}, secondOutput);
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(test::ReadFile(secondOutput).find("another tray controller serves"), std::string::npos)
        << test::ReadFile(secondOutput);

    // The first still answers on its socket, also to a new connection.
    Tray again(Tray::Attach{}, folder.Path());
    ASSERT_TRUE(again.Connected());
    again.Send("hello");
    EXPECT_TRUE(IsEvent(again.NextEvent("unknown-command")));
    first.Send("menu 105");
    EXPECT_EQ(first.WaitExit(), 0);
}

// Connections that never send anything fill the tray's table: a person's
// command on a new connection is still answered.
TEST_F(TrayProgramTest, IdleConnectionsNeverLockOutACommand) {
    Tray tray(TrayProgram(), folder.Path());
    ASSERT_TRUE(tray.Connected()) << tray.Output();
    tray.Send("hello");
    ASSERT_TRUE(IsEvent(tray.NextEvent("unknown-command")));
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        const int fd = test::ConnectToUnixSocket(folder.Join("control/socket"));
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    Tray person(Tray::Attach{}, folder.Path());
    ASSERT_TRUE(person.Connected());
    person.Send("hello");
    EXPECT_TRUE(IsEvent(person.NextEvent("unknown-command"))) << tray.Output();
    // The first client, which spoke, is still served.
    tray.Send("hello");
    EXPECT_TRUE(IsEvent(tray.NextEvent("unknown-command"))) << tray.Output();
    for (int fd : idle) ::close(fd);
    tray.Send("menu 105");
    EXPECT_EQ(tray.WaitExit(), 0);
}

TEST_F(TrayProgramTest, TrayAloneCannotStartAServer) {
    ASSERT_NO_FATAL_FAILURE(UseServerHome());
    const std::string alone = folder.Join("ZMediaServerUI");
    std::filesystem::copy_file(TrayProgram(), alone);
    Tray tray(alone, folder.Path());
    ASSERT_TRUE(tray.Connected()) << tray.Output();
    const auto start = std::chrono::steady_clock::now();
    tray.Send("menu 110");
    EXPECT_EQ(tray.NextBalloon(), "Cannot start ZORVA Media Server!");
    // Five tests a second apart.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(4500));
    EXPECT_EQ(ProcessList::FindServer(), 0);
}

TEST_F(TrayProgramTest, RefusesAnUnsafeControlSocketFolderWithExitCodeOne) {
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const pid_t pid =
        Spawn({TrayProgram(), "--headless", "--control-socket", folder.Join("socket")}, folder.Join("out"));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(test::ReadFile(folder.Join("out")).find("control socket"), std::string::npos);
}

bool OnPath(const std::string& program) {
    return test::RunCommand({"sh", "-c", "command -v " + program}).exitCode == 0;
}

// A desktop with a notification area (a StatusNotifier host): the GTK shell
// comes up and serves its control socket on the GTK loop, results of the
// server operations (made on the worker) included.
TEST_F(TrayProgramTest, GtkShellComesUpWhereTheDesktopHasANotificationArea) {
    if (!OnPath("xvfb-run") || !OnPath("dbus-run-session")) GTEST_SKIP() << "xvfb-run or dbus-run-session missing";
    ASSERT_NO_FATAL_FAILURE(UseServerHome());
    const test::ScopedEnv noLeakCheck = test::WithoutLeakCheck("ASAN_OPTIONS");
    test::ScopedEnv tmp("TMPDIR", folder.Path());
    test::ScopedEnv watcher("ZORVA_TEST_WATCHER", TrayProgram());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    Tray tray("dbus-run-session", folder.Path(), {"--", "xvfb-run", "-a", self});
    ASSERT_TRUE(tray.Connected()) << tray.Output();
    tray.Send("menu 111");
    EXPECT_EQ(tray.NextBalloon(), "ZORVA Media Server is not running!") << tray.Output();
    tray.Send("menu 105");
    EXPECT_EQ(tray.WaitExit(seconds(60)), 0) << tray.Output();
}

// A desktop without a notification area (no StatusNotifier host, no XEmbed
// tray): the tray has nowhere to show its icon and ends at once, quietly.
TEST_F(TrayProgramTest, WithoutANotificationAreaTheTrayEndsQuietly) {
    if (!OnPath("xvfb-run") || !OnPath("dbus-run-session")) GTEST_SKIP() << "xvfb-run or dbus-run-session missing";
    // GTK keeps its caches until the process ends; under AddressSanitizer the
    // tray's own exit status must not turn on what GTK leaves behind.
    const test::ScopedEnv noLeakCheck = test::WithoutLeakCheck("ASAN_OPTIONS");
    // xvfb-run keeps its authority file under TMPDIR.
    test::ScopedEnv tmp("TMPDIR", folder.Path());
    const std::string output = folder.Join("tray.out");
    const pid_t pid = Spawn({"dbus-run-session", "--", "xvfb-run", "-a", TrayProgram()}, output);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds(120)))
        << test::ReadFile(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::ReadFile(output);
    EXPECT_EQ(test::ReadFile(output).find("ZMediaServerUI: "), std::string::npos) << test::ReadFile(output);
}

}  // namespace
}  // namespace ZORVA
