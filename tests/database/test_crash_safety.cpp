// A process killed in the middle of writing leaves a sound database file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <soci/soci.h>

#include <memory>
#include <string>
#include <vector>

#include "database/MediaDBPlugin.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// The child imports objects and details until it is killed; it reports on the
// pipe once it has written a first batch.
[[noreturn]] void BulkLoad(const std::string& file, int readyFd) {
    MediaDBPlugin plugin(file);
    if (!plugin.Start()) _exit(2);
    for (int i = 0;; ++i) {
        MediaObject object;
        object.class_id = 5;
        object.filepath = "/music/" + std::to_string(i) + ".mp3";
        object.status = MediaStatusImported;
        if (!plugin.InsertObject(object)) _exit(3);
        MediaObjectDetail detail;
        detail.object_id = object.id;
        detail.title = "Track " + std::to_string(i);
        if (!plugin.InsertObjectDetail(detail)) _exit(4);
        std::vector<VirtualObject> entries = {VirtualObject(-1, 4, detail.title, 6, object.id)};
        if (!plugin.AddVirtualObjectList(entries)) _exit(5);
        if (i == 200) {
            char byte = 1;
            if (write(readyFd, &byte, 1) != 1) _exit(6);
        }
    }
}

TEST(CrashSafety, KilledBulkLoadLeavesAnIntactFile) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        BulkLoad(file, fds[1]);
    }
    close(fds[1]);
    char byte = 0;
    ASSERT_EQ(read(fds[0], &byte, 1), 1) << "the child stopped before its first batch";
    close(fds[0]);
    usleep(50 * 1000);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);

    test::CommandResult check = test::RunCommand({"sqlite3", file, "PRAGMA integrity_check"});
    EXPECT_EQ(check.output, "ok\n");
    MediaDBPlugin plugin(file);
    ASSERT_TRUE(plugin.Start());
    EXPECT_GT(plugin.GetNextObjectId(), 200);
    std::vector<VirtualObject> entries;
    ASSERT_TRUE(plugin.SelectVirtualObjectsByParentId(4, entries));
    EXPECT_GE(entries.size(), 200u);
}

// Every connection of both pools writes through the log with NORMAL syncing and waits
// for a lock instead of failing at once.
TEST(CrashSafety, EveryPooledConnectionRunsDurably) {
    test::TempDir dir;
    const std::string file = dir.Join("zorva.db");
    MediaDBPlugin plugin(file);
    ASSERT_TRUE(plugin.Start());
    const struct {
        bool readOnly;
        int size;
    } pools[] = {{false, MediaDBPlugin::kDefaultReadWritePoolSize}, {true, MediaDBPlugin::kReadOnlyPoolSize}};
    for (const auto& pool : pools) {
        // Holding every lease at once reaches each connection of the pool exactly once.
        std::vector<std::unique_ptr<soci::session>> leases;
        for (int i = 0; i < pool.size; ++i) {
            leases.push_back(std::make_unique<soci::session>(*plugin.GetConnectionPool(pool.readOnly)));
            soci::session& sql = *leases.back();
            int synchronous = -1;
            int busyTimeout = -1;
            std::string journal;
            sql << "PRAGMA synchronous", soci::into(synchronous);
            sql << "PRAGMA journal_mode", soci::into(journal);
            sql << "PRAGMA busy_timeout", soci::into(busyTimeout);
            const std::string where = std::string(pool.readOnly ? "read-only" : "read-write") +
                                      " connection " + std::to_string(i);
            EXPECT_EQ(synchronous, 1) << where;
            EXPECT_EQ(journal, "wal") << where;
            EXPECT_EQ(busyTimeout, 60000) << where;
        }
    }
}

}  // namespace
}  // namespace ZORVA
