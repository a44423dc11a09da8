// The real ZMediaServer program started on an unchanged library of 12,000 MP3
// files (120 folders of 100, laid out as the watch-import benchmark lays its
// burst) in one watch folder. Reports, from the moment the program is
// started: when it first answers HTTP ("http_s"), when its start-up scan of
// the watch folder has finished ("scan_done_s", also the iteration time), the
// scan's own duration as the server logs it ("scan_log_ms"), and how many
// objects the start-up added to the library ("added", which must be 0). While
// the scan runs the folder list is asked for in a loop; "slowest_reply_ms" is
// the longest the server took to answer.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <soci/soci.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "JsonValue.h"
#include "Logger.h"
#include "Utils.h"
#include "database/SqliteConnection.h"
#include "database/WatchFolderInfo.h"
#include "library/manager/MediaImportInterface.h"
#include "library/manager/MediaManager.h"
#include "library/readers/PatternManager.h"
#include "support/MediaFixtures.h"
#include "support/MediaServerProcess.h"
#include "support/TestSupport.h"

namespace {

using namespace ZORVA;
namespace bfs = boost::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 120;
constexpr int kFilesPerFolder = 100;
constexpr int kFiles = kFolders * kFilesPerFolder;

int CountObjects(const std::string& database) {
    soci::session session;
    SqliteConnection::Open(session, "dbname=" + database + ";mode=readonly;timeout=30");
    int count = 0;
    session << "SELECT COUNT(*) FROM objects", soci::into(count);
    return count;
}

// The library the server will find: every file imported, the folder listed
// as scanned an hour ago (so that only the start-up scan looks at it).
bool BuildLibrary(const std::string& database, const std::string& root, const std::string& tone,
                  std::string& scanTime) {
    PatternManager& patterns = PatternManager::GetInstance();
    patterns.SetServiceUrl("");
    patterns.SetShippedPatternDir(PatternManager::FindShippedPatternDir());
    if (!patterns.Initialize("ZMediaServer")) return false;
    bfs::create_directories(bfs::path(database).parent_path());
    MediaManager manager;
    if (!manager.Initialize(database)) return false;
    manager.AddMediaFolder(root);
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string sub = root + "/album" + std::to_string(folder);
        bfs::create_directory(sub);
        manager.AddMediaFolder(sub);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const std::string path = sub + "/track" + std::to_string(file) + ".mp3";
            bfs::create_hard_link(tone, path);
            if (!manager.AddMediaFile(path)) return false;
        }
    }
    {
        MediaImportInterface iface(manager);
        WatchFolderInfo info;
        info.id = 0;
        info.path = root;
        info.status = "SCANNED";
        scanTime = std::to_string(Now() - 3600);
        info.scan_time = scanTime;
        info.update_time = NowUtcIsoString();
        iface.AddWatchFolder(info);
        iface.SyncWatchFolders();
    }
    manager.Shutdown();
    patterns.Shutdown();
    return true;
}

// The folder's status and scan time as the Controller service lists them.
bool FolderState(test::MediaServerHome& home, const std::string& path, std::string& status,
                 std::string& scanTime) {
    const test::RawHttpReply reply = home.Get("/zorva/Controller/GetWatchFolderList", 2000);
    JsonArray folders;
    if (!JsonObject::FromValue(JsonValue::Parse(reply.body)).GetArray("data", folders)) return false;
    for (size_t i = 0; i < folders.Size(); ++i) {
        JsonObject folder;
        std::string text;
        if (folders.GetObject(i, folder) && folder.GetString("path", text) && text == path) {
            return folder.GetString("status", status) && folder.GetString("scan_time", scanTime);
        }
    }
    return false;
}

void BM_StartupScanOfUnchangedLibrary(benchmark::State& state) {
    Logger::Instance().level = LogLevelWarn;  // the set-up imports 12,000 files
    test::MediaServerHome home("LOG");
    test::TempDir media{"zorva-bench-startup"};
    if (!home.Ready()) {
        state.SkipWithError("server home");
        return;
    }
    const std::string tone = media.Join("tone.mp3");
    test::ToneTags tags;
    tags.title = "Tone";
    tags.artist = "The Testers";
    tags.album = "Start-up";
    if (!test::MakeTone(tone, tags, "", 0.2)) {
        state.SkipWithError("ffmpeg");
        return;
    }
    const std::string root = media.Join("library");
    bfs::create_directories(root);
    std::string initialScanTime;
    if (!BuildLibrary(home.DatabasePath(), root, tone, initialScanTime)) {
        state.SkipWithError("library");
        return;
    }
    const int before = CountObjects(home.DatabasePath());

    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto server = home.Start("server");
        if (!home.WaitUntilServing(*server, std::chrono::seconds(30))) {
            state.SkipWithError("the server did not answer");
            break;
        }
        const std::chrono::duration<double> http = Clock::now() - start;

        // The folder list is asked for over and over while the scan runs;
        // the slowest answer shows whether the scan holds up the service.
        std::string status;
        std::string scanTime;
        std::chrono::duration<double, std::milli> slowest{0};
        const Clock::time_point limit = start + std::chrono::seconds(120);
        while (Clock::now() < limit) {
            const Clock::time_point asked = Clock::now();
            const bool listed = FolderState(home, root, status, scanTime);
            slowest = std::max<std::chrono::duration<double, std::milli>>(slowest, Clock::now() - asked);
            if (listed && status == "SCANNED" && scanTime != initialScanTime) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::chrono::duration<double> scanned = Clock::now() - start;
        if (status != "SCANNED" || scanTime == initialScanTime) {
            state.SkipWithError("the start-up scan did not finish");
            break;
        }
        // Anything the scan queued is imported at the next processor step.
        std::this_thread::sleep_for(std::chrono::seconds(7));
        server->Signal(SIGTERM);
        server->Wait(std::chrono::seconds(60));

        std::smatch match;
        const std::string output = server->Output();
        const std::regex finished("start-up scan finished: .*, (\\d+) ms");
        state.counters["scan_log_ms"] =
            std::regex_search(output, match, finished) ? std::atof(match[1].str().c_str()) : -1;
        state.SetIterationTime(scanned.count());
        state.counters["http_s"] = http.count();
        state.counters["scan_done_s"] = scanned.count();
        state.counters["slowest_reply_ms"] = slowest.count();
        state.counters["added"] = CountObjects(home.DatabasePath()) - before;
        state.counters["files"] = kFiles;
    }
}

BENCHMARK(BM_StartupScanOfUnchangedLibrary)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
