// The watch-folder importer: notifications, the pending list of files waiting
// to settle, full scans and the periodic rescan.
#include "library/import/WatchFolderImporter.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "FileSystem.h"
#include "HeapRelease.h"
#include "Logger.h"
#include "Utils.h"
#include "library/import/WatchFolderCacheProcessor.h"
#include "library/import/WatchFolderImporterStartupScan.h"
#include "library/import/WatchFolderScanOnce.h"
#include "library/import/WatchFolderScanWorker.h"
#include "platform/LocationType.h"

namespace ZORVA {

namespace bfs = boost::filesystem;

namespace {

Logger& Log() { return Logger::Instance(); }

// A pass over at least this many files hands its thread's free memory back.
constexpr size_t kHandBackAfterFiles = 64;

// A scan_time that is not a number counts as never scanned.
int64_t ParseScanTime(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return 0;
    return static_cast<int64_t>(value);
}

bool IsActive(const WatchFolderInfo& folder) {
    return folder.status != WatchFolderImporter::kDeleted;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsDiscDataFolderName(const std::string& name) {
    return boost::algorithm::iequals(name, "VIDEO_TS") || boost::algorithm::iequals(name, "BDMV");
}

}  // namespace

WatchFolderImporter& WatchFolderImporter::GetInstance() {
    static WatchFolderImporter instance;
    return instance;
}

WatchFolderImporter::~WatchFolderImporter() { Shutdown(); }

void WatchFolderImporter::SetTiming(const Timing& value) {
    std::lock_guard<std::mutex> guard(timingLock);
    timing = value;
}

WatchFolderImporter::Timing WatchFolderImporter::GetTiming() const {
    std::lock_guard<std::mutex> guard(timingLock);
    return timing;
}

std::shared_ptr<IWatchFolder> WatchFolderImporter::Watcher() {
    std::lock_guard<std::mutex> guard(watcherLock);
    return watcher;
}

// --- Paths ---------------------------------------------------------------------------

std::string WatchFolderImporter::NormalizeFolderPath(const std::string& path) {
    if (path.empty()) return path;
    std::string text = path;
    if (text[0] != '/') {
        boost::system::error_code ec;
        const bfs::path current = bfs::current_path(ec);
        if (ec) return std::string();
        text = current.string() + "/" + text;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        const std::string part = text.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    if (parts.empty()) return "/";
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result;
}

bool WatchFolderImporter::IsSameOrInside(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) return false;
    if (folder == "/") return path[0] == '/';
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

bool WatchFolderImporter::IsMediaFile(const std::string& path) {
    return IsAudioFile(path) || IsVideoFile(path) || IsImageFile(path);
}

std::string WatchFolderImporter::ResolvedFolderPath(const std::string& path) {
    const std::string normal = NormalizeFolderPath(path);
    char resolved[PATH_MAX];
    if (normal.empty() || ::realpath(normal.c_str(), resolved) == nullptr) return normal;
    return resolved;
}

// --- Lifecycle -----------------------------------------------------------------------

bool WatchFolderImporter::Initialize(ImportInterface* anInterface, WatchFolderCallback callback,
                                     void* userData) {
    std::lock_guard<std::mutex> life(lifecycleLock);
    if (initialized) return true;
    stopping = false;
    if (anInterface != nullptr) importInterface = anInterface;
    if (Interface() == nullptr) importInterface = GetDefaultImportInterface();

    if (!Watcher()) {
        changeCallback = callback;
        changeUserData = userData;
        std::shared_ptr<IWatchFolder> created(CreateWatchFolder());
        if (!created->Init(&WatchFolderImporter::OnChange, this)) {
            Log().Log(1, "WatchFolderImporter : the file watcher did not start");
        }
        std::lock_guard<std::mutex> guard(watcherLock);
        watcher = created;
    }
    initialized = true;

    ImportInterface* iface = Interface();
    iface->LoadWatchFolders();
    std::vector<WatchFolderInfo> folders;
    iface->GetWatchFolders(folders);
    const std::shared_ptr<IWatchFolder> w = Watcher();
    std::vector<std::string> active;
    for (const WatchFolderInfo& folder : folders) {
        if (!IsActive(folder)) continue;
        w->AddWatch(folder.path, true);
        SetWatching(folder.path);
        active.push_back(folder.path);
    }

    const Timing t = GetTiming();
    std::lock_guard<std::mutex> guard(threadsLock);
    if (!workerThreads) {
        workerThreads.reset(new ThreadGroup());
        auto created = std::make_shared<WatchFolderCacheProcessor>(this, t.processorIntervalMs, t.settleLookMs);
        {
            std::lock_guard<std::mutex> guard(processorLock);
            processor = created;
        }
        workerThreads->CreateThread(created);
        workerThreads->CreateThread(new WatchFolderScanWorker(this, t.scanIntervalMs));
        workerThreads->StartAll();
    }
    // What was pending when the last run ended lived only in memory, and the
    // folders may have changed while nothing watched them: look at each once
    // more, without holding up the start.
    if (!active.empty() && !startupScanThread) {
        startupScanRunning = true;
        auto worker = std::make_shared<WatchFolderImporterStartupScan>(this, std::move(active));
        startupScanThread = std::make_shared<Thread>(ThreadGroup::NextThreadId(), worker);
        startupScanThread->Start();
    }
    return true;
}

void WatchFolderImporter::Shutdown() {
    std::lock_guard<std::mutex> life(lifecycleLock);
    if (!initialized) return;
    // Scans and import batches look at this between files.
    stopping = true;

    std::unique_ptr<ThreadGroup> workers;
    std::vector<std::shared_ptr<Thread>> scans;
    {
        std::lock_guard<std::mutex> guard(threadsLock);
        workers.swap(workerThreads);
        scans.swap(scanOnceThreads);
        if (startupScanThread) scans.push_back(std::move(startupScanThread));
        startupScanThread.reset();
    }
    for (auto& thread : scans) thread->RequestStop();
    {
        std::lock_guard<std::mutex> guard(processorLock);
        processor.reset();
    }
    if (workers) workers->StopAll();
    for (auto& thread : scans) thread->Stop();
    startupScanRunning = false;

    std::shared_ptr<IWatchFolder> w;
    {
        std::lock_guard<std::mutex> guard(watcherLock);
        w.swap(watcher);
    }
    if (w) w->Shutdown();

    // The final state, after every worker that could change it has ended.
    SyncWatchFolders();
    importInterface = nullptr;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        pending.clear();
    }
    {
        std::lock_guard<std::mutex> guard(retryLock);
        retries.clear();
    }
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        discFolders.clear();
        importRetries.clear();
        awayFolders.clear();
        countsChanged.clear();
    }
    initialized = false;
}

// --- Watch folders -------------------------------------------------------------------

bool WatchFolderImporter::FindListed(const std::string& path, WatchFolderInfo& out) {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return false;
    std::vector<WatchFolderInfo> folders;
    iface->GetWatchFolders(folders);
    for (const WatchFolderInfo& folder : folders) {
        if (folder.path != path) continue;
        out = folder;
        return true;
    }
    return false;
}

void WatchFolderImporter::SetWatching(const std::string& path) {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return;
    std::lock_guard<std::mutex> state(folderStateLock);
    if (iface->SetWatchFolderStatus(path, kWatching)) return;
    WatchFolderInfo info;
    info.id = 0;
    info.path = path;
    info.status = kWatching;
    info.scan_time = "0";
    info.update_time = "0";
    iface->AddWatchFolder(info);
}

bool WatchFolderImporter::AddWatchFolder(const std::string& rawPath) {
    try {
        const std::shared_ptr<IWatchFolder> w = Watcher();
        ImportInterface* iface = Interface();
        if (!w || iface == nullptr || Stopping()) return false;
        const std::string path = NormalizeFolderPath(rawPath);
        if (path.empty() || !IsValidDirectory(path)) return false;

        // By the folders the paths lead to: a link to a watched folder, or
        // into one, would import every file a second time.
        const std::string resolved = ResolvedFolderPath(path);
        std::vector<WatchFolderInfo> folders;
        iface->GetWatchFolders(folders);
        for (const WatchFolderInfo& folder : folders) {
            if (!IsActive(folder)) continue;
            if (IsSameOrInside(path, folder.path) ||
                IsSameOrInside(resolved, ResolvedFolderPath(folder.path))) {
                Log().Log(2, "WatchFolderImporter : [%s] is watched already as [%s]", path.c_str(),
                          folder.path.c_str());
                return false;
            }
        }
        for (const WatchFolderInfo& folder : folders) {
            // Its items stay: the new folder holds them.
            if (IsActive(folder) && (IsSameOrInside(folder.path, path) ||
                                     IsSameOrInside(ResolvedFolderPath(folder.path), resolved))) {
                RemoveWatchFolder(folder.path, false);
            }
        }
        if (w->FindWatchId(path) > 0) return false;

        w->AddWatch(path, true);
        SetWatching(path);
        {
            std::lock_guard<std::mutex> guard(retryLock);
            retries.erase(path);
        }
        StartScanOnce(path, false);
        SyncWatchFolders();
        return true;
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] Error: %s", "ZORVA::WatchFolderImporter::AddWatchFolder", e.what());
        return false;
    }
}

bool WatchFolderImporter::RemoveWatchFolder(const std::string& rawPath) {
    return RemoveWatchFolder(rawPath, true);
}

bool WatchFolderImporter::RemoveWatchFolder(const std::string& rawPath, bool forgetItems) {
    try {
        const std::shared_ptr<IWatchFolder> w = Watcher();
        ImportInterface* iface = Interface();
        if (!w || iface == nullptr) return false;
        const std::string path = NormalizeFolderPath(rawPath);
        const int id = w->FindWatchId(path);
        WatchFolderInfo listed;
        const bool active = FindListed(path, listed) && IsActive(listed);
        // A folder the watcher refused is listed without a watch; it can
        // still be removed.
        if (id <= 0 && !active) {
            Log().Log(2, "Warn: Watchfolder %s doesn't exist!", rawPath.c_str());
            return false;
        }
        if (id > 0) w->RemoveWatch(id);
        {
            std::lock_guard<std::mutex> state(folderStateLock);
            iface->SetWatchFolderStatus(path, kDeleted);
        }
        DropPendingBelow(path);
        {
            std::lock_guard<std::mutex> guard(retryLock);
            retries.erase(path);
        }
        // What the folder brought into the library leaves with it, whatever
        // became of each item.
        if (forgetItems) iface->ForgetMediaFolder(path);
        SyncWatchFolders();
        return true;
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] Error: %s", "ZORVA::WatchFolderImporter::RemoveWatchFolder", e.what());
        return false;
    }
}

bool WatchFolderImporter::GetWatchFolder(const std::string& path, WatchFolderInfo& out) {
    ImportInterface* iface = Interface();
    // Folders are kept under their normalised path, as AddWatchFolder stored them.
    return iface != nullptr && iface->GetWatchFolder(NormalizeFolderPath(path), out);
}

int WatchFolderImporter::GetWatchFolders(std::vector<WatchFolderInfo>& out) {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return 0;
    std::vector<WatchFolderInfo> folders;
    iface->GetWatchFolders(folders);
    out.insert(out.end(), folders.begin(), folders.end());
    return static_cast<int>(folders.size());
}

void WatchFolderImporter::SyncWatchFolders() {
    ImportInterface* iface = Interface();
    if (iface != nullptr) iface->SyncWatchFolders();
}

bool WatchFolderImporter::GetStatus(JsonObject& out) {
    try {
        std::vector<WatchFolderInfo> folders;
        GetWatchFolders(folders);
        JsonArray list;
        for (const WatchFolderInfo& folder : folders) {
            JsonObject item;
            item.SetString("path", folder.path);
            item.SetString("status", folder.status);
            item.SetString("scan_time", folder.scan_time);
            item.SetString("update_time", folder.update_time);
            item.SetInt("num_imported", folder.num_imported);
            item.SetInt("num_total", folder.num_total);
            list.Append(item);
        }
        out.SetArray("Folders", list);
        return true;
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] Error: %s", "ZORVA::WatchFolderImporter::GetStatus", e.what());
        return false;
    }
}

// --- Notifications -------------------------------------------------------------------

namespace {

bool IsLinkToFolder(const std::string& path) {
    boost::system::error_code ec;
    if (!bfs::is_symlink(bfs::symlink_status(path, ec)) || ec) return false;
    return bfs::is_directory(path, ec);
}

}  // namespace

void WatchFolderImporter::OnChange(int watchId, int action, std::string rootPath,
                                   std::string name, void* userData) {
    auto* importer = static_cast<WatchFolderImporter*>(userData);
    if (importer == nullptr) return;
    try {
        importer->HandleChange(watchId, action, rootPath, name);
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] Error: %s", "ZORVA::WatchFolderImporter::OnChange", e.what());
    }
    const WatchFolderCallback callback = importer->changeCallback.load();
    if (callback != nullptr) {
        callback(watchId, action, rootPath, name, importer->changeUserData.load());
    }
}

void WatchFolderImporter::HandleChange(int watchId, int action, const std::string& rootPath,
                                       const std::string& name) {
    if (Stopping()) return;
    const std::string root = NormalizeFolderPath(rootPath);
    const std::string path = name.empty() ? root : NormalizeFolderPath(rootPath + "/" + name);
    switch (action) {
    case WatchActionAdded:
    case WatchActionNewName:
        // The scan does not go through links to folders; neither does the
        // watcher, or a folder inside would come in twice and one outside
        // the watch folder would come in at all.
        if (!name.empty() && IsLinkToFolder(path)) {
            Log().Log(3, "WatchFolderImporter : link to a folder [%s] is not followed", path.c_str());
            break;
        }
        OnFileAdded(path);
        break;
    case WatchActionRemoved:
    case WatchActionOldName:
        OnFileRemoved(path);
        break;
    case WatchActionModified:
        // Written in place: read again once it has settled.
        NoteDiscFolderChange(path);
        if (IsMediaFile(path)) AddPendingFile(path, true);
        break;
    case WatchActionRescan:
        // Changes were missed (or, for a folder inside, a disk was mounted
        // there): forget what has gone and look again.
        if (!name.empty()) {
            {
                std::lock_guard<std::mutex> guard(pendingLock);
                awayFolders.erase(path);
            }
            if (ImportInterface* iface = Interface()) iface->RememberMountPoints({path});
        }
        StartScanOnce(path, true);
        break;
    case WatchActionUnmounted:
        if (name.empty()) {
            OnRootUnmounted(root);
        } else {
            if (ImportInterface* iface = Interface()) iface->RememberMountPoints({path});
            OnDiskBelowGone(path);
        }
        break;
    default:
        Log().Log(3, "WatchFolderImporter : Unknown Action [%d] taken by Watch Id [%d]\n", action,
                  watchId);
        break;
    }
}

void WatchFolderImporter::OnFileAdded(const std::string& path) {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return;
    if (IsValidDirectory(path)) {
        if (!iface->IsMediaFolderKnown(path)) iface->AddMediaFolder(path);
        // A folder renamed inside the tree is not listed again by the
        // watcher, and its old name's objects were just removed.
        ScanDirectory(path, nullptr);
        return;
    }
    NoteDiscFolderChange(path);
    if (IsMediaFile(path)) AddPendingFile(path);
}

void WatchFolderImporter::OnRootUnmounted(const std::string& root) {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return;
    // The files are not gone, their disk is: nothing is removed from the
    // library, and the folder waits for the disk.
    Log().Log(3, "WatchFolderImporter : the disk of [%s] is not mounted; its items are kept", root.c_str());
    DropPendingBelow(root);
    {
        std::lock_guard<std::mutex> state(folderStateLock);
        WatchFolderInfo listed;
        if (!FindListed(root, listed) || !IsActive(listed)) return;
        iface->SetWatchFolderStatus(root, kDisconnected);
    }
    SyncWatchFolders();
}

void WatchFolderImporter::OnDiskBelowGone(const std::string& folder) {
    // As for a whole watch folder: the disk is away, its files are not gone.
    Log().Log(3, "WatchFolderImporter : the disk at [%s] is not mounted; its items are kept", folder.c_str());
    DropPendingBelow(folder);
    std::lock_guard<std::mutex> guard(pendingLock);
    awayFolders.insert(folder);
    countsChanged.insert(folder);
}

void WatchFolderImporter::NoteDiscFolderChange(const std::string& path) {
    const std::string dataFolder = ParentOf(path);
    if (!IsDiscDataFolderName(NameOf(dataFolder))) return;
    const std::string disc = ParentOf(dataFolder);
    if (disc.empty()) return;
    std::lock_guard<std::mutex> guard(pendingLock);
    discFolders[disc] = std::chrono::steady_clock::now();
}

void WatchFolderImporter::CheckSettledDiscFolders() {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    const auto settle = std::chrono::milliseconds(GetTiming().dvdSettleMs);
    std::vector<std::string> due;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        for (const auto& entry : discFolders) {
            if (now - entry.second >= settle) due.push_back(entry.first);
        }
    }
    std::vector<WatchFolderInfo> folders;
    iface->GetWatchFolders(folders);
    for (const std::string& disc : due) {
        if (Stopping()) return;
        bool watched = false;
        for (const WatchFolderInfo& folder : folders) {
            if (IsActive(folder) && IsSameOrInside(disc, folder.path)) watched = true;
        }
        bool settled = true;
        if (watched && IsDvdFolder(disc)) {
            // The identifier covers the sizes of every file: a disc still
            // being copied would get the wrong one. Each file must have lain
            // still for the settling time (a copy writing it moves its time).
            const std::string videoTs = FindEntryNoCase(disc, "VIDEO_TS", true);
            const std::time_t newest = std::time(nullptr) - (settle.count() + 999) / 1000;
            boost::system::error_code ec;
            for (bfs::directory_iterator it(videoTs, ec), end; !ec && it != end; it.increment(ec)) {
                boost::system::error_code typeError;
                if (!bfs::is_regular_file(it->symlink_status(typeError))) continue;
                const std::time_t modified = bfs::last_write_time(it->path(), typeError);
                if (typeError || modified > newest) settled = false;
            }
        } else {
            watched = false;  // not a disc (yet): a later file brings it back
        }
        {
            std::lock_guard<std::mutex> guard(pendingLock);
            auto it = discFolders.find(disc);
            // A file that came meanwhile starts the wait again.
            if (it == discFolders.end() || it->second > now) continue;
            if (watched && !settled) continue;
            discFolders.erase(it);
        }
        if (watched) iface->AddMediaFolder(disc);
    }
}

void WatchFolderImporter::OnFileRemoved(const std::string& path) {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return;
    // The path has gone, so only its name can tell a file from a folder.
    if (IsMediaFile(path)) {
        iface->RemoveMediaFile(path);
    } else {
        iface->RemoveMediaFolder(path);
    }
    std::lock_guard<std::mutex> guard(pendingLock);
    countsChanged.insert(path);
}

// --- Pending files -------------------------------------------------------------------

bool WatchFolderImporter::AddPendingFile(const std::string& path, bool written) {
    try {
        if (IsImageFile(path) || !IsValidFile(path)) return false;
        if (!IsValidUtf8(path)) {
            NoteUnknownPath(path);
            return false;
        }
        bool added = false;
        {
            std::lock_guard<std::mutex> guard(pendingLock);
            added = pending.insert(path).second;
            if (added) countsChanged.insert(path);
        }
        // The watcher calls a file settled when two looks some time apart
        // find it unchanged: the first look now lets the processor's next
        // step take a file that has lain still since, instead of the step
        // after.
        if (added || written) {
            if (const std::shared_ptr<IWatchFolder> w = Watcher()) w->IsFileReady(path);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Bytes outside printable ASCII as \xNN, so that the log line stays text.
std::string EscapedPath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

}  // namespace

// A file whose path is not UTF-8 cannot be shown (every reply is UTF-8 JSON):
// it is told once and counted as unknown in its watch folder.
void WatchFolderImporter::NoteUnknownPath(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        if (!unknownPaths.insert(path).second) return;
    }
    Log().Log(2, "WatchFolderImporter : WARN: not importing %s: the path is not UTF-8", EscapedPath(path).c_str());
    ImportInterface* iface = Interface();
    if (iface == nullptr) return;
    std::vector<WatchFolderInfo> folders;
    iface->GetWatchFolders(folders);
    for (const WatchFolderInfo& folder : folders) {
        if (!IsActive(folder) || !IsSameOrInside(path, folder.path)) continue;
        int count = 0;
        {
            std::lock_guard<std::mutex> guard(pendingLock);
            for (const std::string& unknown : unknownPaths) count += IsSameOrInside(unknown, folder.path) ? 1 : 0;
        }
        iface->SetWatchFolderUnknownCount(folder.path, count);
    }
}

size_t WatchFolderImporter::GetPendingCount() {
    std::lock_guard<std::mutex> guard(pendingLock);
    return pending.size();
}

void WatchFolderImporter::DropPendingBelow(const std::string& folder) {
    std::lock_guard<std::mutex> guard(pendingLock);
    for (auto it = pending.begin(); it != pending.end();) {
        it = IsSameOrInside(*it, folder) ? pending.erase(it) : std::next(it);
    }
    for (auto it = discFolders.begin(); it != discFolders.end();) {
        it = IsSameOrInside(it->first, folder) ? discFolders.erase(it) : std::next(it);
    }
    for (auto it = importRetries.begin(); it != importRetries.end();) {
        it = IsSameOrInside(it->first, folder) ? importRetries.erase(it) : std::next(it);
    }
}

bool WatchFolderImporter::ProcessPendingFiles() {
    ImportInterface* iface = Interface();
    const std::shared_ptr<IWatchFolder> w = Watcher();
    if (iface == nullptr || !w) return false;

    std::vector<WatchFolderInfo> folders;
    iface->GetWatchFolders(folders);
    const auto watchedBy = [&](const std::string& path) -> std::string {
        for (const WatchFolderInfo& folder : folders) {
            if (IsActive(folder) && IsSameOrInside(path, folder.path)) return folder.path;
        }
        return "";
    };
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> candidates;
    std::vector<std::string> retryDue;
    std::set<std::string> touched;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        for (const std::string& path : countsChanged) {
            const std::string folder = watchedBy(path);
            if (!folder.empty()) touched.insert(folder);
        }
        countsChanged.clear();
        candidates.assign(pending.begin(), pending.end());
        for (const auto& entry : importRetries) {
            if (entry.second.next <= now) retryDue.push_back(entry.first);
        }
    }

    // Readiness is checked without the lock, so notifications keep flowing.
    std::vector<std::string> ready;
    std::vector<std::string> dropped;
    bool unsettled = false;
    // Each path moves on to the list it belongs to: a first scan holds tens
    // of thousands, and one copy of them at a time is enough.
    for (std::string& path : candidates) {
        if (Stopping()) return false;
        boost::system::error_code ec;
        const bool isFile = bfs::is_regular_file(path, ec);
        if (watchedBy(path).empty() || !isFile) {
            dropped.push_back(std::move(path));
            continue;
        }
        const auto size = bfs::file_size(path, ec);
        if (ec || size == 0) {
            unsettled = true;
            continue;
        }
        if (w->IsFileReady(path)) {
            ready.push_back(std::move(path));
        } else {
            unsettled = true;
        }
    }
    const size_t candidateCount = candidates.size();
    std::vector<std::string>().swap(candidates);
    for (const std::string& path : retryDue) {
        boost::system::error_code ec;
        if (watchedBy(path).empty() || !bfs::is_regular_file(path, ec)) {
            dropped.push_back(path);
        } else if (std::find(ready.begin(), ready.end(), path) == ready.end()) {
            ready.push_back(path);
        }
    }
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        for (const std::string& path : dropped) {
            pending.erase(path);
            importRetries.erase(path);
        }
        for (const std::string& path : ready) pending.erase(path);
    }
    for (const std::string& path : dropped) {
        const std::string folder = watchedBy(path);
        if (!folder.empty()) touched.insert(folder);
    }
    const Timing t = GetTiming();
    // Read on a few threads, stored in batches; a stop ends it between files.
    std::vector<int> outcomes;
    const auto importStart = std::chrono::steady_clock::now();
    iface->ImportMediaFiles(ready, outcomes, [this] { return Stopping(); });
    if (ready.size() > 1) {
        int stored = 0, failed = 0;
        for (int outcome : outcomes) {
            stored += outcome > 0 ? 1 : 0;
            failed += outcome < 0 ? 1 : 0;
        }
        Log().Log(3, "WatchFolderImporter : %d of %d settled file(s) stored, %d to be tried again, %lld ms", stored,
                  static_cast<int>(ready.size()), failed,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - importStart)
                                             .count()));
    }
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const std::string& path = ready[i];
        const int outcome = outcomes[i];
        touched.insert(watchedBy(path));
        std::lock_guard<std::mutex> guard(pendingLock);
        if (outcome >= 0) {
            importRetries.erase(path);
            continue;
        }
        // The library could not store it (a full disk, say): it stays to be
        // tried again, less often the longer it fails.
        ImportRetry& retry = importRetries[path];
        const bool first = retry.delayMs <= 0;
        retry.delayMs = first ? t.importRetryMs : std::min(retry.delayMs * 2, t.importRetryMaxMs);
        retry.next = std::chrono::steady_clock::now() + std::chrono::milliseconds(retry.delayMs);
        if (first) {
            Log().Log(2, "WatchFolderImporter : [%s] could not be stored; it is tried again, first in %d ms",
                      path.c_str(), retry.delayMs);
        }
    }
    if (Stopping()) return false;
    CheckSettledDiscFolders();
    UpdateImportCounts(touched);
    if (candidateCount >= kHandBackAfterFiles) {
        // This thread now waits for the next change: the pass's lists and
        // what the import left free on its arena go back to the system.
        std::vector<std::string>().swap(ready);
        std::vector<std::string>().swap(dropped);
        ReleaseHeap(true);
    }
    return unsettled;
}

void WatchFolderImporter::UpdateImportCounts(const std::set<std::string>& folders) {
    ImportInterface* iface = Interface();
    if (iface == nullptr || folders.empty()) return;
    bool changed = false;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const int stored = iface->CountStoredFiles(folder);
        if (stored < 0) continue;
        int queued = 0;
        {
            std::lock_guard<std::mutex> guard(pendingLock);
            for (const std::string& path : pending) queued += IsSameOrInside(path, folder) ? 1 : 0;
            for (const auto& entry : importRetries) queued += IsSameOrInside(entry.first, folder) ? 1 : 0;
        }
        WatchFolderInfo before;
        if (!iface->GetWatchFolder(folder, before)) continue;
        if (before.num_imported == stored && before.num_queued == queued &&
            before.num_total == stored + queued) {
            continue;
        }
        std::lock_guard<std::mutex> state(folderStateLock);
        changed = iface->SetWatchFolderImportCounts(folder, stored, queued) || changed;
    }
    if (changed) SyncWatchFolders();
}

// --- Scans ---------------------------------------------------------------------------

void WatchFolderImporter::StartScanOnce(const std::string& path, bool prune) {
    std::lock_guard<std::mutex> guard(threadsLock);
    if (Stopping() || !initialized) return;
    for (auto it = scanOnceThreads.begin(); it != scanOnceThreads.end();) {
        auto worker = std::static_pointer_cast<WatchFolderScanOnce>((*it)->GetWorker());
        if (worker && worker->IsDone()) {
            (*it)->Stop();
            it = scanOnceThreads.erase(it);
        } else {
            ++it;
        }
    }
    auto worker = std::make_shared<WatchFolderScanOnce>(this, path, prune);
    auto thread = std::make_shared<Thread>(ThreadGroup::NextThreadId(), worker);
    thread->Start();
    scanOnceThreads.push_back(thread);
}

void WatchFolderImporter::RunScanOnce(const std::string& path, bool prune) {
    if (prune) PruneGoneFiles(path);
    WatchFolderInfo listed;
    if (FindListed(path, listed)) {
        ScanFolder(path);
        return;
    }
    // A folder inside a watch folder (a disk mounted there): its files, not
    // the watch folder's state.
    ScanDirectory(path, nullptr);
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        countsChanged.insert(path);
    }
    WakeProcessor();
}

void WatchFolderImporter::WakeProcessor() {
    std::shared_ptr<WatchFolderCacheProcessor> waiting;
    {
        std::lock_guard<std::mutex> guard(processorLock);
        waiting = processor;
    }
    if (waiting) waiting->Wake();
}

void WatchFolderImporter::RememberMountPointsBelow(const std::string& folder) {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return;
    // The mount table names real paths; the library knows the folder's.
    const std::string resolved = ResolvedFolderPath(folder);
    std::set<std::string> below;
    for (const std::string& point : LocationType::MountPoints()) {
        if (point == resolved || !IsSameOrInside(point, resolved)) continue;
        const std::string rest = resolved == "/" ? point : point.substr(resolved.size());
        below.insert(folder == "/" ? rest : folder + rest);
    }
    iface->RememberMountPoints(below);
}

void WatchFolderImporter::PruneGoneFiles(const std::string& folder) {
    ImportInterface* iface = Interface();
    if (iface == nullptr) return;
    std::vector<std::string> files;
    if (!iface->GetMediaFilesInFolder(folder, files)) return;
    std::set<std::string> away;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        away = awayFolders;
    }
    for (const std::string& file : files) {
        if (Stopping()) return;
        // A disk that is not mounted has not lost its files.
        const bool onAwayDisk = std::any_of(away.begin(), away.end(), [&](const std::string& folderAway) {
            return IsSameOrInside(file, folderAway);
        });
        if (!onAwayDisk && !Exists(file)) iface->RemoveMediaFile(file);
    }
}

void WatchFolderImporter::ScheduleRetry(const std::string& path) {
    const Timing t = GetTiming();
    std::lock_guard<std::mutex> guard(retryLock);
    Retry& retry = retries[path];
    retry.delayMs = retry.delayMs <= 0 ? t.disconnectedRetryMs
                                       : std::min(retry.delayMs * 2, t.disconnectedRetryMaxMs);
    retry.next = std::chrono::steady_clock::now() + std::chrono::milliseconds(retry.delayMs);
}

void WatchFolderImporter::ScanFolder(const std::string& path) { RunScan(path, nullptr); }

bool WatchFolderImporter::RunScan(const std::string& path, SkipKnownCounts* skipKnown) {
    ImportInterface* iface = Interface();
    if (iface == nullptr || Stopping()) return false;
    WatchFolderInfo listed;
    bool isListed = false;

    // A root whose disk is not mounted is an empty folder (or none): not the
    // folder the user chose, whose files must not look gone.
    bool detached = false;
    if (const std::shared_ptr<IWatchFolder> w = Watcher()) {
        const int id = w->FindWatchId(path);
        detached = id > 0 && !w->IsAttached(id);
    }
    if (detached || !IsValidDirectory(path)) {
        ScheduleRetry(path);
        {
            std::lock_guard<std::mutex> state(folderStateLock);
            isListed = FindListed(path, listed);
            if (isListed && !IsActive(listed)) return false;
            // The row is written only when the folder has just gone.
            if (isListed && listed.status == kDisconnected) return false;
            iface->SetWatchFolderStatus(path, kDisconnected);
        }
        SyncWatchFolders();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(retryLock);
        retries.erase(path);
    }
    RememberMountPointsBelow(path);
    // A folder that was missing when it was to be watched (a disk mounted
    // late, a share that came back) is watched from now on.
    if (const std::shared_ptr<IWatchFolder> w = Watcher()) {
        WatchFolderInfo current;
        if (w->FindWatchId(path) <= 0 && FindListed(path, current) && IsActive(current) &&
            w->AddWatch(path, true) > 0) {
            Log().Log(3, "WatchFolderImporter : folder [%s] is there again and watched", path.c_str());
        }
    }
    {
        std::lock_guard<std::mutex> state(folderStateLock);
        isListed = FindListed(path, listed);
        if (isListed && !IsActive(listed)) return false;
        // One scan of a folder at a time; a second would count its files twice.
        if (isListed && listed.status == kScanning) return false;
        iface->SetWatchFolderStatus(path, kScanning);
    }
    int count = 0;
    bool failed = false;
    try {
        count = ScanDirectory(path, skipKnown);
    } catch (const std::exception& e) {
        Log().Log(1, "[%s] Error: %s", "ZORVA::WatchFolderImporter::ScanFolder", e.what());
        failed = true;
    }
    {
        std::lock_guard<std::mutex> state(folderStateLock);
        WatchFolderInfo now;
        // Removed while the scan ran: the removal stands.
        if (FindListed(path, now) && !IsActive(now)) return false;
        if (Stopping() || failed) {
            // An interrupted scan does not count; the folder keeps its last state.
            if (isListed) iface->SetWatchFolderStatus(path, listed.status);
            return false;
        }
        iface->SetWatchFolderStatus(path, kScanned);
        iface->SetWatchFolderScanTime(path, std::to_string(Now()));
        // The scan saw every file: the count replaces the last one instead of
        // adding to it, so rescans and restarts do not inflate the total.
        iface->SetWatchFolderScanResult(path, count);
    }
    SyncWatchFolders();
    // What the library holds below it now, without waiting for an import.
    UpdateImportCounts({path});
    // The files it queued need not wait for the processor's next interval.
    if (GetPendingCount() > 0) WakeProcessor();
    return true;
}

void WatchFolderImporter::RunStartupScan(const std::vector<std::string>& paths) {
    // Also when a scan throws: the periodic rescan waits for this flag.
    struct ClearOnExit {
        std::atomic<bool>& flag;
        ~ClearOnExit() { flag = false; }
    } clear{startupScanRunning};
    using Clock = std::chrono::steady_clock;
    const auto Millis = [](Clock::time_point since) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
    };
    const Clock::time_point start = Clock::now();
    Log().Log(3, "WatchFolderImporter : start-up scan of %d watch folder(s) ...",
              static_cast<int>(paths.size()));
    SkipKnownCounts total;
    int scanned = 0;
    for (const std::string& path : paths) {
        if (Stopping()) break;
        const Clock::time_point folderStart = Clock::now();
        SkipKnownCounts counts;
        if (!RunScan(path, &counts)) {
            if (!Stopping()) {
                Log().Log(3, "WatchFolderImporter : start-up scan skipped folder [%s]",
                          path.c_str());
            }
            continue;
        }
        ++scanned;
        total.found += counts.found;
        total.known += counts.known;
        total.queued += counts.queued;
        Log().Log(3,
                  "WatchFolderImporter : start-up scan of [%s]: %d media files, %d in the "
                  "library, %d new, %lld ms",
                  path.c_str(), counts.found, counts.known, counts.queued, Millis(folderStart));
    }
    if (Stopping()) {
        Log().Log(3, "WatchFolderImporter : start-up scan stopped after %d of %d folder(s)",
                  scanned, static_cast<int>(paths.size()));
    } else {
        Log().Log(3,
                  "WatchFolderImporter : start-up scan finished: %d of %d folder(s), %d media "
                  "files, %d in the library, %d new, %lld ms",
                  scanned, static_cast<int>(paths.size()), total.found, total.known,
                  total.queued, Millis(start));
    }
}

bool WatchFolderImporter::QueueUnlessKnown(const std::string& path, SkipKnownCounts& counts) {
    if (IsImageFile(path) || !IsValidFile(path)) return false;
    ++counts.found;
    ImportInterface* iface = Interface();
    if (iface != nullptr && iface->IsMediaFileKnown(path)) {
        ++counts.known;
        return true;
    }
    if (!AddPendingFile(path)) return false;
    ++counts.queued;
    return true;
}

int WatchFolderImporter::ScanDirectory(const std::string& top, SkipKnownCounts* skipKnown) {
    ImportInterface* iface = Interface();
    boost::system::error_code ec;
    if (!bfs::is_directory(top, ec)) return 0;
    int count = 0;
    // Iterative, and each folder is listed whole and closed before its
    // sub-folders are: a deep tree costs neither stack nor one open
    // descriptor per level.
    std::vector<std::string> stack{top};
    while (!stack.empty() && !Stopping()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        std::vector<std::string> subfolders;
        std::vector<std::string> files;
        bool holdsDisc = false;
        {
            boost::system::error_code listError;
            bfs::directory_iterator it(folder, listError);
            for (; !listError && it != bfs::directory_iterator(); it.increment(listError)) {
                if (Stopping()) break;
                const std::string name = it->path().filename().string();
                const std::string entry = folder == "/" ? "/" + name : folder + "/" + name;
                boost::system::error_code statError;
                const bfs::file_status status = bfs::symlink_status(entry, statError);
                if (statError) continue;
                // Links to folders are not followed: they could lead round in a loop.
                if (bfs::is_directory(status)) {
                    subfolders.push_back(entry);
                    if (boost::algorithm::iequals(name, "VIDEO_TS")) holdsDisc = true;
                } else if (IsMediaFile(entry)) {
                    files.push_back(entry);
                }
            }
            if (listError) {
                Log().Log(2, "WatchFolderImporter : cannot read folder [%s]: %s", folder.c_str(),
                          listError.message().c_str());
            }
        }
        // A folder known from before its disc was copied in becomes a disc now.
        if (holdsDisc && iface != nullptr && IsDvdFolder(folder)) iface->AddMediaFolder(folder);
        for (const std::string& entry : subfolders) {
            if (iface != nullptr && !iface->IsMediaFolderKnown(entry)) iface->AddMediaFolder(entry);
        }
        for (const std::string& entry : files) {
            if (Stopping()) break;
            if (skipKnown != nullptr ? QueueUnlessKnown(entry, *skipKnown) : AddPendingFile(entry)) ++count;
        }
        stack.insert(stack.end(), subfolders.rbegin(), subfolders.rend());
    }
    return count;
}

void WatchFolderImporter::RescanDueFolders() {
    ImportInterface* iface = Interface();
    if (iface == nullptr || startupScanRunning) return;
    const Timing t = GetTiming();
    std::vector<WatchFolderInfo> folders;
    iface->GetWatchFolders(folders);
    for (const WatchFolderInfo& folder : folders) {
        if (Stopping()) return;
        if (folder.status == kScanning || folder.status == kDeleted) continue;
        try {
            if (folder.status == kDisconnected) {
                bool due = true;
                {
                    std::lock_guard<std::mutex> guard(retryLock);
                    auto it = retries.find(folder.path);
                    if (it != retries.end()) due = std::chrono::steady_clock::now() >= it->second.next;
                }
                if (due) ScanFolder(folder.path);
                continue;
            }
            const int64_t age = Now() - ParseScanTime(folder.scan_time);
            if (age <= t.rescanSeconds) continue;
            // The list is a copy: a one-shot scan may have finished since.
            WatchFolderInfo current;
            if (!FindListed(folder.path, current) || current.status == kScanning ||
                !IsActive(current) || Now() - ParseScanTime(current.scan_time) <= t.rescanSeconds) {
                continue;
            }
            Log().Log(3, "Scanning folder [%s]", folder.path.c_str());
            ScanFolder(folder.path);
        } catch (const std::exception& e) {
            Log().Log(1, "[%s] Error: %s", "ZORVA::WatchFolderImporter::RescanDueFolders",
                      e.what());
        }
    }
}

}  // namespace ZORVA
