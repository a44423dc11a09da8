// The media checker on a real library database and real folders: the start-up
// schedule (vanished files, status reset), disks that are not mounted, and the
// album recognition through a stand-in Meta service on a real service host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/ObjectClass.h"
#include "library/background/MediaCheckerPlugin.h"
#include "library/manager/MediaManager.h"
#include "platform/LocationType.h"
#include "services/ServiceDelegate.h"
#include "services/ZService.h"
#include "services/ZServiceNativeApi.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

namespace fs = std::filesystem;

// Polls the condition until it holds or the time runs out, and gives false on a timeout, so
// callers wrap it in ASSERT_TRUE. The limit only bounds a failing run; a passing one goes on as
// soon as the condition holds.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    return test::WaitUntil(done, std::chrono::milliseconds(milliseconds));
}

// RecognizeAlbum answers chosen by album title; counts the questions.
class FakeMetaService : public ServiceDelegate {
public:
    // Gives 0 for an album that was never counted. Only questions that pass the login and data
    // checks of RecognizeAlbum are counted, so 0 can also mean that the question was refused or
    // malformed.
    int Asked(const std::string& album) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = asked.find(album);
        return found == asked.end() ? 0 : found->second;
    }
    // Logged out, every question is refused before anything goes online.
    void SetLoggedIn(bool value) { loggedIn = value; }
    // Refusals are counted apart from the questions in asked, which lets a test tell "not asked at
    // all" from "asked and turned away".
    int Refused() const { return refused; }

protected:
    void RegisterCommands() override { RegisterHandler("RecognizeAlbum", &FakeMetaService::RecognizeAlbum); }

    // The return code and the response status are separate answers: "Nothing" and "Unsaved" return
    // kServiceOk and carry the failure in the response. The login check comes first, so a refused
    // question never reaches the per-album count.
    int RecognizeAlbum(const ServiceRequest& request, ServiceResponse& response) {
        std::string album;
        int limit = 0;
        if (!loggedIn) {
            ++refused;
            response.SetError("Not login!");
            return kServiceNotLoggedIn;
        }
        // The search limit is part of what is tested: a request with any value other than 3 is
        // rejected before it is counted, and the album then shows up as asked 0 times.
        if (!request.data.GetString("album", album) || !request.data.GetInt("searchLimit", limit) || limit != 3)
            return kServiceInvalidData;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++asked[album];
        }
        JsonObject data;
        // The id is given in two ways: "Found" carries only meta_id (42) and "Found by id" only id
        // (43), so the caller has to accept either field.
        if (album == "Found") {
            data.SetInt("meta_id", 42);
            response.SetData(data);
            response.SetStatus("success");
        } else if (album == "Found by id") {
            data.SetInt("id", 43);
            response.SetData(data);
            response.SetStatus("success");
        } else if (album == "Nothing") {
            response.SetError("not search result!");
        } else if (album == "Unsaved") {
            // Recognised, then storing the tree failed.
            data.SetInt("id", 77);
            // Both ids are filled in although the status is an error, so a caller that looks at
            // the ids and skips the status would store one of them and fail the "Unsaved" case.
            data.SetInt("meta_id", 9);
            response.SetData(data);
            response.SetError("cannot save metadata!");
        } else if (album == "No id") {
            data.SetString("title", "No id");
            response.SetData(data);
            response.SetStatus("success");
        }
        return kServiceOk;
    }

private:
    // Guards asked; mutable so that the const Asked can lock it.
    mutable std::mutex mutex;
    std::map<std::string, int> asked;
    // Atomic because the login flag and the refusal count are used outside the mutex, both by the
    // handler and by the test body.
    std::atomic<bool> loggedIn{true};
    std::atomic<int> refused{0};
};

// Fixture with a manager on a fresh database in a temporary folder. Background tasks stay paused
// until a test calls ResumeBackgroundTasks, so a test can lay out files and rows in any order
// first, or drive a worker of its own by hand.
class MediaChecker : public ::testing::Test {
protected:
    void SetUp() override {
        MediaManager::BackgroundTimings timings;
        timings.checkerNotReadyWaitMs = 5;
        timings.checkerStepWaitMs = 20;
        timings.updaterNotReadyWaitMs = 5;
        timings.updaterCallFailedWaitMs = 20;
        manager.SetBackgroundTimings(timings);
        // The provider reads api anew at each call, under apiMutex, so a test can install or swap
        // the service API after the manager has started. It yields null until a test sets one.
        manager.SetServiceApiProvider([this]() -> std::shared_ptr<ZServiceApi> {
            std::lock_guard<std::mutex> lock(apiMutex);
            return api;
        });
        // Nothing runs until the library is filled.
        manager.PauseBackgroundTasks();
        ASSERT_TRUE(manager.Initialize(dir.Join("zorva.db")));
        db = manager.GetDBInterface();
        ASSERT_NE(nullptr, db);
    }
    // The manager goes first: its workers may still be using the API, which holds a plain pointer
    // to the host.
    void TearDown() override {
        manager.Shutdown();
        host.Stop();
    }

    // The API is published only once the host is up, so no worker can reach a host that is still
    // starting. Port 0 lets the system pick a free port, which keeps parallel runs from colliding.
    void StartMetaService() {
        host.AddService("Meta", &meta);
        ASSERT_TRUE(host.Init("127.0.0.1", 0));
        std::lock_guard<std::mutex> lock(apiMutex);
        api = std::make_shared<ZServiceNativeApi>(&host);
    }

    // Creates the file with its parent folders below the test folder and returns the full path.
    // The file also makes its folder non-empty, and the scan cases depend on that.
    std::string Make(const std::string& relative) {
        const std::string path = dir.Join(relative);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(test::WriteFile(path, "data"));
        return path;
    }
    // The path is stored exactly as given, with or without a trailing slash; the tests use both
    // forms.
    void AddWatchFolder(const std::string& path) {
        WatchFolderInfo folder;
        folder.path = path;
        folder.status = "new";
        ASSERT_TRUE(db->InsertWatchFolder(folder));
    }
    // Adds only the database row. The path need not exist, which is how the tests describe files
    // that are already gone; use Make for the path when the file should be there.
    int AddObject(const std::string& path, MediaStatus status = MediaStatusImported) {
        MediaObject object;
        object.filepath = path;
        object.class_id = ObjectClassVideoItem;
        object.status = status;
        MediaObjectDetail detail;
        detail.title = path;
        EXPECT_TRUE(db->InsertObjectAndDetail(object, detail));
        return object.id;
    }
    // The row must still exist: a vanished file is expected to get the status "deleted", not to
    // lose its row.
    int StatusOf(int id) {
        MediaObject object;
        EXPECT_TRUE(db->SelectObject(id, object));
        return object.status;
    }
    int AddAlbum(const std::string& title) {
        VirtualObject album(-1, MediaCheckerPlugin::kMusicAlbumFolderId, title, ObjectClassMusicAlbum, -1);
        EXPECT_TRUE(db->InsertVirtualObject(album));
        return album.id;
    }

    // Members are destroyed in reverse order, so the manager goes before the API, the host, the
    // service and the folder that holds its database. Keep it declared after them.
    test::TempAppData appData;
    test::TempDir dir;
    FakeMetaService meta;
    ZService host;
    std::mutex apiMutex;
    std::shared_ptr<ZServiceNativeApi> api;
    MediaManager manager;
    DBInterface* db = nullptr;
};

// Each case is a row plus the status expected after one start. All of them are laid out while the
// tasks are paused, then a single resume runs the scan and the reset over the whole set, and the
// statuses are compared at the end.
TEST_F(MediaChecker, StartResetsStatusesAndDeletesOnlyFilesThatReallyVanished) {
    if (GetLocationType(dir.Path()) != kLocationFixed) GTEST_SKIP() << "the test folder is not on a fixed disk";

    struct Case {
        std::string what;
        int id;
        int expected;
    };
    std::vector<Case> cases;
    // Only records the expectation; nothing is compared here. That is why files may still be
    // removed after their case was added, as long as it happens before the resume.
    auto expect = [&](const std::string& what, int id, int expected) { cases.push_back({what, id, expected}); };

    // A mounted library: what vanished from it is deleted.
    const std::string library = dir.Join("library");
    // The trailing slash is deliberate: the other watch folders here have none, and both spellings
    // must match the objects below them.
    AddWatchFolder(library + "/");
    expect("file present", AddObject(Make("library/present.mkv")), MediaStatusImported);
    const std::string removed = Make("library/removed.mkv");
    expect("file removed", AddObject(removed), MediaStatusDeleted);
    const std::string gone = Make("library/Gone/film.mkv");
    expect("folder removed", AddObject(gone), MediaStatusDeleted);
    Make("library/Kept DVD/VIDEO_TS/VIDEO_TS.IFO");
    expect("dvd folder present", AddObject("dvd://" + library + "/Kept DVD"), MediaStatusImported);
    expect("dvd folder removed", AddObject("dvd://" + library + "/Lost DVD"), MediaStatusDeleted);
    // The files had to exist until now only to create their folders. The library folder keeps
    // present.mkv and so still counts as mounted, which is what allows the removed items to be
    // marked deleted.
    fs::remove(removed);
    fs::remove_all(fs::path(gone).parent_path());

    // Disks that are not mounted: an empty mount point, a missing folder.
    fs::create_directories(dir.Join("mnt/disk"));
    AddWatchFolder(dir.Join("mnt/disk"));
    expect("empty mount point", AddObject(dir.Join("mnt/disk/Movies/a.mkv")), MediaStatusImported);
    expect("empty mount point, dvd", AddObject("dvd://" + dir.Join("mnt/disk/DVD")), MediaStatusImported);
    // This folder is never created, unlike mnt/disk, which exists but is empty.
    AddWatchFolder(dir.Join("mnt/absent"));
    expect("missing watch folder", AddObject(dir.Join("mnt/absent/b.mkv")), MediaStatusImported);

    // Below a watch folder that is there: an empty folder is what a disk that
    // is not mounted leaves of its mount point (or a folder the user emptied,
    // whose items stay until it goes itself).
    const std::string media = dir.Join("media");
    // Keeps the watch folder itself non-empty. Without it media would hold only empty subfolders,
    // and the case of z.mkv would no longer stand for a file missing from a folder that is plainly
    // there.
    Make("media/present.mkv");
    AddWatchFolder(media);
    fs::create_directories(media + "/nas");
    expect("empty mount point below a watch folder", AddObject(media + "/nas/Movies/x.mkv"), MediaStatusImported);
    expect("empty mount point below a watch folder, dvd", AddObject("dvd://" + media + "/nas/DVD"),
           MediaStatusImported);
    fs::create_directories(media + "/Emptied");
    expect("folder emptied", AddObject(media + "/Emptied/y.mkv"), MediaStatusImported);
    expect("removed beside the mount point", AddObject(media + "/z.mkv"), MediaStatusDeleted);

    // Outside every watch folder: judged by the nearest folder that exists.
    Make("loose/other.mkv");
    // The nearest existing folder is loose, which still holds other.mkv, so c.mkv has really gone.
    expect("loose file removed", AddObject(dir.Join("loose/c.mkv")), MediaStatusDeleted);
    fs::create_directories(dir.Join("mnt/usb"));
    // Films does not exist, so the search goes up to mnt/usb. That folder is empty, as an
    // unmounted disk leaves it, and the item stays.
    expect("loose file on empty mount point", AddObject(dir.Join("mnt/usb/Films/d.mkv")), MediaStatusImported);

    // The status reset (files present).
    const std::vector<std::pair<MediaStatus, MediaStatus>> resets = {
        {MediaStatusSearching, MediaStatusImported}, {MediaStatusUnknown, MediaStatusImported},
        {MediaStatusInvalid, MediaStatusInvalid},     {MediaStatusReady, MediaStatusReady},
        {MediaStatusDeleted, MediaStatusDeleted},
    };
    // Id of the one object whose change from "searching" to "imported" signals that the reset has
    // run.
    int searching = -1;
    for (size_t i = 0; i < resets.size(); ++i) {
        // The files exist, so the scan leaves these rows alone and only the reset can change them.
        // The "deleted" row has its file too, and must still stay deleted.
        const int id = AddObject(Make("library/status-" + std::to_string(i) + ".mkv"), resets[i].first);
        if (resets[i].first == MediaStatusSearching) searching = id;
        expect("status " + MediaStatusToString(resets[i].first), id, resets[i].second);
    }

    manager.ResumeBackgroundTasks();
    // The reset is the second task, so the scan has run once it shows.
    ASSERT_TRUE(WaitFor([&] { return StatusOf(searching) == MediaStatusImported; }));
    for (const Case& c : cases) EXPECT_EQ(c.expected, StatusOf(c.id)) << c.what;
}

// A real disk mounted below a watch folder and then unmounted: its items stay.
TEST_F(MediaChecker, ItemsOfADiskUnmountedBelowAWatchFolderAreKept) {
    if (GetLocationType(dir.Path()) != kLocationFixed) GTEST_SKIP() << "the test folder is not on a fixed disk";
    const std::string media = dir.Join("media");
    const std::string disk = media + "/usb";
    Make("media/present.mkv");
    fs::create_directories(disk);
    // Mounting usually needs root, so a refusal skips the test instead of failing it.
    const test::CommandResult mounted = test::RunCommand({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk});
    if (mounted.exitCode != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << mounted.output;
    // Unmounts on any early exit, such as a failed assertion, so that the temporary folder is not
    // left with a mount inside it. As a local it is destroyed before the fixture's folder. done
    // prevents a second umount after the deliberate one.
    struct Unmount {
        std::string path;
        bool done = false;
        ~Unmount() {
            if (!done) test::RunCommand({"umount", path});
        }
    } unmount{disk};
    AddWatchFolder(media);
    // Written onto the tmpfs, so the file disappears with the unmount and leaves the mount point
    // as an empty folder.
    const int onDisk = AddObject(Make("media/usb/Films/film.mkv"));
    const int dvd = AddObject("dvd://" + disk + "/Disc");
    fs::create_directories(disk + "/Disc/VIDEO_TS");
    // Lies beside the disk and not on it, so its file stays present; its reset tells that the scan
    // before it has finished.
    const int control = AddObject(Make("media/searching.mkv"), MediaStatusSearching);
    ASSERT_EQ(test::RunCommand({"umount", disk}).exitCode, 0);
    unmount.done = true;
    // Confirms that the film is really out of sight; otherwise the test would pass simply because
    // the file was still there.
    ASSERT_FALSE(fs::exists(dir.Join("media/usb/Films/film.mkv")));

    manager.ResumeBackgroundTasks();
    ASSERT_TRUE(WaitFor([&] { return StatusOf(control) == MediaStatusImported; }));
    EXPECT_EQ(MediaStatusImported, StatusOf(onDisk));
    EXPECT_EQ(MediaStatusImported, StatusOf(dvd));
}

// A disk once seen mounted inside a watch folder, away at a start with its
// mount point removed (as automounters do): its items stay, while a folder
// that was never a mount point counts as deleted.
TEST_F(MediaChecker, ItemsOfARememberedDiskAreKeptWhenItsMountPointHasGone) {
    if (GetLocationType(dir.Path()) != kLocationFixed) GTEST_SKIP() << "the test folder is not on a fixed disk";
    const std::string media = dir.Join("media");
    Make("media/present.mkv");
    AddWatchFolder(media);
    // The folder itself is never created. Remembering it is the only thing that separates "USB
    // DISK" from "Gone" below: both are missing from a watch folder that is there. The space in
    // the name checks that such paths survive being stored.
    manager.RememberMountPoints({media + "/USB DISK"});
    EXPECT_EQ(manager.GetRememberedMountPoints(), (std::set<std::string>{media + "/USB DISK"}));
    const int onDisk = AddObject(media + "/USB DISK/Films/film.mkv");
    const int dvd = AddObject("dvd://" + media + "/USB DISK/Disc");
    const int gone = AddObject(media + "/Gone/film.mkv");
    const int control = AddObject(Make("media/searching.mkv"), MediaStatusSearching);

    manager.ResumeBackgroundTasks();
    ASSERT_TRUE(WaitFor([&] { return StatusOf(control) == MediaStatusImported; }));
    EXPECT_EQ(MediaStatusImported, StatusOf(onDisk));
    EXPECT_EQ(MediaStatusImported, StatusOf(dvd));
    EXPECT_EQ(MediaStatusDeleted, StatusOf(gone));
}

// The sample covers the awkward forms: a comment, leading blanks, an empty line, a trailing slash
// and the octal escape for a space. "/media/nas\040disk/" must come out as "/media/nas disk", and
// the swap line with "none" must give nothing.
TEST(FstabMountPoints, NamesEveryMountPointButSwap) {
    test::TempDir dir;
    ASSERT_TRUE(test::WriteFile(dir.Join("fstab"),
                                "# comment\n"
                                "UUID=1234 / ext4 defaults 0 1\n"
                                "  /dev/sdb1   /media/nas\\040disk/  ext4 noauto 0 0\n"
                                "server:/share /mnt/share nfs defaults 0 0\n"
                                "/swapfile none swap sw 0 0\n"
                                "\n"));
    EXPECT_EQ(LocationType::FstabMountPoints(dir.Join("fstab")),
              (std::set<std::string>{"/", "/media/nas disk", "/mnt/share"}));
    // A file that cannot be read gives an empty set, not an error.
    EXPECT_TRUE(LocationType::FstabMountPoints(dir.Join("missing")).empty());
    EXPECT_EQ(LocationType::MountPoints().count("/"), 1u);
}

// The manager's own tasks stay paused throughout; the test calls the worker's pass directly, so
// the number of questions is exact. Only the last two passes reach the Meta service: a final
// answer is stored and asked for once, while "Unsaved" and "No id" are asked in both, which gives
// 2.
TEST_F(MediaChecker, AlbumRecognitionStoresOnlyFinalAnswers) {
    struct Case {
        const char* title;
        int asked;   // over three passes (the first without a service API)
        bool stored;
        // 0 is a stored answer too: the album was searched for without a match. It differs from
        // having no entry, where GetAlbumMetaId returns false.
        int metaId;
    };
    const std::vector<Case> cases = {
        {"Found", 1, true, 42},   {"Found by id", 1, true, 43}, {"Nothing", 1, true, 0},
        {"Unsaved", 2, false, 0}, {"No id", 2, false, 0},       {"Unknown", 0, false, 0},
        {"", 0, false, 0},
    };
    std::map<std::string, int> albums;
    for (const Case& c : cases) albums[c.title] = AddAlbum(c.title);
    const int marked = AddAlbum("Marked not found");
    // Stores the "no match" answer beforehand, so this album must be neither counted as waiting
    // nor asked about.
    ASSERT_TRUE(manager.ReplaceAlbumMeta(marked, 0));

    Queue<CheckerTask> tasks(MediaCheckerPlugin::kQueueCapacity);
    MediaCheckerPlugin::WorkerThread worker(&manager, &tasks, manager.GetBackgroundTimings());
    // No service API yet, then an API without a Meta service: nothing asked,
    // nothing stored, one line for the pass instead of lines per album.
    ZService bare;
    for (bool withApi : {false, true}) {
        SCOPED_TRACE(withApi ? "no Meta service" : "no API");
        if (withApi) {
            // The provider reads api under the same lock.
            std::lock_guard<std::mutex> lock(apiMutex);
            api = std::make_shared<ZServiceNativeApi>(&bare);
        }
        test::LogCapture log;
        worker.UpdateMusicAlbums();
        EXPECT_EQ(0, log.Count("Updating music album"));
        // Seven titles plus the marked album make eight. "Unknown", the empty title and the marked
        // one are left out, which leaves 5.
        EXPECT_EQ(1, log.Count("[MediaChecker] No Meta service: 5 album(s)"));
    }
    StartMetaService();
    worker.UpdateMusicAlbums();
    worker.UpdateMusicAlbums();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.asked, meta.Asked(c.title));
        int metaId = -1;
        // Checks whether an entry exists at all; the id is compared only for stored answers, since
        // it means nothing otherwise.
        EXPECT_EQ(c.stored, manager.GetAlbumMetaId(albums[c.title], metaId));
        if (c.stored) EXPECT_EQ(c.metaId, metaId);
    }
    EXPECT_EQ(0, meta.Asked("Marked not found"));
}

// While no account is logged in, the first refusal ends a pass's questions:
// one line at the log level for the pass, no error lines, nothing stored; once
// logged in, every album is asked.
TEST_F(MediaChecker, AlbumsWaitQuietlyWhileLoggedOut) {
    const char* const titles[] = {"Found", "Nothing", "Unsaved"};
    for (const char* title : titles) AddAlbum(title);
    StartMetaService();
    meta.SetLoggedIn(false);
    Queue<CheckerTask> tasks(MediaCheckerPlugin::kQueueCapacity);
    MediaCheckerPlugin::WorkerThread worker(&manager, &tasks, manager.GetBackgroundTimings());
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        test::LogCapture log;
        worker.UpdateMusicAlbums();
        // One refusal per pass: the total is 1 after the first and 2 after the second. Asking for
        // each of the three albums would already give 3 after the first.
        EXPECT_EQ(pass, meta.Refused());
        EXPECT_EQ(1, log.Count("[MediaChecker] Not logged in: 3 album(s) wait"));
        EXPECT_EQ(0, log.Count("internal error"));
        EXPECT_EQ(0, log.Count("Updating music album"));
        EXPECT_EQ(0, log.Count("Error"));
    }
    for (const char* title : titles) EXPECT_EQ(0, meta.Asked(title)) << title;

    meta.SetLoggedIn(true);
    worker.UpdateMusicAlbums();
    for (const char* title : titles) EXPECT_EQ(1, meta.Asked(title)) << title;
    // Still the two refusals from before the login, so the last pass was not turned away once.
    EXPECT_EQ(2, meta.Refused());
}

// A task that throws is logged; the worker keeps the task's schedule.
class ThrowingWorker : public MediaCheckerPlugin::WorkerThread {
public:
    using WorkerThread::WorkerThread;
    // Stands in for the task body, so the exception starts where a real failure of the scan would.
    void ScanVirtualContainers() override { throw std::runtime_error("disk on fire"); }
};

TEST_F(MediaChecker, ThrowingTaskKeepsItsSchedule) {
    manager.ResumeBackgroundTasks();
    // Local to the test and given only to this worker, so whatever is popped at the end was put
    // there by Step.
    Queue<CheckerTask> tasks(MediaCheckerPlugin::kQueueCapacity);
    MediaManager::BackgroundTimings timings = manager.GetBackgroundTimings();
    timings.checkerStepWaitMs = 0;
    ThrowingWorker worker(&manager, &tasks, timings);
    CheckerTask task;
    task.type = MediaCheckerPlugin::kScanVirtualContainers;
    // Long past, so the task is due at once.
    task.dueTime = 0;
    task.interval = 1200;
    task.repeat = true;
    ASSERT_TRUE(tasks.Push(task));
    // Taken before the step, which makes it a safe lower bound for the new due time. If it is
    // 1000000, the task must come back due at 1001200 or later; counting on from the old due time
    // of 0 would give 1200 and fail.
    const int64_t before = Now();
    EXPECT_NO_THROW(worker.Step());
    CheckerTask after;
    // Succeeds only if the worker put the task back after the exception; a lost task would leave
    // the queue empty.
    ASSERT_TRUE(tasks.Pop(after));
    EXPECT_GE(after.dueTime, before + 1200);
}

}  // namespace
}  // namespace ZORVA
