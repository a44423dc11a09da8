/*
 * Checks the platform layer: where user data goes, what kind of drive a path lies on, the
 * single-instance lock and the lookup of a socket peer's user id. The cases work on real folders,
 * processes and loopback sockets, so they need Linux mounts such as /proc and /dev/shm and the
 * flock command. Environment variables are swapped through scoped objects, and their nesting
 * decides which value a lookup sees.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/InstanceLock.h"
#include "platform/LocationType.h"
#include "platform/SocketPeer.h"
#include "platform/UserDirs.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using ZORVA::test::RunCommand;
using ZORVA::test::ScopedEnv;
using ZORVA::test::TempDir;

namespace {

// Uses lstat, so a symbolic link reports itself, not its target. A missing path gives 0, which
// fails S_ISDIR but would pass a test for absent permission bits.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Exit code of `flock --nonblock <file> true`: 0 when another process could
// take the lock now, 1 when someone holds it.
int OtherProcessTryLock(const std::string& file) {
    // The flock command drops the lock as soon as true exits, so a successful probe leaves the
    // file free for the next TryLock.
    return RunCommand({"flock", "--nonblock", "--conflict-exit-code", "1", file, "true"})
        .exitCode;
}

}  // namespace

TEST(UserDirsTest, DataHomeFollowsAppDataThenXdgThenHome) {
    TempDir dir;
    {
        ScopedEnv appData("APPDATA", dir.Path() + "/");
        EXPECT_EQ(UserDirs::DataHome(), dir.Path());
    }
    ScopedEnv noAppData("APPDATA", "");
    {
        ScopedEnv xdg("XDG_DATA_HOME", dir.Join("xdg/data"));
        EXPECT_EQ(UserDirs::DataHome(), dir.Join("xdg/data"));
        // The mask also covers the setuid, setgid and sticky bits, so 0700 must match exactly.
        // Neither xdg nor data existed before the call.
        EXPECT_EQ(ModeOf(dir.Join("xdg/data")) & 07777, 0700u) << "created private";
    }
    ScopedEnv home("HOME", dir.Join("home"));
    // An empty or relative XDG_DATA_HOME is passed over in favour of HOME.
    for (const char* xdgValue : {"", "relative/ignored"}) {
        ScopedEnv xdg("XDG_DATA_HOME", xdgValue);
        EXPECT_EQ(UserDirs::DataHome(), dir.Join("home/.local/share")) << xdgValue;
    }
    EXPECT_TRUE(S_ISDIR(ModeOf(dir.Join("home/.local/share"))));
    EXPECT_EQ(UserDirs::HomeDir(), dir.Join("home"));
}

TEST(LocationTypeTest, FileSystemTypesMapToKinds) {
    const struct {
        const char* type;
        int kind;
    } cases[] = {
        {"ext4", LocationType::kFixed},       {"xfs", LocationType::kFixed},
        {"btrfs", LocationType::kFixed},      {"overlay", LocationType::kFixed},
        {"nfs4", LocationType::kNetwork},     {"cifs", LocationType::kNetwork},
        {"smb3", LocationType::kNetwork},     {"fuse.sshfs", LocationType::kNetwork},
        {"9p", LocationType::kNetwork},       {"iso9660", LocationType::kOptical},
        {"udf", LocationType::kOptical},      {"tmpfs", LocationType::kRamDisk},
        {"proc", LocationType::kUnknown},     {"sysfs", LocationType::kUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocationType::OfFileSystemType(c.type), c.kind) << c.type;
    }
}

TEST(LocationTypeTest, LocalPaths) {
    EXPECT_EQ(LocationType::OfLocalPath("/"), LocationType::kFixed);
    EXPECT_EQ(LocationType::OfLocalPath("/proc/self"), LocationType::kUnknown);
    EXPECT_EQ(LocationType::OfLocalPath("/dev/shm"), LocationType::kRamDisk);
    // A missing folder is unknown; it does not take the kind of its nearest existing parent, which
    // here would be fixed.
    EXPECT_EQ(LocationType::OfLocalPath("/zorva-no-such-folder/x"), LocationType::kUnknown);
    EXPECT_EQ(LocationType::OfLocalPath("relative"), LocationType::kUnknown);
}

class InstanceLockTest : public ::testing::Test {
protected:
    // Declared before env_, which reads its path, and destroyed after it.
    TempDir runtime_{"zorva-run"};
    ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path()};
    const std::string name_ = "2cb36360-77a4-11df-93f2-0800200c9a66";
};

TEST_F(InstanceLockTest, OneHolderAtATime) {
    InstanceLock first(name_);
    EXPECT_EQ(first.Path(), runtime_.Join(name_ + ".lock"));
    ASSERT_TRUE(first.TryLock());
    EXPECT_TRUE(first.IsLocked());
    EXPECT_TRUE(first.TryLock()) << "taking it again is harmless";
    EXPECT_EQ(ModeOf(first.Path()) & 0777, 0600u);

    // The second object lives in the same process and is still refused. Per-process fcntl record
    // locks would let it in, so they could not stand in for this lock.
    InstanceLock second(name_);
    EXPECT_FALSE(second.TryLock());
    EXPECT_FALSE(second.IsLocked());
    EXPECT_EQ(OtherProcessTryLock(first.Path()), 1);

    first.Unlock();
    EXPECT_FALSE(first.IsLocked());
    EXPECT_EQ(OtherProcessTryLock(first.Path()), 0);
    EXPECT_TRUE(second.TryLock());
}

TEST_F(InstanceLockTest, FreedWhenTheHolderDies) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        InstanceLock lock(name_);
        const char answer = lock.TryLock() ? 'y' : 'n';
        // _exit ends the child without running destructors or the test framework's exit handlers,
        // which belong to the parent.
        if (write(ready[1], &answer, 1) != 1) _exit(2);
        pause();  // holds the lock until killed
        _exit(0);
    }
    // With the parent's copy of the write end closed, read returns 0 instead of blocking if the
    // child dies before answering.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');

    InstanceLock mine(name_);
    EXPECT_FALSE(mine.TryLock());

    kill(child, SIGKILL);
    int status = 0;
    // Reaping the child first makes sure its descriptors are closed; without the wait the retry
    // could run while the lock is still held.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(mine.TryLock()) << "a dead holder leaves no stale lock";
}

TEST_F(InstanceLockTest, NamesMustBeOnePlainComponent) {
    // The empty Path shows that a refused name is not joined to the runtime folder.
    for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
        InstanceLock lock(bad);
        EXPECT_FALSE(lock.TryLock()) << bad;
        EXPECT_EQ(lock.Path(), "") << bad;
    }
}

TEST(InstanceLockRuntimeDirTest, FallsBackToAPrivateFolderInTmp) {
    ScopedEnv noXdg("XDG_RUNTIME_DIR", "");
    const std::string dir = InstanceLock::RuntimeDir();
    EXPECT_EQ(dir, "/tmp/zorva-" + std::to_string(getuid()));
    // This check must stand beside the next one: ModeOf gives 0 for a missing path, and 0 & 077
    // would pass.
    EXPECT_TRUE(S_ISDIR(ModeOf(dir)));
    EXPECT_EQ(ModeOf(dir) & 077, 0u);
}

namespace {

// A connected loopback pair: `client` is the peer, `server` the accepted end.
struct LoopbackPair {
    int listener = -1, client = -1, server = -1;
    int serverPort = 0, clientPort = 0;
    LoopbackPair() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the kernel picks a free one; getsockname then writes it into
        // address, which connect uses below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        serverPort = ntohs(address.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        // The kernel completes the connection through the listen backlog, so connect returns
        // before accept is called and one thread can play both ends.
        server = ::accept(listener, nullptr, nullptr);
        sockaddr_in own{};
        length = sizeof(own);
        ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length);
        clientPort = ntohs(own.sin_port);
    }
    ~LoopbackPair() {
        for (int fd : {server, client, listener})
            if (fd >= 0) ::close(fd);
    }
};

}  // namespace

TEST(SocketPeerTest, FindsTheOwnerOfTheConnectedPeerOnly) {
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    unsigned uid = 12345;
    ASSERT_TRUE(FindSocketPeerUid("127.0.0.1", pair.clientPort, "127.0.0.1", pair.serverPort, uid));
    // Both ends belong to this process, so the peer's owner is the test's own effective user.
    EXPECT_EQ(uid, static_cast<unsigned>(::geteuid()));
    // The same ports the other way round, a port nobody uses and text that is
    // no address name no socket of the peer.
    EXPECT_FALSE(FindSocketPeerUid("127.0.0.1", pair.serverPort, "127.0.0.1", pair.clientPort + 1, uid));
    EXPECT_FALSE(FindSocketPeerUid("127.0.0.1", pair.clientPort, "127.0.0.1", pair.serverPort + 1, uid));
    EXPECT_FALSE(FindSocketPeerUid("no address", pair.clientPort, "127.0.0.1", pair.serverPort, uid));
}
