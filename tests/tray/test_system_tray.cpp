// The notification-icon logic over a recording shell, the control socket's
// safety rules and its defences against careless clients, the parsing of its
// command lines, and the /proc/locks lines the running test reads.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "platform/ProcessList.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tray/ControlSocket.h"
#include "tray/SystemTray.h"
#include "tray/TrayController.h"

namespace ZORVA {
namespace {

// Records every call; adds fail while `failAdds` is set.
class RecordingShell : public TrayShell {
public:
    bool Available() override { return available; }
    // The call is recorded before the result is decided, so failed attempts count as adds too.
    bool Add(const TrayIconRecord& record) override {
        calls.push_back("add");
        last = record;
        return !failAdds;
    }
    bool Modify(const TrayIconRecord& record) override {
        // A change that carries balloon text is logged under its own name, which lets a test tell
        // a shown balloon from a plain update.
        calls.push_back(record.balloonText.empty() ? "modify" : "balloon");
        last = record;
        // Kept apart from `last`, which the next change overwrites.
        if (!record.balloonText.empty()) balloons.push_back(record);
        return true;
    }
    bool Delete() override {
        calls.push_back("delete");
        return true;
    }
    void SetMenu(const std::vector<TrayMenuItem>& items) override { menu = items; }
    // No real timer runs: the callback is stored and the test calls tick() itself, once for each
    // interval it wants to pass. The parameter hides the member of the same name, hence this->.
    void StartTimer(int intervalMs, std::function<void()> tick) override {
        timerInterval = intervalMs;
        this->tick = std::move(tick);
    }
    void StopTimer() override {
        // An interval of 0 stands for a stopped timer; the animation test checks for it.
        timerInterval = 0;
        tick = nullptr;
    }
    // Runs the task at once on the caller's thread, so its effects are there when Post returns and
    // no event loop is needed.
    void Post(std::function<void()> task) override { task(); }

    bool available = true;
    bool failAdds = false;
    std::vector<std::string> calls;
    std::vector<TrayIconRecord> balloons;
    std::vector<TrayMenuItem> menu;
    TrayIconRecord last;
    int timerInterval = 0;
    std::function<void()> tick;
};

// ------------------------------------------------------------------ lengths

struct CutCase {
    // Also the name of the generated test, so it must be unique in the table and made of letters
    // and digits.
    const char* name;
    std::string text;
    // Counted in bytes, not in characters.
    size_t limit;
    std::string expected;
};

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, CutsOnCharacterBoundaries) {
    EXPECT_EQ(SystemTray::CutUtf8(GetParam().text, GetParam().limit), GetParam().expected);
}

// The "Across" rows end short of the limit: 126 + 2 bytes make 128, over 127, so 126 remain; 61 +
// 3 make 64, over 63, so 61 remain; 253 + 4 make 257, over 255, so 253 remain. "TwoByteFits"
// reaches exactly 125 + 2 = 127 and keeps its last character. The next test expects the same three
// limits for tooltip, title and balloon text.
INSTANTIATE_TEST_SUITE_P(
    Table, CutTest,
    ::testing::Values(CutCase{"ShortAscii", "Server", 127, "Server"},
                      CutCase{"LongAscii", std::string(300, 'a'), 127, std::string(127, 'a')},
                      // "é" is two bytes: the one that would be split is left out whole.
                      CutCase{"TwoByteAcross", std::string(126, 'a') + "\xC3\xA9", 127, std::string(126, 'a')},
                      CutCase{"TwoByteFits", std::string(125, 'a') + "\xC3\xA9", 127,
                              std::string(125, 'a') + "\xC3\xA9"},
                      CutCase{"ThreeByteAcross", std::string(61, 'b') + "\xE2\x82\xAC", 63, std::string(61, 'b')},
                      CutCase{"FourByteAcross", std::string(253, 'c') + "\xF0\x9F\x8E\xB5", 255,
                              std::string(253, 'c')}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(SystemTrayTest, CreateAndBalloonCutTheirTexts) {
    RecordingShell shell;
    SystemTray tray(shell);
    // Every text is longer than its limit: 200 over 127 for the tooltip, 300 over 255 for the
    // balloon and 100 over 63 for its title. The balloon text comes before the title in the
    // arguments, here and in ShowBalloon.
    ASSERT_TRUE(tray.Create(std::string(200, 't'), "icon", TrayController::Menu(), false, std::string(300, 'b'),
                            std::string(100, 'h'), 10));
    // The first balloon travels inside the add itself; no separate change is sent for it.
    ASSERT_EQ(shell.calls.front(), "add");
    EXPECT_EQ(shell.last.tooltip.size(), 127u);
    EXPECT_EQ(shell.last.balloonText.size(), 255u);
    EXPECT_EQ(shell.last.balloonTitle.size(), 63u);
    EXPECT_TRUE(tray.ShowBalloon(std::string(400, 'x'), std::string(70, 'y'), 10));
    // Only changes with balloon text land in this list, so the one from Create, which came with
    // the add, is not counted.
    ASSERT_EQ(shell.balloons.size(), 1u);
    EXPECT_EQ(shell.balloons[0].balloonText.size(), 255u);
    EXPECT_EQ(shell.balloons[0].balloonTitle.size(), 63u);
    // The balloon is shown once, not again with the next change.
    EXPECT_TRUE(tray.SetTooltip("New"));
    EXPECT_EQ(shell.calls.back(), "modify");
    EXPECT_TRUE(shell.last.balloonText.empty());
}

TEST(SystemTrayTest, WithoutANotificationAreaNothingHappens) {
    RecordingShell shell;
    shell.available = false;
    SystemTray tray(shell);
    EXPECT_FALSE(tray.Create("tip", "icon", TrayController::Menu(), false));
    EXPECT_FALSE(tray.IsEnabled());
    EXPECT_FALSE(tray.ShowBalloon("text", "", 10));
    EXPECT_FALSE(tray.SetIcon("other"));
    // Returning false is not enough: no add, change or delete may reach a shell that has no
    // notification area.
    EXPECT_TRUE(shell.calls.empty());
}

// ------------------------------------------------------------------ re-adding

struct ReAddStep {
    std::string action;  // "create", "create-fail", "host-restart", "fail-adds", "allow-adds", "delete", "add", "hide"
    // This and the next two are the states expected after the action, as IsHidden, IsRemoved and
    // NeedsReAdd report them.
    bool hidden;
    bool removed;
    bool reAdd;
    // A running total over the whole case, failed attempts included.
    int adds;  // shell adds so far
};

struct ReAddCase {
    const char* name;
    std::vector<ReAddStep> steps;
};

class ReAddTest : public ::testing::TestWithParam<ReAddCase> {};

// All steps of a case act on one tray, so each row starts from the state the row before it left.
// The flags and the number of adds are checked after every step, also after those that only change
// the shell.
TEST_P(ReAddTest, FlagsFollowTheRule) {
    RecordingShell shell;
    SystemTray tray(shell);
    int step = 0;
    for (const ReAddStep& s : GetParam().steps) {
        if (s.action == "create") {
            tray.Create("tip", "icon", TrayController::Menu(), false);
        } else if (s.action == "create-fail") {
            // The shell goes on refusing adds after this step, until an "allow-adds" step.
            shell.failAdds = true;
            tray.Create("tip", "icon", TrayController::Menu(), false);
        } else if (s.action == "host-restart") {
            // Stands for the return of the notification host. Whether it leads to an add depends
            // on the state the earlier steps left.
            tray.ReAddIcon();
        } else if (s.action == "fail-adds") {
            shell.failAdds = true;
        } else if (s.action == "allow-adds") {
            shell.failAdds = false;
        } else if (s.action == "delete") {
            tray.DeleteIcon();
        } else if (s.action == "add") {
            tray.AddIcon();
        } else if (s.action == "hide") {
            tray.HideIcon();
        }
        // Counted anew from the full call log at each step, which makes it comparable with the
        // running total in the table.
        int adds = 0;
        for (const std::string& call : shell.calls) adds += call == "add" ? 1 : 0;
        EXPECT_EQ(tray.IsHidden(), s.hidden) << "step " << step << " " << s.action;
        EXPECT_EQ(tray.IsRemoved(), s.removed) << "step " << step << " " << s.action;
        EXPECT_EQ(tray.NeedsReAdd(), s.reAdd) << "step " << step << " " << s.action;
        EXPECT_EQ(adds, s.adds) << "step " << step << " " << s.action;
        ++step;
    }
}

// In the second case the failed create is add 1 and sets all three flags. The host's return makes
// add 2, which succeeds, but the re-add flag stays, so the next return makes add 3. Deleting
// clears the flag, and the last return adds nothing. In "FailedReAddStops" a second failure clears
// the flag, so allowing adds later changes nothing. "HiddenOnRequestStaysAway" keeps the flag set,
// yet the icon is not added: it is hidden without being removed, unlike one whose add failed.
INSTANTIATE_TEST_SUITE_P(
    Table, ReAddTest,
    ::testing::Values(
        ReAddCase{"AddedIconIsNotReAdded",
                  {{"create", false, false, false, 1}, {"host-restart", false, false, false, 1}}},
        ReAddCase{"FailedAddIsRetriedWhenTheHostReturns",
                  {{"create-fail", true, true, true, 1},
                   {"allow-adds", true, true, true, 1},
                   {"host-restart", false, false, true, 2},
                   // A re-added icon is added again at the next return of the host.
                   {"host-restart", false, false, true, 3},
                   {"delete", true, true, false, 3},
                   {"host-restart", true, true, false, 3}}},
        ReAddCase{"FailedReAddStops",
                  {{"create-fail", true, true, true, 1},
                   {"host-restart", true, true, false, 2},
                   {"allow-adds", true, true, false, 2},
                   {"host-restart", true, true, false, 2}}},
        ReAddCase{"FailedAddIconSetsTheFlag",
                  {{"create", false, false, false, 1},
                   {"fail-adds", false, false, false, 1},
                   {"add", true, true, true, 2},
                   {"allow-adds", true, true, true, 2},
                   {"host-restart", false, false, true, 3}}},
        ReAddCase{"HiddenOnRequestStaysAway",
                  {{"create-fail", true, true, true, 1},
                   {"allow-adds", true, true, true, 1},
                   {"host-restart", false, false, true, 2},
                   {"hide", true, false, true, 2},
                   {"host-restart", true, false, true, 2}}}),
    [](const ::testing::TestParamInfo<ReAddCase>& info) { return std::string(info.param.name); });

TEST(SystemTrayTest, RecreatedIconIsShown) {
    RecordingShell shell;
    SystemTray tray(shell);
    ASSERT_TRUE(tray.Create("tip", "icon", TrayController::Menu(), false));
    EXPECT_TRUE(tray.RecreateIcon());
    EXPECT_TRUE(tray.ShowIcon());
    EXPECT_FALSE(tray.IsHidden());
    // Recreating is a delete followed by an add. ShowIcon leaves no further call, as the icon is
    // already shown by then.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"add", "delete", "add"}));
}

// ------------------------------------------------------------------ default item

struct DefaultCase {
    const char* name;
    // A position counted from 0 or a command id, depending on byPosition.
    int item;
    bool byPosition;
    int command;
};

class DefaultItemTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultItemTest, ActivationRunsTheDefaultCommand) {
    RecordingShell shell;
    SystemTray tray(shell);
    ASSERT_TRUE(tray.Create("tip", "icon", TrayController::Menu(), false));
    EXPECT_EQ(tray.DefaultCommand(), TrayController::kStart);  // position 0 at first
    // Accepted also for a position outside the menu; that shows only in the command, which is then
    // 0.
    EXPECT_TRUE(tray.SetDefaultMenuItem(GetParam().item, GetParam().byPosition));
    EXPECT_EQ(tray.DefaultCommand(), GetParam().command);
}

// Positions 0 and 1 lead to the commands 110 and 111 of the controller's menu, and position 3
// gives 0. By id nothing is looked up by place: 105 comes back as 105.
INSTANTIATE_TEST_SUITE_P(Table, DefaultItemTest,
                         ::testing::Values(DefaultCase{"FirstPosition", 0, true, 110},
                                           DefaultCase{"SecondPosition", 1, true, 111},
                                           DefaultCase{"PositionOutside", 3, true, 0},
                                           DefaultCase{"ById", 105, false, 105}),
                         [](const ::testing::TestParamInfo<DefaultCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------------ animation

TEST(SystemTrayTest, AnimationStepsWrapsAndRestoresTheIconAfterItsDuration) {
    RecordingShell shell;
    int64_t now = 1000;
    // The tray reads its time from `now`, captured by reference, so the test moves the clock by
    // hand and never waits.
    SystemTray tray(shell, [&] { return now; });
    ASSERT_TRUE(tray.Create("tip", "still", TrayController::Menu(), false));
    EXPECT_FALSE(tray.StartAnimation(100, 2));  // no icons yet
    EXPECT_FALSE(tray.SetAnimationIcons({}));
    ASSERT_TRUE(tray.SetAnimationIcons({"a", "b", "c"}));
    // The two numbers are measured differently: 100 is passed to the shell's timer, while 2 is
    // compared with the clock given to the constructor.
    ASSERT_TRUE(tray.StartAnimation(100, 2));
    EXPECT_EQ(shell.timerInterval, 100);
    std::vector<std::string> shown;
    // The clock stands still during these four ticks, so the duration cannot end the animation.
    // The first tick already moves on to "b", and after "c" the list starts again at "a".
    for (int i = 0; i < 4; ++i) {
        shell.tick();
        shown.push_back(tray.Record().icon);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"b", "c", "a", "b"}));
    // Started at 1000, the animation still runs at 1002, where 2 has passed, and ends at 1003,
    // where 3 is more than 2. The end is noticed by a tick, not by the clock alone, so each change
    // of `now` needs one.
    now += 2;  // not more than the duration yet
    shell.tick();
    EXPECT_TRUE(tray.IsAnimating());
    now += 1;
    shell.tick();
    EXPECT_FALSE(tray.IsAnimating());
    EXPECT_EQ(tray.Record().icon, "still");
    EXPECT_EQ(shell.timerInterval, 0);

    // Without a duration it runs until stopped.
    ASSERT_TRUE(tray.StartAnimation(50, 0));
    now += 1000;
    shell.tick();
    EXPECT_TRUE(tray.IsAnimating());
    EXPECT_TRUE(tray.StopAnimation());
    EXPECT_EQ(tray.Record().icon, "still");
}

// ------------------------------------------------------------------ control socket

// A control socket's path in a folder of the test's own.
class ControlSocketTest : public ::testing::Test {
protected:
    // Opens `socket` at the path.
    ::testing::AssertionResult Open(ControlSocket& socket) {
        std::string error;
        // Handing the error text to the assertion makes it appear in the output of a failed
        // ASSERT_TRUE(Open(...)).
        if (socket.Open(path, error)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << error;
    }
    // Connects a client (its end in `client`) and waits until `socket`
    // takes the connection.
    ::testing::AssertionResult ConnectTaken(ControlSocket& socket, int& client) {
        // The kernel completes the connection while it still waits in the listening queue, so one
        // thread can connect first and accept afterwards.
        client = test::ConnectToUnixSocket(path);
        // The long limit matters only for a failure; normally the wait ends as soon as Accept
        // returns true.
        if (test::WaitUntil([&] { return socket.Accept(); }, std::chrono::seconds(60)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the socket took no connection";
    }

    // Declared before `path`, which is built from it.
    test::TempDir dir;
    // The "control" folder does not exist yet: opening the socket creates it, and the first test
    // checks the mode it gets.
    const std::string path = dir.Join("control/socket");
};

TEST_F(ControlSocketTest, PrivateSocketRefusesOtherUsers) {
    uid_t fakeUid = ::getuid() + 1;
    // Replaces the lookup of the peer's user. It reads fakeUid by reference, so the same socket
    // can first see a stranger and later the test's own user.
    ControlSocket socket([&](int, uid_t& uid) {
        uid = fakeUid;
        return true;
    });
    ASSERT_TRUE(Open(socket));
    struct stat status {};
    ASSERT_EQ(::stat(dir.Join("control").c_str(), &status), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    auto connect = [&] {
        const int fd = test::ConnectToUnixSocket(path);
        // EXPECT, because a fatal ASSERT returns without a value and cannot be used in a lambda
        // that returns one.
        EXPECT_GE(fd, 0);
        return fd;
    };
    test::LogCapture log;
    int client = connect();
    // Accept does not return true for a refused client, so the log message ends the wait. Accept
    // stands first because it is the call that does the refusing.
    ASSERT_TRUE(test::WaitUntil([&] { return socket.Accept() || log.Contains("Refused"); },
                                std::chrono::milliseconds(2000)));
    EXPECT_TRUE(socket.ClientFds().empty());
    char byte;
    // A read of 0 bytes is the end of the stream: the other side has closed the connection.
    EXPECT_EQ(::read(client, &byte, 1), 0);  // closed by the tray
    ::close(client);

    fakeUid = ::getuid();
    client = connect();
    ASSERT_TRUE(test::WaitUntil([&] { return socket.Accept(); }, std::chrono::seconds(60)));
    ASSERT_EQ(socket.ClientFds().size(), 1u);
    // Two lines in one write, one ending in CR LF and one in LF: they must arrive as two separate
    // lines without their endings.
    const std::string lines = "menu 110\r\nactivate\n";
    ASSERT_EQ(::write(client, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    std::vector<std::string> got;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            // Called again until both lines are there, since a single read need not bring them
            // together.
            socket.Read(socket.ClientFds()[0], [&](const std::string& line) { got.push_back(line); });
            return got.size() == 2;
        },
        std::chrono::milliseconds(2000)));
    EXPECT_EQ(got, (std::vector<std::string>{"menu 110", "activate"}));
    ::close(client);
}

TEST_F(ControlSocketTest, ALiveSocketIsNeverTakenOver) {
    ControlSocket first;
    ASSERT_TRUE(Open(first));

    ControlSocket second;
    std::string error;
    EXPECT_FALSE(second.Open(path, error));
    EXPECT_NE(error.find("another tray"), std::string::npos) << error;
    // The first one is still reachable through the very same socket.
    const int client = test::ConnectToUnixSocket(path);
    ASSERT_GE(client, 0);
    // Taking a new client shows that the failed attempt neither removed nor replaced the socket
    // file of the first.
    EXPECT_TRUE(test::WaitUntil([&] { return first.Accept(); }, std::chrono::seconds(60)));
    ::close(client);

    // A socket nobody serves any more is a leftover: it is replaced.
    first.Close();
    // Bound but never listening, then closed: the file stays behind while connections to it are
    // refused, as after a tray that died. The bind would fail on an existing file, so it also
    // shows that Close removed the first socket's own.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    EXPECT_TRUE(second.Open(path, error)) << error;
}

// A client that writes a megabyte of lines in one go: the tray handles a
// burst, then drops the client without reading the rest, and another client
// is served meanwhile.
TEST_F(ControlSocketTest, AFloodingClientIsDropped) {
    ControlSocket socket;
    ASSERT_TRUE(Open(socket));
    int flooder = -1;
    ASSERT_TRUE(ConnectTaken(socket, flooder));
    // The tray's end of the connection, not the client's. It is taken now, while the flooder is
    // the only client and the first entry must be its own.
    const int flooderFd = socket.ClientFds().at(0);
    int other = -1;
    ASSERT_TRUE(ConnectTaken(socket, other));
    int otherFd = -1;
    for (int fd : socket.ClientFds()) {
        if (fd != flooderFd) otherFd = fd;
    }

    // Each line has 8 bytes, so the megabyte holds 1048576 / 8 = 131072 lines.
    std::string megabyte;
    while (megabyte.size() < 1024 * 1024) megabyte += "menu -1\n";
    // The writer needs its own thread: send blocks once the socket's buffer is full, and the test
    // has to read meanwhile.
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < megabyte.size()) {
            // Without MSG_NOSIGNAL, sending to the closed connection would raise SIGPIPE and end
            // the test program.
            const ssize_t count = ::send(flooder, megabyte.data() + sent, megabyte.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) break;  // dropped
            sent += static_cast<size_t>(count);
        }
    });
    test::LogCapture log;
    size_t handled = 0;
    bool dropped = false;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            // Read returns false once the client has been dropped, and that is what ends the wait.
            dropped = !socket.Read(flooderFd, [&](const std::string& line) {
                EXPECT_EQ(line, "menu -1");
                ++handled;
            });
            return dropped;
        },
        std::chrono::milliseconds(60000)));
    // The drop closes the connection, so a blocked or later send fails and the thread comes to its
    // end.
    writer.join();
    EXPECT_TRUE(log.Contains("faster than they are served"));
    // At least the permitted burst was handled, and fewer than the 131072 lines sent, so the drop
    // came before the end.
    EXPECT_GE(handled, static_cast<size_t>(ControlSocket::kLineBurst));
    EXPECT_LT(handled, megabyte.size() / 8);
    EXPECT_EQ(socket.ClientFds(), std::vector<int>{otherFd});

    // The other client is still served, and only it gets its answer.
    ASSERT_EQ(::write(other, "hello\n", 6), 6);
    std::vector<std::string> got;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            socket.Read(otherFd, [&](const std::string& line) {
                got.push_back(line);
                // Reply names no client: called from within Read's callback, it answers the one
                // whose line is being handled.
                socket.Reply("answer to " + line);
            });
            return !got.empty();
        },
        std::chrono::milliseconds(5000)));
    // Zero-filled, and received with one byte less than its size, so the text is always terminated
    // for the comparison.
    char reply[64] = {};
    ASSERT_GT(::recv(other, reply, sizeof(reply) - 1, 0), 0);
    EXPECT_STREQ(reply, "answer to hello\n");
    ::close(flooder);
    ::close(other);
}

TEST_F(ControlSocketTest, AnOverlongLineDropsItsClient) {
    ControlSocket socket;
    ASSERT_TRUE(Open(socket));
    int client = -1;
    ASSERT_TRUE(ConnectTaken(socket, client));
    // Ten bytes over the limit and no line end: the client must be dropped on length alone,
    // without waiting for the line to be complete.
    const std::string line(ControlSocket::kMaxLineBytes + 10, 'x');
    ASSERT_EQ(::write(client, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    const int fd = socket.ClientFds().at(0);
    EXPECT_TRUE(test::WaitUntil([&] { return !socket.Read(fd, [](const std::string&) {}); },
                                std::chrono::milliseconds(5000)));
    EXPECT_TRUE(socket.ClientFds().empty());
    ::close(client);
}

// Clients that have spoken keep their places: a newcomer beyond the limit is
// refused.
TEST_F(ControlSocketTest, ClientsAreLimitedInNumber) {
    ControlSocket socket;
    ASSERT_TRUE(Open(socket));
    std::vector<int> clients;
    for (size_t i = 0; i < ControlSocket::kMaxClients; ++i) {
        int client = -1;
        ASSERT_TRUE(ConnectTaken(socket, client));
        clients.push_back(client);
        // Writing is not yet speaking: the line counts once the socket has read it, which the next
        // loop sees to.
        ASSERT_EQ(::write(client, "hello\n", 6), 6);
    }
    for (int fd : socket.ClientFds()) {
        // Starts anew for each descriptor, so every single client has to be heard before the
        // newcomer arrives.
        bool spoke = false;
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                socket.Read(fd, [&](const std::string&) { spoke = true; });
                return spoke;
            },
            std::chrono::milliseconds(5000)));
    }
    clients.push_back(test::ConnectToUnixSocket(path));
    test::LogCapture log;
    // The newcomer's connection succeeds in the kernel, so the refusal shows only here, when the
    // socket takes it and turns it away.
    ASSERT_TRUE(test::WaitUntil([&] { return socket.Accept() || log.Contains("clients already"); },
                                std::chrono::milliseconds(5000)));
    EXPECT_EQ(socket.ClientFds().size(), ControlSocket::kMaxClients);
    char byte;
    EXPECT_EQ(::read(clients.back(), &byte, 1), 0);  // closed by the tray
    for (int fd : clients) ::close(fd);
}

// A full table of connections that never said anything: a newcomer takes the
// place of the oldest of them and is served.
TEST_F(ControlSocketTest, SilentClientsGiveWayToANewcomer) {
    ControlSocket socket;
    ASSERT_TRUE(Open(socket));
    std::vector<int> idle;
    for (size_t i = 0; i < ControlSocket::kMaxClients; ++i) {
        int client = -1;
        ASSERT_TRUE(ConnectTaken(socket, client));
        idle.push_back(client);
    }
    const std::vector<int> before = socket.ClientFds();
    int newcomer = -1;
    ASSERT_TRUE(ConnectTaken(socket, newcomer));
    // The number stays at the limit: one client left for the one that came.
    EXPECT_EQ(socket.ClientFds().size(), ControlSocket::kMaxClients);
    char byte;
    // The clients were taken one by one in the order they connected, so the first in the list is
    // the oldest.
    EXPECT_EQ(::read(idle.front(), &byte, 1), 0) << "the oldest silent client is closed";

    ASSERT_EQ(::write(newcomer, "menu 111\n", 9), 9);
    std::vector<std::string> got;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            // Which descriptor the newcomer got is not known here, so all are read; the silent
            // ones deliver no line.
            for (int fd : socket.ClientFds()) {
                socket.Read(fd, [&](const std::string& line) {
                    got.push_back(line);
                    socket.Reply("answer");
                });
            }
            return !got.empty();
        },
        std::chrono::milliseconds(5000)));
    EXPECT_EQ(got, std::vector<std::string>{"menu 111"});
    char reply[16] = {};
    ASSERT_GT(::recv(newcomer, reply, sizeof(reply) - 1, 0), 0);
    EXPECT_STREQ(reply, "answer\n");
    ::close(newcomer);
    for (int fd : idle) ::close(fd);
}

// Past the silence limit (none here) a client that sent nothing is dropped; one
// that spoke stays, also once it falls silent, and so does one whose line has
// arrived but is not read yet.
TEST_F(ControlSocketTest, SilentClientsAreDroppedPastTheLimit) {
    {
        // The inner block ends this socket's life before the next one opens the same path, which
        // would be refused while another is being served.
        ControlSocket patient;
        ASSERT_TRUE(Open(patient));
        // A negative time means that no client is waiting to be dropped, 0 that one is due now,
        // and a positive value how long remains.
        EXPECT_LT(patient.UntilSilentDue().count(), 0) << "nobody to drop";
        int client = -1;
        ASSERT_TRUE(ConnectTaken(patient, client));
        const auto due = patient.UntilSilentDue();
        EXPECT_GT(due.count(), 0);
        EXPECT_LE(due, ControlSocket::kSilentLimit + std::chrono::milliseconds(1));
        ::close(client);
    }
    // With a limit of 0 a client that has not spoken is due as soon as it is taken, so the test
    // needs no waiting.
    ControlSocket socket(nullptr, std::chrono::milliseconds(0));
    ASSERT_TRUE(Open(socket));
    // The descriptor of the client taken last.
    auto taken = [&](const std::vector<int>& before) {
        for (int fd : socket.ClientFds()) {
            // The one descriptor missing from the earlier list belongs to the new client.
            if (std::find(before.begin(), before.end(), fd) == before.end()) return fd;
        }
        return -1;
    };
    int speaker = -1;
    ASSERT_TRUE(ConnectTaken(socket, speaker));
    const int speakerFd = socket.ClientFds().at(0);
    ASSERT_EQ(::write(speaker, "hello\n", 6), 6);
    bool spoke = false;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            // Reading the line is what marks this client as one that has spoken.
            socket.Read(speakerFd, [&](const std::string&) { spoke = true; });
            return spoke;
        },
        std::chrono::milliseconds(5000)));
    int silent = -1;
    ASSERT_TRUE(ConnectTaken(socket, silent));
    int late = -1;
    // Noted after the silent client was taken and before the late one, so the only difference
    // afterwards is the late one.
    std::vector<int> before = socket.ClientFds();
    ASSERT_TRUE(ConnectTaken(socket, late));
    const int lateFd = taken(before);
    // Left unread on purpose: when DropSilent runs, this line is still waiting in the socket.
    ASSERT_EQ(::write(late, "hello\n", 6), 6);
    ASSERT_EQ(socket.ClientFds().size(), 3u);
    EXPECT_EQ(socket.UntilSilentDue().count(), 0);

    test::LogCapture log;
    socket.DropSilent();
    // The order of the numbers depends on which descriptors were free, so the expected pair is put
    // in ascending order.
    EXPECT_EQ(socket.ClientFds(), (std::vector<int>{std::min(speakerFd, lateFd), std::max(speakerFd, lateFd)}));
    EXPECT_TRUE(log.Contains("it sent nothing"));
    char byte;
    EXPECT_EQ(::read(silent, &byte, 1), 0);  // closed by the tray
    spoke = false;
    // One call is enough, as the line was written long before; it must still be delivered after
    // the drop.
    EXPECT_TRUE(socket.Read(lateFd, [&](const std::string&) { spoke = true; }));
    EXPECT_TRUE(spoke);
    // Both remaining clients have spoken, so nobody is due any more.
    EXPECT_LT(socket.UntilSilentDue().count(), 0);
    ::close(late);
    ::close(silent);
    ::close(speaker);
}

// Out of descriptors, the waiting connection cannot be taken: the socket
// rests instead of being tried again at once, and the connection is taken
// once descriptors are free again.
TEST_F(ControlSocketTest, OutOfDescriptorsTheListeningSocketRests) {
    ControlSocket socket;
    ASSERT_TRUE(Open(socket));
    // Connected while descriptors are still free, since the client's end needs one too. The
    // connection then waits in the listening queue.
    const int client = test::ConnectToUnixSocket(path);
    ASSERT_GE(client, 0);

    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    std::vector<int> filler;
    rlimit low = original;
    // Only the soft limit is lowered, so that the loop below ends after few files. The hard limit
    // stays, which lets the original be restored without privileges.
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        filler.push_back(fd);
    }
    test::LogCapture log;
    // No pause is set until an attempt has failed. EXPECT is used up to the restoring of the
    // limit: a fatal check would return and leave the lowered limit to later tests.
    EXPECT_EQ(socket.AcceptPause().count(), 0);
    EXPECT_FALSE(socket.Accept());
    // Read at once, because the pause runs down while the files are being closed.
    const auto pause = socket.AcceptPause();
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

    EXPECT_TRUE(log.Contains("Cannot take a control connection"));
    EXPECT_GT(pause.count(), 0);
    EXPECT_LE(pause, ControlSocket::kAcceptPause + std::chrono::milliseconds(1));
    // While it rests, the socket is not tried at all.
    if (socket.AcceptPause().count() > 0) EXPECT_FALSE(socket.Accept());
    // The client does not connect again: its first connection stayed in the queue through the
    // pause.
    EXPECT_TRUE(test::WaitUntil([&] { return socket.Accept(); }, std::chrono::milliseconds(10000)));
    ::close(client);
}

struct RequestCase {
    const char* name;
    const char* line;
    TrayController::Request::Kind kind;
    // The id that follows "menu"; 0 for the other kinds and for refused lines.
    int command;
};

class RequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestTest, TakesTheWholeLine) {
    const TrayController::Request request = TrayController::ParseRequest(GetParam().line);
    EXPECT_EQ(request.kind, GetParam().kind);
    EXPECT_EQ(request.command, GetParam().command);
}

using Kind = TrayController::Request::Kind;
// Exactly one blank and a plain decimal number may follow "menu", with a minus as the only sign.
// "menu 110.9" and "menu 110 extra" are refused as a whole, not read as 110. The ten digits of
// 1234567890 are refused although the value would fit a 32-bit int. Case and surrounding blanks
// count as well.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestTest,
    ::testing::Values(RequestCase{"Start", "menu 110", Kind::kMenu, 110},
                      RequestCase{"Negative", "menu -1", Kind::kMenu, -1},
                      RequestCase{"Activate", "activate", Kind::kActivate, 0},
                      RequestCase{"HostRestart", "host-restart", Kind::kHostRestart, 0},
                      RequestCase{"Fraction", "menu 110.9", Kind::kUnknown, 0},
                      RequestCase{"Plus", "menu +110", Kind::kUnknown, 0},
                      RequestCase{"TrailingWord", "menu 110 extra", Kind::kUnknown, 0},
                      RequestCase{"TrailingBlank", "menu 110 ", Kind::kUnknown, 0},
                      RequestCase{"TwoBlanks", "menu  110", Kind::kUnknown, 0},
                      RequestCase{"NoId", "menu ", Kind::kUnknown, 0},
                      RequestCase{"OnlyMinus", "menu -", Kind::kUnknown, 0},
                      RequestCase{"TooLong", "menu 1234567890", Kind::kUnknown, 0},
                      RequestCase{"Hex", "menu 0x6e", Kind::kUnknown, 0},
                      RequestCase{"ActivateWithMore", "activate now", Kind::kUnknown, 0},
                      RequestCase{"LeadingBlank", " activate", Kind::kUnknown, 0},
                      RequestCase{"UpperCase", "MENU 110", Kind::kUnknown, 0},
                      RequestCase{"Empty", "", Kind::kUnknown, 0}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(ControlSocketTest, RefusesAFolderOthersCanEnter) {
    // mkdtemp made the folder with mode 0700, so the chmod is what others could enter by. The
    // socket goes directly into this folder, not into one that Open would create.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ControlSocket socket;
    std::string error;
    // An existing folder with a wider mode is an error, and the message names the mode that is
    // needed.
    EXPECT_FALSE(socket.Open(dir.Join("socket"), error));
    EXPECT_NE(error.find("0700"), std::string::npos);
}

// ------------------------------------------------------------------ /proc/locks

struct LocksCase {
    const char* name;
    const char* line;
    // Whether the line names a process that holds a lock; when false, the fields below are not
    // compared.
    bool holds;
    pid_t pid;
    unsigned major;
    unsigned minor;
    unsigned long long inode;
};

class LocksLineTest : public ::testing::TestWithParam<LocksCase> {};

TEST_P(LocksLineTest, Parses) {
    const LocksCase& c = GetParam();
    LockHolderLine holder;
    ASSERT_EQ(ProcessList::ParseLocksLine(c.line, holder), c.holds);
    // For a refused line only the return value counts; what `holder` then contains is left open.
    if (!c.holds) return;
    EXPECT_EQ(holder.pid, c.pid);
    EXPECT_EQ(holder.major, c.major);
    EXPECT_EQ(holder.minor, c.minor);
    EXPECT_EQ(holder.inode, c.inode);
}

// The device numbers are hexadecimal and the inode is decimal: "00:2a:5678" is major 0, minor 0x2a
// = 42 and inode 5678, and "fd" is 0xfd = 253. A lock on an open file description has -1 in place
// of a process id, so there is no holder to name. The arrow marks a process that waits for the
// lock, not one that has it. "zz" is no hexadecimal number, so that line is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, LocksLineTest,
    ::testing::Values(LocksCase{"Flock", "1: FLOCK  ADVISORY  WRITE 1234 00:2a:5678 0 EOF", true, 1234, 0, 0x2a, 5678},
                      LocksCase{"Posix", "12: POSIX  ADVISORY  WRITE 99 fd:01:131073 0 EOF", true, 99, 0xfd, 1, 131073},
                      LocksCase{"OpenFileDescription", "3: OFDLCK ADVISORY  READ  -1 08:02:77 0 EOF", false, 0, 0, 0,
                                0},
                      LocksCase{"Waiter", "1: -> FLOCK  ADVISORY  WRITE 4321 00:2a:5678 0 EOF", false, 0, 0, 0, 0},
                      LocksCase{"SecondHolderOfAFile", "2: FLOCK  ADVISORY  READ 77 00:2a:5678 0 EOF", true, 77, 0,
                                0x2a, 5678},
                      LocksCase{"BadDevice", "1: FLOCK  ADVISORY  WRITE 1234 zz:2a:5678 0 EOF", false, 0, 0, 0, 0},
                      LocksCase{"Empty", "", false, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<LocksCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZORVA
