// The inotify watcher against real folders: what reaches the callback for
// creations, deletions, renames and moves across the tree's edge, folders that
// fill up before their watch exists, renamed folders, a queue overflow, and
// that no callback runs after RemoveWatch or destruction.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/WatchFolder_Linux.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using ZORVA::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The waits return as soon as their condition holds, so only a failing test takes this long.
constexpr auto kPatience = std::chrono::seconds(20);  // generous for the sanitizer builds

// One callback's arguments. `root` is the watched path as it was given to AddWatch, `name` is
// relative to it with "/" between folders, and a rescan signal carries an empty name.
struct Event {
    int id;
    int action;
    std::string root;
    std::string name;
};

// Collects what the watcher reports; tests wait on it with a bounded wait.
class Recorder {
public:
    // Static, so that it can be passed as a plain function pointer; userData brings the recorder
    // back. The recorder must therefore outlive the watcher's last callback.
    static void Callback(int id, int action, std::string root, std::string name, void* userData) {
        static_cast<Recorder*>(userData)->Add({id, action, std::move(root), std::move(name)});
    }

    // Runs on the watcher's thread for every event, outside the recorder's
    // lock; set it before the watcher starts.
    std::function<void(const Event&)> hook;

    // The hook runs before the event is stored. A test that has seen an event can thus rely on its
    // hook having finished, and while a hook blocks, the other methods can still take the lock.
    void Add(Event event) {
        if (hook) {
            hook(event);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Must come before the move below, which takes the name out of `event`.
        seen_[event.action].insert(event.name);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    // `done` runs with mutex_ held, so it must use the vector it is given: calling Events, IndexOf
    // or HasName from it would lock the same mutex twice. Events recorded before the call count
    // too, as the condition is checked before the first wait.
    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& done) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return done(events_); });
    }
    bool WaitFor(int action, const std::string& name) {
        return WaitFor([&](const std::vector<Event>& events) { return IndexIn(events, action, name) >= 0; });
    }
    // Waits until every name has been reported with `action`. Names are
    // checked in order and each only until seen, so long lists stay cheap.
    bool WaitForAll(int action, const std::set<std::string>& names) {
        // The position outlives each wake-up, so a name found once is not looked up again. Order
        // of arrival does not matter: if the second name comes first, it is passed over as soon as
        // the first one is there. An empty set succeeds at once.
        auto next = names.begin();
        return WaitFor([&](const std::vector<Event>&) {
            const auto& seen = seen_[action];
            while (next != names.end() && seen.count(*next)) {
                ++next;
            }
            return next == names.end();
        });
    }

    // Returns a copy, so a test can loop over it while the watcher's thread goes on adding events.
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Gives the first match or -1 and does not wait, so tests first wait for the event or for a
    // later one. A negative result is also how they check that something was not reported.
    int IndexOf(int action, const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        return IndexIn(events_, action, name);
    }
    bool HasName(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : events_) {
            if (e.name == name) {
                return true;
            }
        }
        return false;
    }

private:
    // Takes the events as an argument and does no locking, since it is also called from inside
    // WaitFor; the caller must hold mutex_ when passing events_.
    static int IndexIn(const std::vector<Event>& events, int action, const std::string& name) {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].action == action && events[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    // Repeats what events_ holds, so that WaitForAll needs one lookup per name instead of a search
    // through thousands of events.
    std::map<int, std::set<std::string>> seen_;  // action -> names reported with it
};

// Creates an empty file, or opens an existing one without emptying it. The descriptor is opened
// for writing, so the kernel also signals a close after writing, not just the creation.
void Touch(const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

// Makes one level only: the parent must exist and the folder must not.
void MakeDir(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

// A rename within one file system is a single step for the kernel, so the watcher sees a move and
// not a copy followed by a deletion.
void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

// The order of the members matters: watcher_ comes last and is destroyed first, so its callbacks
// have ended before recorder_ goes and before dir_ does.
class WatchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.Join("watch");
        outside_ = dir_.Join("outside");
        MakeDir(root_);
        MakeDir(outside_);
    }

    // Starts the watcher on the root; call after preparing the tree.
    void Start(bool recursive = true) {
        ASSERT_TRUE(watcher_->Init(&Recorder::Callback, &recorder_));
        id_ = watcher_->AddWatch(root_, recursive);
        ASSERT_GT(id_, 0);
    }
    std::string InRoot(const std::string& relative) const { return root_ + "/" + relative; }
    std::string Outside(const std::string& relative) const { return outside_ + "/" + relative; }

    TempDir dir_{"zorva-watch"};
    std::string root_;
    std::string outside_;
    Recorder recorder_;
    // Held by pointer so that a test can destroy the watcher while files are still changing.
    std::unique_ptr<CWatchFolder_Linux> watcher_ = std::make_unique<CWatchFolder_Linux>();
    int id_ = 0;
};

TEST_F(WatchFolderTest, WatchIdsLookupsAndLifecycle) {
    EXPECT_EQ(watcher_->AddWatch(root_, true), 0) << "no watch before Init";
    ASSERT_TRUE(watcher_->Init(&Recorder::Callback, &recorder_));
    // A second Init on a running watcher also reports success.
    EXPECT_TRUE(watcher_->Init(&Recorder::Callback, &recorder_));

    MakeDir(Outside("sub"));
    Touch(Outside("file.mp3"));
    const int a = watcher_->AddWatch(root_, true);
    const int b = watcher_->AddWatch(outside_, false);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(watcher_->AddWatch(root_, true), a) << "same path, same watch";
    EXPECT_EQ(watcher_->FindWatchId(root_), a);
    EXPECT_EQ(watcher_->FindWatchId(root_ + "/"), 0) << "exact comparison";
    EXPECT_EQ(watcher_->GetWatchPath(b), outside_);
    EXPECT_EQ(watcher_->GetWatchPath(12345), "");
    std::map<int, std::string> all;
    watcher_->GetWatches(all);
    EXPECT_EQ(all, (std::map<int, std::string>{{a, root_}, {b, outside_}}));
    // A missing folder, a plain file and an empty path all give 0, the value that stands for "no
    // watch".
    EXPECT_EQ(watcher_->AddWatch(dir_.Join("missing"), true), 0);
    EXPECT_EQ(watcher_->AddWatch(Outside("file.mp3"), true), 0);
    EXPECT_EQ(watcher_->AddWatch("", true), 0);

    // Not recursive: only the root's own entries.
    Touch(Outside("sub/deep.mp3"));
    // Made after the deep file on purpose: once this one has been reported, an event for the
    // earlier one would have arrived as well.
    Touch(Outside("top.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "top.mp3"));
    EXPECT_FALSE(recorder_.HasName("sub/deep.mp3"));
    EXPECT_EQ(recorder_.Events().front().root, outside_);
    EXPECT_EQ(recorder_.Events().front().id, b);

    watcher_->RemoveWatch(a);
    // Removing a watch twice, or an id that never existed, must do nothing.
    watcher_->RemoveWatch(a);
    watcher_->RemoveWatch(999);
    EXPECT_EQ(watcher_->FindWatchId(root_), 0);

    watcher_->Shutdown();
    // `all` still holds the two watches from above, so it ends up empty only if GetWatches clears
    // the map it is given.
    watcher_->GetWatches(all);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(watcher_->AddWatch(root_, true), 0);
    watcher_->Shutdown();

    // A second life after Shutdown.
    Start();
    Touch(InRoot("again.mp3"));
    EXPECT_TRUE(recorder_.WaitFor(WatchActionAdded, "again.mp3"));
}

TEST_F(WatchFolderTest, CreateRenameAndDelete) {
    MakeDir(InRoot("sub"));
    Start();

    Touch(InRoot("a.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "a.mp3"));
    const Event first = recorder_.Events().front();
    EXPECT_EQ(first.id, id_);
    EXPECT_EQ(first.root, root_);

    Rename(InRoot("a.mp3"), InRoot("b.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionNewName, "b.mp3"));
    // The two halves of a rename must be neighbours, for instance old name at 1 and new name at 2,
    // so that a receiver can pair them. Waiting for the new name ensures that both have been
    // recorded.
    EXPECT_EQ(recorder_.IndexOf(WatchActionOldName, "a.mp3") + 1, recorder_.IndexOf(WatchActionNewName, "b.mp3"))
        << "old name right before new name";

    ::unlink(InRoot("b.mp3").c_str());
    ASSERT_TRUE(recorder_.WaitFor(WatchActionRemoved, "b.mp3"));

    // In a folder that existed before the watch, and across folders.
    Touch(InRoot("sub/c.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "sub/c.mp3"));
    Rename(InRoot("sub/c.mp3"), InRoot("c.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionNewName, "c.mp3"));
    // The same holds when source and target are different folders, each of which the kernel
    // reports separately.
    EXPECT_EQ(recorder_.IndexOf(WatchActionOldName, "sub/c.mp3") + 1, recorder_.IndexOf(WatchActionNewName, "c.mp3"));

    // A file written in place (closed after writing) is reported as changed;
    // folders never are.
    for (const auto& e : recorder_.Events()) {
        if (e.action == WatchActionModified) EXPECT_NE(e.name, "sub") << e.name;
    }
    ASSERT_TRUE(test::WriteFile(InRoot("c.mp3"), "new content"));
    EXPECT_TRUE(recorder_.WaitFor(WatchActionModified, "c.mp3"));
}

TEST_F(WatchFolderTest, MovesAcrossTheEdgeOfTheTree) {
    Touch(Outside("in.mp3"));
    MakeDir(Outside("Album"));
    MakeDir(Outside("Album/Disc 1"));
    Touch(Outside("Album/t2.mp3"));
    Touch(Outside("Album/Disc 1/t1.mp3"));
    Start();

    // Only the arrival lies inside the watched tree, so there is no old name to pair it with and
    // the file counts as added.
    Rename(Outside("in.mp3"), InRoot("in.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "in.mp3"));

    Touch(InRoot("out.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "out.mp3"));
    Rename(InRoot("out.mp3"), Outside("out.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionRemoved, "out.mp3"));
    // The departure has no new name inside the tree, so it must come as a removal and not as half
    // a rename.
    EXPECT_LT(recorder_.IndexOf(WatchActionOldName, "out.mp3"), 0);

    // A folder moved in: it and everything in it, and it is watched.
    Rename(Outside("Album"), InRoot("Album"));
    // The contents were made before the watcher started and the kernel reports only the move of
    // "Album" itself, so the other three names can come only from listing the folder.
    ASSERT_TRUE(recorder_.WaitForAll(WatchActionAdded, {"Album", "Album/t2.mp3", "Album/Disc 1", "Album/Disc 1/t1.mp3"}));
    // Parents are reported before what is in them, so a receiver knows the folder by the time its
    // entries arrive.
    EXPECT_LT(recorder_.IndexOf(WatchActionAdded, "Album"), recorder_.IndexOf(WatchActionAdded, "Album/Disc 1"));
    EXPECT_LT(recorder_.IndexOf(WatchActionAdded, "Album/Disc 1"),
              recorder_.IndexOf(WatchActionAdded, "Album/Disc 1/t1.mp3"));
    Touch(InRoot("Album/Disc 1/new.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "Album/Disc 1/new.mp3"));

    // Moved out again: removed, and what happens to it there is not ours.
    Rename(InRoot("Album"), Outside("Album2"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionRemoved, "Album"));
    // An inotify watch follows the folder itself and not its path. If it were kept after the move,
    // this file would still be reported under the old name.
    Touch(Outside("Album2/Disc 1/late.mp3"));
    // Gives the check below an end point: when this later file has been reported, an event for the
    // one before would be there too.
    Touch(InRoot("sentinel.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "sentinel.mp3"));
    for (const auto& e : recorder_.Events()) {
        EXPECT_EQ(e.name.find("late.mp3"), std::string::npos) << e.name;
    }
}

TEST_F(WatchFolderTest, EntriesMadeInANewFolderAtOnceAreAllReported) {
    Start();
    std::set<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        const std::string folder = "new" + std::to_string(i);
        MakeDir(InRoot(folder));
        // The watcher can watch a folder only after learning of it. What is made in that gap
        // raises no event and must be found by listing, whichever side wins the race.
        MakeDir(InRoot(folder + "/deep"));
        expected.insert(folder);
        expected.insert(folder + "/deep");
        for (int j = 0; j < 10; ++j) {
            // Odd numbers go one level deeper: j = 3 gives new0/deep/f3.mp3 and j = 4 gives
            // new0/f4.mp3. With 12 names for each of the 20 folders, 240 are expected.
            const std::string file = folder + (j % 2 ? "/deep/f" : "/f") + std::to_string(j) + ".mp3";
            Touch(InRoot(file));
            expected.insert(file);
        }
    }
    EXPECT_TRUE(recorder_.WaitForAll(WatchActionAdded, expected));
}

TEST_F(WatchFolderTest, RenamedFoldersKeepTheirPathsRight) {
    MakeDir(InRoot("a"));
    MakeDir(InRoot("a/b"));
    // Shares its first letter with "a". A path update that compared bare prefixes would turn "ab"
    // into "cb" when "a" becomes "c".
    MakeDir(InRoot("ab"));
    Start();

    Rename(InRoot("a"), InRoot("c"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionNewName, "c"));
    EXPECT_EQ(recorder_.IndexOf(WatchActionOldName, "a") + 1, recorder_.IndexOf(WatchActionNewName, "c"));
    // "b" was not renamed itself, so the kernel reports nothing about it. Its path must change
    // from a/b to c/b because of what happened to its parent.
    Touch(InRoot("c/b/f.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "c/b/f.mp3"));
    Touch(InRoot("ab/g.mp3"));  // "ab" is not below "a"
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "ab/g.mp3"));

    // A nested rename, then one made right after creating the folder.
    Rename(InRoot("c/b"), InRoot("c/d"));
    Touch(InRoot("c/d/h.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "c/d/h.mp3"));
    MakeDir(InRoot("x"));
    // By the time the creation of "x" is handled, the folder may already be gone from that path,
    // so only the file below "y" is checked, not how the rename was reported.
    Rename(InRoot("x"), InRoot("y"));
    Touch(InRoot("y/z.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "y/z.mp3"));
    // And a folder moved into another one.
    Rename(InRoot("y"), InRoot("c/d/y"));
    Touch(InRoot("c/d/y/w.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "c/d/y/w.mp3"));
}

TEST_F(WatchFolderTest, DeeplyNestedFolders) {
    std::string existing;
    for (int i = 0; i < 25; ++i) {
        // Builds d0/d1/.../d24; only the first part has no slash in front.
        existing += (i ? "/d" : "d") + std::to_string(i);
    }
    fs::create_directories(InRoot(existing));
    Start();
    Touch(InRoot(existing + "/old.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, existing + "/old.mp3"));

    std::string created;
    for (int i = 0; i < 25; ++i) {
        created += (i ? "/n" : "n") + std::to_string(i);
    }
    // The whole chain appears in one go with the watcher already running, so most levels can exist
    // before their parent is watched. The top folder, the deepest one and the file in it stand for
    // the rest.
    fs::create_directories(InRoot(created));
    Touch(InRoot(created + "/new.mp3"));
    EXPECT_TRUE(recorder_.WaitForAll(WatchActionAdded, {"n0", created, created + "/new.mp3"}));
}

TEST_F(WatchFolderTest, SymbolicLinksAreNotFollowed) {
    MakeDir(InRoot("sub"));
    ASSERT_EQ(::symlink("..", InRoot("sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink(".", InRoot("self").c_str()), 0);
    ASSERT_EQ(::symlink(outside_.c_str(), InRoot("ext").c_str()), 0);
    MakeDir(Outside("L"));
    // Points at whatever folder holds "L": the outside folder for now, the watched root after the
    // move. Following it there would lead round in circles.
    ASSERT_EQ(::symlink("..", Outside("L/up").c_str()), 0);
    Touch(Outside("L/f.mp3"));
    Start();

    // ".." in "sub" leads back to the root, so the file is created there and must be reported as
    // plain "x.mp3", not under "sub/loop/".
    Touch(InRoot("sub/loop/x.mp3"));  // the root itself, through the link
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "x.mp3"));
    Rename(Outside("L"), InRoot("L"));
    // The link "L/up" is reported as an entry of its own; it is just not entered.
    ASSERT_TRUE(recorder_.WaitForAll(WatchActionAdded, {"L", "L/up", "L/f.mp3"}));
    Touch(Outside("o.mp3"));  // reached only through the "ext" link
    Touch(InRoot("sentinel.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "sentinel.mp3"));
    for (const auto& e : recorder_.Events()) {
        EXPECT_EQ(e.name.find("o.mp3"), std::string::npos) << e.name;
        EXPECT_EQ(e.name.find("up/"), std::string::npos) << e.name;
        EXPECT_EQ(e.name.find("loop/"), std::string::npos) << e.name;
    }
}

TEST_F(WatchFolderTest, RemoveWatchEndsCallbacksAndWaitsForARunningOne) {
    MakeDir(Outside("other"));
    std::mutex gateMutex;
    std::condition_variable gate;
    bool inside = false;
    bool release = false;
    std::atomic<bool> removedFromInside{false};
    // Set before Start, since the watcher's thread reads the hook without a lock. "block.mp3"
    // holds that thread inside a callback until the test lets it go.
    recorder_.hook = [&](const Event& e) {
        if (e.name == "block.mp3") {
            std::unique_lock<std::mutex> lock(gateMutex);
            inside = true;
            gate.notify_all();
            gate.wait(lock, [&] { return release; });
        } else if (e.name == "self.mp3") {
            watcher_->RemoveWatch(e.id);  // from the callback: must not wait for itself
            removedFromInside = true;
        }
    };
    Start();
    const int other = watcher_->AddWatch(Outside("other"), true);
    ASSERT_GT(other, 0);

    Touch(InRoot("block.mp3"));
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, kPatience, [&] { return inside; }));
    }
    std::atomic<bool> returned{false};
    // Needs a thread of its own: the call is expected to block, and it is this test that must
    // release the callback.
    std::thread remover([&] {
        watcher_->RemoveWatch(id_);
        returned = true;
    });
    // A machine that is too slow can only hide a mistake here. It cannot make the test fail
    // wrongly, because the callback stays blocked until `release` is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned) << "RemoveWatch returned while its callback ran";
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        release = true;
        gate.notify_all();
    }
    remover.join();
    EXPECT_TRUE(returned);

    // RemoveWatch has waited for the callback, which also stores the event, so "block.mp3" is
    // already counted. Whatever follows this index was recorded after the removal.
    const size_t before = recorder_.Events().size();
    Touch(InRoot("after.mp3"));
    Touch(Outside("other/sentinel.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "sentinel.mp3"));
    const auto events = recorder_.Events();
    for (size_t i = before; i < events.size(); ++i) {
        EXPECT_NE(events[i].id, id_) << events[i].name;
    }

    Touch(Outside("other/self.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionAdded, "self.mp3"));
    // Already set at this point, because the recorder stores the event only after the hook has
    // returned.
    EXPECT_TRUE(removedFromInside);
    EXPECT_EQ(watcher_->FindWatchId(Outside("other")), 0);
}

// Run under ThreadSanitizer as well: watches are added and removed while a
// writer keeps events coming, and the watcher is destroyed in the middle.
TEST_F(WatchFolderTest, DestroyedDuringABurstNoCallbackAfterwards) {
    MakeDir(Outside("churn"));
    std::atomic<bool> destroyed{false};
    std::atomic<int> lateCallbacks{0};
    std::atomic<int> delivered{0};
    recorder_.hook = [&](const Event&) {
        // `destroyed` is set only after the destructor has returned, so a callback that finishes
        // during the destruction is not counted as late.
        if (destroyed) {
            ++lateCallbacks;
        }
        ++delivered;
    };
    Start();

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            // The names repeat after 500, so the folders stay small while creations and deletions
            // keep coming.
            const std::string name = "f" + std::to_string(i % 500);
            Touch(InRoot(name));
            Touch(Outside("churn/" + name));
            ::unlink(InRoot(name).c_str());
            ::unlink(Outside("churn/" + name).c_str());
        }
    });
    std::thread churner([&] {
        while (!stop) {
            const int id = watcher_->AddWatch(Outside("churn"), true);
            std::map<int, std::string> all;
            watcher_->GetWatches(all);
            watcher_->RemoveWatch(id);
            // Each watch is an inotify instance, a per-user resource that the
            // watcher's thread gives back a moment after RemoveWatch.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Makes sure the destruction meets a watcher that is busy delivering, not one that has yet to
    // begin.
    ASSERT_TRUE(recorder_.WaitFor([&](const std::vector<Event>& events) { return events.size() >= 300; }));
    stop = true;
    churner.join();  // the churner uses the watcher; destroy it only afterwards
    watcher_.reset();
    destroyed = true;
    // Joined after the destruction, so the writer may still be finishing its last round of files
    // while the watcher goes away.
    writer.join();
    EXPECT_EQ(lateCallbacks, 0);
    EXPECT_GE(delivered, 300);
}

TEST_F(WatchFolderTest, BurstOfFiveThousandFilesAllReported) {
    MakeDir(InRoot("burst"));
    Start();
    std::set<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "burst/track" + std::to_string(i) + ".mp3";
        Touch(InRoot(name));
        expected.insert(name);
    }
    // Asks only that each name turns up, in whatever order and however often, so it makes no
    // difference whether a file came from an event or from a listing.
    EXPECT_TRUE(recorder_.WaitForAll(WatchActionAdded, expected));
}

TEST_F(WatchFolderTest, QueueOverflowIsRecoveredByListingTheTreeAgain) {
    long queueLimit = 0;
    // If the file cannot be read, the limit stays 0 and the test is skipped.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    if (queueLimit <= 0 || queueLimit > 100000) {
        GTEST_SKIP() << "queue limit " << queueLimit << " too large to overflow quickly";
    }
    MakeDir(InRoot("flood"));
    // Holding the watcher's thread in the callback lets the kernel queue fill up.
    std::mutex gateMutex;
    std::condition_variable gate;
    bool inside = false;
    bool release = false;
    recorder_.hook = [&](const Event& e) {
        if (e.name == "first.mp3") {
            std::unique_lock<std::mutex> lock(gateMutex);
            inside = true;
            gate.notify_all();
            gate.wait(lock, [&] { return release; });
        }
    };
    Start();
    Touch(InRoot("first.mp3"));
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, kPatience, [&] { return inside; }));
    }
    std::set<std::string> expected;
    // Each creation queues at least one event and nobody reads them. With a limit of 16384, the
    // 16640 files are at least 256 more than fit, so some are lost for certain.
    for (long i = 0; i < queueLimit + 256; ++i) {
        const std::string name = "flood/" + std::to_string(i);
        Touch(InRoot(name));
        expected.insert(name);
    }
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        release = true;
        gate.notify_all();
    }
    // The signal concerns the watch as a whole, hence the empty name; id and root tell which one.
    ASSERT_TRUE(recorder_.WaitFor(WatchActionRescan, ""));
    const Event signal = recorder_.Events()[recorder_.IndexOf(WatchActionRescan, "")];
    EXPECT_EQ(signal.id, id_);
    EXPECT_EQ(signal.root, root_);
    // Files whose events were dropped can be reported only by the new listing, so the complete set
    // shows that it took place.
    EXPECT_TRUE(recorder_.WaitForAll(WatchActionAdded, expected));
    // The watch must still be alive after the recovery, not just the listing complete.
    Touch(InRoot("flood/after.mp3"));
    EXPECT_TRUE(recorder_.WaitFor(WatchActionAdded, "flood/after.mp3"));
}

TEST_F(WatchFolderTest, ARootThatDisappearsIsWatchedAgainWhenItReturns) {
    Touch(InRoot("old.mp3"));
    Start();
    fs::remove_all(root_);
    // Same path but a new folder to the kernel, whose watch ended with the old one. The watcher
    // has to notice this and attach again.
    MakeDir(root_);
    MakeDir(InRoot("sub"));
    Touch(InRoot("sub/back.mp3"));
    ASSERT_TRUE(recorder_.WaitFor(WatchActionRescan, ""));
    // Both may have been made before the new watch was in place, so they may have to come from a
    // listing.
    ASSERT_TRUE(recorder_.WaitForAll(WatchActionAdded, {"sub", "sub/back.mp3"}));
    // Callers keep the id, so it must stay valid although the folder behind it has been replaced.
    EXPECT_EQ(watcher_->FindWatchId(root_), id_);
    Touch(InRoot("sub/later.mp3"));
    EXPECT_TRUE(recorder_.WaitFor(WatchActionAdded, "sub/later.mp3"));
}

// ---------------------------------------------------------------------------

void SetModified(const std::string& path, int secondsAgo) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(WatchFolderReadiness, FileIsReadyWhenUnchangedOldAndNotBeingWritten) {
    TempDir dir("zorva-ready");
    CWatchFolder_Linux watcher;  // readiness needs no Init
    const std::string file = dir.Join("song.mp3");

    EXPECT_FALSE(watcher.IsFileReady(file)) << "missing";
    EXPECT_FALSE(watcher.IsFileReady(dir.Path())) << "a folder";

    ASSERT_TRUE(test::WriteFile(file, "first"));
    // The first check has nothing to compare with and can only remember the file's state. A file
    // is thus ready at the second check at the earliest, and the watcher object must be the same
    // for both.
    EXPECT_FALSE(watcher.IsFileReady(file));
    EXPECT_FALSE(watcher.IsFileReady(file)) << "written just now";

    SetModified(file, 10);
    // The file is old enough now, but its time differs from the one remembered, so this check only
    // stores the new state.
    EXPECT_FALSE(watcher.IsFileReady(file)) << "changed since the last check";
    ASSERT_TRUE(test::WriteFile(file, "first and more"));
    // Makes the file old again, so that its recent writing is not what makes the next check fail.
    SetModified(file, 10);
    EXPECT_FALSE(watcher.IsFileReady(file)) << "grew since the last check";
    // Nothing has changed since the check before, the file is old and nobody is writing it: all
    // conditions are met for the first time.
    EXPECT_TRUE(watcher.IsFileReady(file));

    // Read-only, and never opened for writing by the check.
    const std::string locked = dir.Join("readonly.mp3");
    ASSERT_TRUE(test::WriteFile(locked, "data"));
    SetModified(locked, 10);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    // A separate inotify instance looks on while the check runs. Opening the file for writing and
    // closing it again would leave an event here even if nothing was written.
    int probe = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(probe, 0);
    ASSERT_GE(::inotify_add_watch(probe, locked.c_str(), IN_MODIFY | IN_CLOSE_WRITE), 0);
    EXPECT_FALSE(watcher.IsFileReady(locked));
    EXPECT_TRUE(watcher.IsFileReady(locked));
    char buffer[4096];
    // The descriptor does not block, so with no event waiting the read fails at once instead of
    // hanging.
    EXPECT_LT(::read(probe, buffer, sizeof(buffer)), 0) << "the check opened the file for writing";
    ::close(probe);

    // Still open for writing elsewhere: the kernel refuses a read lease.
    const std::string copying = dir.Join("copying.mp3");
    ASSERT_TRUE(test::WriteFile(copying, "partial"));
    int writer = ::open(copying.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    SetModified(copying, 10);
    EXPECT_FALSE(watcher.IsFileReady(copying));
    // State and age are as they should be by this second check, so the open descriptor is the only
    // reason left to refuse.
    EXPECT_FALSE(watcher.IsFileReady(copying)) << "a writer has it open";
    ::close(writer);
    // Closing without having written leaves size and time alone, so the remembered state still
    // fits and a single check is enough.
    EXPECT_TRUE(watcher.IsFileReady(copying));
}

}  // namespace
