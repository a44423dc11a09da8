// Import of watch-folder files and folders into the objects and
// object_details tables, and the status changes that go with removal.
#include <soci/soci.h>

#include <boost/filesystem.hpp>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale>
#include <sched.h>

#include <algorithm>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"
#include "XmlToJson.h"
#include "database/DBInterface.h"
#include "database/NativeRows.h"
#include "HeapRelease.h"
#include "library/readers/DvdIdentifier.h"
#include "library/readers/MediaContainer.h"
#include "library/manager/MediaManager.h"
#include "library/readers/PatternManager.h"
#include "library/readers/TagReader.h"

namespace ZORVA {

namespace {

namespace bfs = boost::filesystem;

const char* const kMediaServerApp = "ZMediaServer";
// Put before a folder's path to form the DVD's filepath, so that a folder and the DVD inside it
// can each have a row.
const char* const kDvdPrefix = "dvd://";
// Longest album-art folder name in bytes; file systems allow 255.
const size_t kMaxFolderNameBytes = 180;
// A *.dvdid.xml beside a DVD holds one short identifier.
const size_t kMaxDvdIdXmlBytes = 64 * 1024;

Logger& Log() { return Logger::Instance(); }

// Set when a file's rows could not be written (ImportMediaFile tells that
// from a refusal); one import runs on one thread from start to end.
thread_local bool importWriteFailed = false;

// The half-open byte range of the paths below a folder: "<root>/..." lies in
// ["<root>/", "<root>0") since "0" follows "/".
std::pair<std::string, std::string> RangeBelow(const std::string& root) {
    // The general form would give "//" as the lower end for the root folder, above which ordinary
    // paths such as "/a" would sort outside the range.
    if (root == "/") return {"/", "0"};
    return {root + "/", root + "0"};
}

// Size and last write time ("%Y-%m-%dT%H:%M:%SZ") of a file; false when it
// cannot be read.
bool ReadFileStamp(const std::string& path, uint64_t& size, std::string& modified) {
    // The error_code forms are used because a file may vanish between the two calls; that gives
    // false instead of an exception. The results are written after both calls succeeded.
    boost::system::error_code error;
    const std::time_t time = bfs::last_write_time(path, error);
    if (error) return false;
    const auto bytes = bfs::file_size(path, error);
    if (error) return false;
    size = static_cast<uint64_t>(bytes);
    modified = FormatUtcIso(static_cast<int64_t>(time));
    return true;
}

// "/a/b/" gives "b", a bare "b" gives itself and "/" gives an empty name.
std::string LastElement(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare "b" gives "", which callers treat as having no
// folder.
std::string ParentFolder(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

// The last extension goes: "a.b.mkv" gives "a.b". A name such as ".hidden" stays whole, as its one
// dot starts it.
std::string Stem(const std::string& path) {
    const std::string name = LastElement(path);
    const size_t dot = name.find_last_of('.');
    return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

std::string Lower(const std::string& text) {
    std::string out = text;
    const std::locale locale;
    for (char& c : out) {
        // Bytes from 0x80 up belong to UTF-8 sequences and are left alone; changing them one by
        // one would break the text.
        if (static_cast<unsigned char>(c) < 0x80) c = std::tolower(c, locale);
    }
    return out;
}

std::string Trim(const std::string& text) {
    const char* const space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Empty text is not a number here. ReadMusicTrack uses this to drop titles that are mere track
// numbers.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A name that says season 0 ("S00E01", "Season 0"): specials, which keep it.
bool NamesSeasonZero(const std::string& name) {
    // Expects lower-case text. "s00e01", "s0x3" and "season 0" match; "s01e01" and "season 05" do
    // not, because another digit follows the zeros.
    static const std::regex seasonZero(
        R"((^|[^a-z0-9])(s0+(e[0-9]|x[0-9]|[^a-z0-9]|$)|season[ ._-]*0+([^0-9]|$)))");
    return std::regex_search(name, seasonZero);
}

}  // namespace

// --- Files ----------------------------------------------------------------------

bool MediaManager::IsSampleOrTrailerName(const std::string& name) {
    // The last word before the extension: "movie-sample.mkv" and "Title
    // (2010)-trailer.mp4" are extras, "Trailer.Park.Boys.S01E01.mkv" and an
    // episode titled "Sample Size" are not.
    const std::string stem = Lower(Stem(name));
    // Closing brackets and dots are skipped first, so "film (trailer)" still ends in the word
    // "trailer".
    const size_t end = stem.find_last_not_of(" .-_()[]{}");
    if (end == std::string::npos) return false;
    const size_t start = stem.find_last_of(" .-_()[]{}", end);
    // For "movie-sample" the dash is at 5 and the end at 11, so six characters from 6 are taken:
    // "sample".
    const std::string word = stem.substr(start == std::string::npos ? 0 : start + 1,
                                         end - (start == std::string::npos ? 0 : start + 1) + 1);
    return word == "sample" || word == "trailer" || word == "teaser";
}

// Refuses hidden files, unreadable paths, extras by name and files lying directly in a sample or
// trailer folder. The kind of file is not judged here; ReadMediaFile does that afterwards.
bool MediaManager::IsImportableFile(const std::string& path) {
    const std::string name = LastElement(path);
    const std::string parent = Lower(LastElement(ParentFolder(path)));
    if (name.empty() || name[0] == '.') return false;
    // Linux has no hidden or system attribute; a path that cannot be read is
    // refused as the attribute query would refuse it.
    if (!Exists(path)) return false;
    if (IsSampleOrTrailerName(name)) return false;
    // The immediate parent counts alone: "/tv/sample/a.mkv" is refused, "/tv/sample/x/a.mkv" is
    // not.
    if (parent == "sample" || parent == "samples" || parent == "trailer" || parent == "trailers")
        return false;
    return true;
}

// Audio is asked first, so an extension that is in both the audio and the video list gets 5.
// Whatever fits none of the three gets 1.
int MediaManager::ClassIdForExtension(const std::string& extension) {
    if (IsAudioExtension(extension)) return 5;
    if (IsVideoExtension(extension)) return 7;
    if (IsImageExtension(extension)) return 8;
    return 1;
}

// Reads and stores on the calling thread. `file` holds the path's guard until this returns, so no
// other import of the path comes between the two halves.
bool MediaManager::AddMediaFile(const std::string& path) {
    ReadFile file;
    return ReadMediaFile(path, file, nullptr) && StoreRead(file);
}

// Gathers a file's rows without writing them to the database. `lookups` is null for a single
// import and shared by the readers of a batch. On false, out.current tells an unchanged file from
// a refused one.
bool MediaManager::ReadMediaFile(const std::string& path, ReadFile& out, FolderLookups* lookups) {
    if (!IsImportableFile(path)) return false;
    if (IsImageFile(path)) return false;
    const bool audio = IsAudioFile(path);
    // Video goes first. A file that is both by its extension but has no picture stream falls
    // through to the music branch below.
    if (IsVideoFile(path)) {
        // ".ogg" is both; only a file with a picture stream is a video.
        if (!audio || HasVideoStream(path)) return ReadVideo(path, out, lookups);
    }
    if (audio) return ReadMusicTrack(path, out, lookups);
    return false;
}

// The flag belongs to the thread and outlives a call, so it is cleared before the import and again
// after it has been read. A false result without the flag is a refusal.
MediaManager::ImportOutcome MediaManager::ImportMediaFile(const std::string& path) {
    importWriteFailed = false;
    const bool stored = AddMediaFile(path);
    const bool failed = importWriteFailed;
    importWriteFailed = false;
    if (stored) return ImportOutcome::Stored;
    return failed ? ImportOutcome::WriteFailed : ImportOutcome::Refused;
}

// --- Batched import ----------------------------------------------------------

struct MediaManager::FolderLookups {
    // One batched import owns one of these, so remembered answers last as long as that import. The
    // lock is held for the tables alone and not during the searches, which may therefore run twice
    // for one folder and store the same answer.
    explicit FolderLookups(MediaManager& manager) : manager(manager) {}

    int ParentId(const std::string& path) {
        const std::string folder = ParentFolder(path);
        {
            std::lock_guard<std::mutex> guard(lock);
            auto it = parentIds.find(folder);
            if (it != parentIds.end()) return it->second;
        }
        const int id = manager.FindObjectByFilePath(folder);
        // A folder not stored yet may be stored by the time the next file
        // of it comes.
        if (id != -1) {
            std::lock_guard<std::mutex> guard(lock);
            parentIds[folder] = id;
        }
        return id;
    }

    // An empty answer is remembered as well, so a folder without an image is not searched for each
    // of its tracks.
    std::string FolderImage(const std::string& path) {
        const std::string folder = ParentFolder(path);
        {
            std::lock_guard<std::mutex> guard(lock);
            auto it = folderImages.find(folder);
            if (it != folderImages.end()) return it->second;
        }
        const std::string image = GetFolderImage(path);
        std::lock_guard<std::mutex> guard(lock);
        folderImages[folder] = image;
        return image;
    }

    // Folders without an identifier file are remembered; one that has it
    // is read (and logged) for each video, as a single import does.
    std::string DvdIdXml(const std::string& path) {
        const std::string folder = ParentFolder(path);
        {
            std::lock_guard<std::mutex> guard(lock);
            if (foldersWithoutDvdId.count(folder) != 0) return "";
        }
        bool found = false;
        // `found` separates a folder without the file from one whose file gave no identifier; the
        // text is empty in both cases.
        const std::string id = ReadDvdIdXmlOf(path, found);
        if (!found) {
            std::lock_guard<std::mutex> guard(lock);
            foldersWithoutDvdId.insert(folder);
        }
        return id;
    }

    MediaManager& manager;
    std::mutex lock;  // guards the tables below
    std::map<std::string, int> parentIds;
    std::map<std::string, std::string> folderImages;
    std::set<std::string> foldersWithoutDvdId;
};

MediaManager::ReadFile::ReadFile() = default;
MediaManager::ReadFile::~ReadFile() = default;
// The guard moves along with the rows, so the path stays held by whoever has the file.
MediaManager::ReadFile::ReadFile(ReadFile&&) noexcept = default;
MediaManager::ReadFile& MediaManager::ReadFile::operator=(ReadFile&&) noexcept = default;

// Answers -1 when the parent folder has no row, and the object is then stored with that parent.
int MediaManager::FindParentId(const std::string& path, FolderLookups* lookups) {
    return lookups != nullptr ? lookups->ParentId(path) : FindObjectByFilePath(ParentFolder(path));
}

// A batch has at least one file. A reader count of 0, or a negative one, leaves the choice to
// ImportMediaFiles when it starts.
void MediaManager::SetImportBatching(int filesPerBatch, int readerThreads) {
    importBatchSize = std::max(1, filesPerBatch);
    importReaders = std::max(0, readerThreads);
}

namespace {

// The least time between two heap trims while batches are being stored.
constexpr std::chrono::milliseconds kImportTrimSpacing{250};

// Counts the CPUs this process may run on, which can be fewer than the machine has. When the
// question fails, one is assumed.
int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace

// Reader threads turn paths into slots; the calling thread takes the slots in path order, gathers
// those with rows and has `flush` write them batch by batch. outcomes[i] belongs to paths[i], and
// what a stop leaves unread stays NotReached. `stop` and `afterBatch` run on the calling thread.
// `stop` may be called with slotsLock held, which holds up the readers, so it should answer
// quickly.
void MediaManager::ImportMediaFiles(const std::vector<std::string>& paths, std::vector<ImportOutcome>& outcomes,
                                    const std::function<bool()>& stop, const std::function<void()>& afterBatch) {
    outcomes.assign(paths.size(), ImportOutcome::NotReached);
    if (paths.empty()) return;
    const size_t batchSize = static_cast<size_t>(std::max(1, importBatchSize.load()));
    size_t readers = static_cast<size_t>(importReaders.load());
    // Without a configured count, four readers at most; on a machine with two usable CPUs, two.
    if (readers == 0) readers = static_cast<size_t>(std::min(4, UsableCpus()));
    readers = std::min(readers, paths.size());
    // How far the readers may run ahead of the writer: enough to keep both
    // busy, little enough that a large import holds few files in memory.
    const size_t window = std::max<size_t>(2 * batchSize, 4 * readers);

    // One path's result on its way from a reader to the writer. Without rows the outcome is final
    // when the slot arrives; with rows `flush` decides it.
    struct Slot {
        ReadFile file;
        bool hasRows = false;
        ImportOutcome outcome = ImportOutcome::Refused;
    };
    FolderLookups lookups(*this);
    // An empty pointer means that no reader has finished the path yet.
    std::vector<std::unique_ptr<Slot>> slots(paths.size());
    // Guards slots, next, released and stopping, which the readers and the calling thread share.
    std::mutex slotsLock;
    // `readable` wakes readers that wait for the window to move, `readDone` wakes the writer that
    // waits for a slot.
    std::condition_variable readable, readDone;
    size_t next = 0;      // the next path a reader takes
    size_t released = 0;  // the paths the writer has taken
    bool stopping = false;

    auto read = [&]() {
        size_t filesRead = 0;
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(slotsLock);
                // With a window of 16 and nothing released, paths 0 to 15 can be taken. Path 16
                // waits until the writer has taken path 0, when 16 < 1 + 16 holds.
                readable.wait(lock, [&] { return stopping || next >= paths.size() || next < released + window; });
                if (stopping || next >= paths.size()) break;
                // Taken and advanced under the lock, so two readers do not get the same path.
                i = next++;
            }
            ++filesRead;
            std::unique_ptr<Slot> slot(new Slot);
            // An exception that leaves a thread's function ends the whole process. It is logged
            // here and the file counts as refused.
            try {
                slot->hasRows = ReadMediaFile(paths[i], slot->file, &lookups);
            } catch (const std::exception& e) {
                Log().Log(1, "[%s] %s: %s", "ZORVA::MediaManager::ImportMediaFiles", paths[i].c_str(), e.what());
                slot->hasRows = false;
            }
            if (!slot->hasRows) {
                slot->outcome = slot->file.current ? ImportOutcome::Current : ImportOutcome::Refused;
                // Nothing of this file will be stored, so its path is freed now instead of when
                // the writer reaches the slot.
                slot->file.guard.reset();
            }
            {
                std::lock_guard<std::mutex> lock(slotsLock);
                slots[i] = std::move(slot);
            }
            readDone.notify_all();
        }
        // A reader that read many files leaves the top of its arena behind
        // for the next import's readers otherwise.
        if (filesRead >= batchSize) ReleaseHeap(true);
    };
    std::vector<std::thread> threads;
    threads.reserve(readers);
    // The readers work on this function's locals by reference, so they have to be joined before it
    // returns.
    for (size_t r = 0; r < readers; ++r) threads.emplace_back(read);

    // The earliest change time among the objects stored since the last
    // virtual-folder pass: where the next pass starts.
    std::string passSince;
    // The first batch is listed at once; later ones at most once a second.
    Clock::time_point lastPass{};
    // passSince is cleared only after a pass has run. When another pass is in the way and this is
    // not the last call, it stays set, and a later flush covers these objects too.
    auto runPass = [&](bool last) {
        if (passSince.empty()) return;
        bool result = true;
        if (TryUpdateVirtualContainers(passSince, result)) {
            passSince.clear();
            lastPass = Clock::now();
            return;
        }
        // Another pass runs (the metadata updater's): the last batch waits
        // for it and then has its own, so that nothing is left for later.
        while (last && !(stop && stop())) {
            // Looks again every 20 ms until the other pass has ended or the caller wants to stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (TryUpdateVirtualContainers(passSince, result)) {
                passSince.clear();
                return;
            }
        }
    };

    // What the readers free between two batches (pictures decoded and
    // scaled, containers probed) lies in their arenas' free lists, page
    // upon page, until it is handed back: at most every kImportTrimSpacing
    // while they read, and once at the end of a large import (a small one
    // leaves it to the library's next rest).
    Clock::time_point lastTrim = Clock::now();
    auto trim = [&](bool last) {
        if (!last && Clock::now() - lastTrim < kImportTrimSpacing) return;
        ReleaseHeap(last);
        lastTrim = Clock::now();
    };

    // Each slot with the index of its path. The guards inside keep the paths held until the batch
    // is cleared.
    std::vector<std::pair<size_t, std::unique_ptr<Slot>>> batch;
    // Writes what has been gathered, notes the outcomes and then lets the virtual folders catch
    // up. The album art has to come first, because it can still change detail.album_art_url, which
    // is copied into the rows further down.
    auto flush = [&](bool last) {
        if (!batch.empty()) {
            // The album art first, as each single import registers it before
            // its rows; then the new files in one transaction, known ones one
            // by one.
            for (auto& entry : batch) {
                if (!entry.second->hasRows || !entry.second->file.music) continue;
                // This may wait for a reader that is extracting the same album's art. That reader
                // needs nothing from this thread to finish, so the wait cannot lock both up.
                FinishAlbumArt(entry.second->file, &lookups);
                RegisterAlbumArt(entry.second->file);
            }
            std::vector<ObjectWithDetail> pairs;
            // pairSlot[p] is the place in the batch of pairs[p]. With a known file in the middle
            // of three, it holds 0 and 2.
            std::vector<size_t> pairSlot;
            for (size_t b = 0; b < batch.size(); ++b) {
                Slot& slot = *batch[b].second;
                if (!slot.hasRows) continue;
                if (slot.file.known == -1) {
                    ObjectWithDetail pair;
                    pair.object = slot.file.object;
                    pair.object.status = slot.file.status;
                    pair.detail = slot.file.detail;
                    pairs.push_back(std::move(pair));
                    pairSlot.push_back(b);
                    continue;
                }
                // StoreReadFile sets the flag when a write failed. False without it means that the
                // stored row could not be read, which counts as a refusal.
                importWriteFailed = false;
                const bool stored =
                    StoreReadFile(slot.file.known, slot.file.object, slot.file.detail, slot.file.status);
                slot.outcome = stored ? ImportOutcome::Stored
                                      : (importWriteFailed ? ImportOutcome::WriteFailed : ImportOutcome::Refused);
                importWriteFailed = false;
            }
            DBInterface* db = GetDBInterface();
            const bool written = !pairs.empty() && db != nullptr && db->InsertObjectsAndDetails(pairs);
            for (size_t p = 0; p < pairs.size(); ++p) {
                Slot& slot = *batch[pairSlot[p]].second;
                // A file counts as stored when the transaction went through and its own pair is
                // marked as stored; otherwise its outcome is a failed write.
                const bool stored = written && pairs[p].stored;
                slot.outcome = stored ? ImportOutcome::Stored : ImportOutcome::WriteFailed;
                if (stored) {
                    // The insert worked on copies, so the ids and the status it gave are taken
                    // back into the slot.
                    slot.file.object.id = pairs[p].object.id;
                    slot.file.object.status = pairs[p].object.status;
                    slot.file.detail.object_id = pairs[p].detail.object_id;
                }
            }
            for (auto& entry : batch) {
                Slot& slot = *entry.second;
                if (slot.outcome == ImportOutcome::Stored) {
                    LogStored(slot.file);
                    // The object and its detail carry separate times, and the earlier one counts.
                    // They are compared as text, which keeps the order of time for this fixed
                    // form.
                    for (const std::string* time : {&slot.file.object.update_time, &slot.file.detail.update_time}) {
                        if (!time->empty() && (passSince.empty() || *time < passSince)) passSince = *time;
                    }
                }
                outcomes[entry.first] = slot.outcome;
            }
            // The paths are free for other imports from here on.
            batch.clear();
            // The guards are gone by now, so a callback that imports one of these paths again does
            // not wait for this batch.
            if (afterBatch) afterBatch();
            trim(false);
        }
        // The last call runs the pass even with an empty batch, because earlier batches may have
        // left a passSince behind.
        if (last || Clock::now() - lastPass >= std::chrono::seconds(1)) runPass(last);
    };

    bool stopped = false;
    // Paths are taken in order, whichever reader finishes first. One slow file holds up those
    // after it, and the window limits how many pile up meanwhile.
    for (size_t i = 0; i < paths.size(); ++i) {
        std::unique_ptr<Slot> slot;
        {
            std::unique_lock<std::mutex> lock(slotsLock);
            while (!slots[i]) {
                // What a reader has taken is finished and stored; nothing
                // else is started after a stop.
                if (!stopped && stop && stop()) {
                    stopped = stopping = true;
                    readable.notify_all();
                }
                // Paths below `next` are in a reader's hands and still awaited. From `next` on
                // nobody will read them, so the wait would not end.
                if (stopped && i >= next) break;
                // The time limit lets `stop` be asked again even while no reader finishes
                // anything.
                readDone.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (!slots[i]) break;
            slot = std::move(slots[i]);
            // Moves the readers' window on by one path; the notification below lets a waiting
            // reader see it.
            released = i + 1;
        }
        readable.notify_all();
        // Nothing to store, so the outcome is entered directly and the slot does not take up room
        // in the batch.
        if (!slot->hasRows) {
            outcomes[i] = slot->outcome;
        } else {
            batch.emplace_back(i, std::move(slot));
        }
        if (batch.size() >= batchSize) flush(false);
        // Asked here as well, since the waiting loop above is not entered when the slot is already
        // filled. Files already taken by readers are still stored.
        if (!stopped && stop && stop()) {
            std::lock_guard<std::mutex> lock(slotsLock);
            stopped = stopping = true;
            readable.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> lock(slotsLock);
        // Needed for the early end, where paths are left over; readers waiting for the window
        // would otherwise not return and the joins would hang.
        stopping = true;
    }
    readable.notify_all();
    for (std::thread& thread : threads) thread.join();
    flush(true);
    if (paths.size() >= batchSize) trim(true);
}

// Reads title, year, series and episode from the path alone. Fields the pattern does not give keep
// their value, and without a match the detail is left untouched.
bool MediaManager::RecognizeMedia(const std::string& path, MediaObjectDetail& detail) {
    Log().Log(4, "Recognizing media '%s' ...", path.c_str());
    JsonObject result;
    if (!PatternManager::GetInstance().Match(path, result)) return false;
    std::string type;
    if (!result.GetString("type", type)) {
        Log().Log(2, "Missing 'type' field in PatternManager::Match result!");
        // A match without a type is still used, as a movie.
        type = "movie";
    }
    std::string text;
    if (type == "movie") {
        if (result.GetString("title", text)) detail.title = text;
        if (result.GetString("year", text)) detail.year = std::atoi(text.c_str());
        // A movie belongs to no series, so values the detail brought along are cleared.
        detail.series.clear();
        detail.season = 0;
        detail.episode = 0;
        Log().Log(4, "Media is recognized as movie: \n%s\n", result.ToStyledString().c_str());
    } else if (type == "tv") {
        if (result.GetString("series", text)) detail.series = text;
        if (result.GetString("title", text)) detail.title = text;
        if (result.GetString("season", text)) detail.season = std::atoi(text.c_str());
        if (result.GetString("episode", text)) detail.episode = std::atoi(text.c_str());
        // Anime and mini-series names carry an episode but no season; such an
        // episode belongs to its series all the same. Specials keep season 0.
        if (detail.season <= 0 && !detail.series.empty() && detail.episode > 0 &&
            !NamesSeasonZero(Lower(LastElement(path))) &&
            !NamesSeasonZero(Lower(LastElement(ParentFolder(path))))) {
            // A series with episode 5 and no season becomes season 1, episode 5. "S00E05" in the
            // name or a folder "Season 0" prevents that.
            detail.season = 1;
        }
        Log().Log(4, "Media is recognized as TV episode: \n%s\n", result.ToStyledString().c_str());
    }
    return true;
}

// On false the detail is unchanged. ReadVideo does not look at the result, so a video whose
// container cannot be read is imported all the same.
bool MediaManager::ReadVideoProperties(const std::string& path, MediaObjectDetail& detail) {
    if (!IsVideoFile(path)) return false;
    MediaContainerInfo info;
    if (!ReadMediaContainerInfo(path, info)) return false;
    detail.duration = info.duration;
    detail.bitrate = info.bitrate;
    return true;
}

// Looks beside the file: for "/m/a.mp3" the folder "/m" is searched. A name without a folder gives
// an empty answer.
std::string MediaManager::GetFolderImage(const std::string& path) {
    const std::string parent = ParentFolder(path);
    if (parent.empty()) return "";
    return FindEntryNoCase(parent, "Folder.jpg", false);
}

std::string MediaManager::ReadDvdIdXml(const std::string& path) {
    bool found = false;
    return ReadDvdIdXmlOf(path, found);
}

// For a file in VIDEO_TS the search goes one folder up: "/m/Film/VIDEO_TS/VTS_01_1.VOB" looks in
// "/m/Film". The first file that yields an ID element decides; those that are too large or cannot
// be parsed are passed over.
std::string MediaManager::ReadDvdIdXmlOf(const std::string& path, bool& found) {
    found = false;
    std::string folder = ParentFolder(path);
    if (LastElement(folder) == "VIDEO_TS") folder = ParentFolder(folder);
    if (folder.empty()) return "";
    boost::system::error_code error;
    // The error_code forms end the loop on a folder that cannot be read, and the answer is then
    // empty.
    for (bfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // ".dvdid.xml" has ten characters. The length is tested first, since size() - 10 would
        // wrap around for a shorter name.
        if (name.size() < 10 || name.compare(name.size() - 10, 10, ".dvdid.xml") != 0) continue;
        boost::system::error_code typeError;
        if (!bfs::is_regular_file(it->path(), typeError)) continue;
        // Set before the file is looked into, so that a folder with an unusable file is not
        // remembered by FolderLookups as one without any.
        found = true;
        Log().Log(4, "[ZMediaManager] Found dvdid.xml file: %s", name.c_str());
        // The real file is a few hundred bytes; a large one is not read at all.
        const uintmax_t size = bfs::file_size(it->path(), typeError);
        if (typeError || size > kMaxDvdIdXmlBytes) {
            Log().Log(2, "[ZMediaManager] WARN: %s is larger than %zu bytes; skipped", it->path().string().c_str(),
                      kMaxDvdIdXmlBytes);
            continue;
        }
        JsonObject document, disc, id;
        if (!XmlFileToJsonObject(it->path().string(), document, kMaxDvdIdXmlBytes)) continue;
        if (!document.GetObject("Disc", disc) || !disc.GetObject("ID", id)) continue;
        std::string text;
        id.GetString("data", text);
        // An identifier starting with "YAMMM" is answered as none. A missing "data" leaves the
        // text empty and gives the same answer.
        return text.compare(0, 5, "YAMMM") == 0 ? "" : text;
    }
    return "";
}

// True for a file newer than its row, or when the row has no time. An unreadable file is not
// called modified.
bool MediaManager::IsModifiedSince(const MediaObject& object, const std::string& path) {
    uint64_t size = 0;
    std::string modified;
    if (!ReadFileStamp(path, size, modified)) return false;
    return object.modification_time.empty() || object.modification_time < modified;
}

// Asks for equality, so a file replaced by an older copy counts as changed too. A file that cannot
// be read is not unchanged either.
bool MediaManager::IsFileUnchanged(const MediaObject& object, const std::string& path) {
    uint64_t size = 0;
    std::string modified;
    if (!ReadFileStamp(path, size, modified)) return false;
    return size == object.filesize && modified == object.modification_time;
}

// Holds a path for one import at a time, which makes the look-up for a row and the later insert
// one step as far as other imports are concerned. A thread must not take the same path twice: it
// would wait for itself.
MediaManager::ImportPathGuard::ImportPathGuard(MediaManager& manager, const std::string& path)
    : manager(manager), path(path) {
    std::unique_lock<std::mutex> lock(manager.importPathsLock);
    manager.importPathFreed.wait(lock, [&] { return manager.importPaths.count(path) == 0; });
    manager.importPaths.insert(path);
}

MediaManager::ImportPathGuard::~ImportPathGuard() {
    {
        std::lock_guard<std::mutex> lock(manager.importPathsLock);
        manager.importPaths.erase(path);
    }
    // All are woken because the waiters may want different paths; waking a single one could pick
    // one whose path is still held.
    manager.importPathFreed.notify_all();
}

// A row marked deleted is read again when its file is back, even an unchanged one. If the user
// deleted it, the file has to differ from the stored size and time first.
bool MediaManager::NeedsRead(const MediaObject& stored, const std::string& path) {
    if (stored.status == MediaStatusDeleted && !IsDeletedByUser(stored.id)) return true;
    return !IsFileUnchanged(stored, path);
}

// Takes no path guard, so the answer describes this moment and a running import may change it. A
// file without a row is not current.
bool MediaManager::IsMediaFileCurrent(const std::string& path) {
    const int id = FindObjectByFilePath(path);
    if (id == -1) return false;
    MediaObject object;
    return GetObject(id, object) && !NeedsRead(object, path);
}

// Inserts a new file, or merges a known one with what its rows already hold. importWriteFailed is
// set for failed writes alone; a missing database or an unreadable row gives false without it.
bool MediaManager::StoreReadFile(int known, MediaObject& object, MediaObjectDetail& detail,
                                 MediaStatus status) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    if (known == -1) {
        object.status = status;
        if (db->InsertObjectAndDetail(object, detail)) return true;
        importWriteFailed = true;
        return false;
    }
    MediaObject stored;
    if (!GetObject(known, stored)) return false;
    object.id = known;
    // Hashes and fingerprints describe the content: kept while it is the
    // same file, worked out again when it changed.
    if (stored.filesize == object.filesize && stored.modification_time == object.modification_time) {
        object.zhash = stored.zhash;
        object.opensubtitle_hash = stored.opensubtitle_hash;
        object.puid = stored.puid;
    }
    MediaObjectDetail old;
    // Remembers whether there is a detail row, because that decides between replacing it and
    // inserting one at the end.
    const bool hadDetail = db->SelectObjectDetailWithObjectId(known, old) && old.object_id != -1;
    detail.object_id = known;
    detail.id = hadDetail ? old.id : -1;
    // The online title and the rest of the active metadata win over what the
    // file says, as they did before.
    ObjectMetaInfo active;
    if (db->SelectActiveObjectMeta(known, active) && CopyMetaIntoDetail(active.meta_id, detail)) {
        status = MediaStatusReady;
    }
    if (hadDetail) {
        // What the user set (the chosen poster and backdrop among the
        // metadata's images too), and when the object first came.
        detail.rating = old.rating;
        detail.play_date = old.play_date;
        detail.play_count = old.play_count;
        detail.poster = old.poster;
        detail.backdrop = old.backdrop;
        detail.media_id = old.media_id;
        // An empty old date leaves the time of this import in place.
        if (!old.date_added.empty()) detail.date_added = old.date_added;
    }
    object.status = status;
    object.update_time = detail.update_time = NowUtcIsoString();
    // The detail is written after the object's own row has been updated; if that fails, it is not
    // attempted.
    if (!db->UpdateObjectRecord(object) ||
        !(hadDetail ? db->ReplaceObjectDetail(detail) : db->InsertObjectDetail(detail))) {
        importWriteFailed = true;
        return false;
    }
    // After the writes succeeded the object is no longer deleted, so the user's mark goes as well
    // and cannot count against a later removal and return.
    if (stored.status == MediaStatusDeleted) ClearUserDeletion(known);
    return true;
}

// Goes straight to the video reader, without the name and folder checks that ReadMediaFile makes.
bool MediaManager::AddVideo(const std::string& path) {
    ReadFile file;
    return ReadVideo(path, file, nullptr) && StoreRead(file);
}

bool MediaManager::ReadVideo(const std::string& path, ReadFile& out, FolderLookups* lookups) {
    if (GetDBInterface() == nullptr) return false;
    out.path = path;
    out.music = false;
    // Taken before the look-up: two imports of one new file would otherwise both find no row and
    // both insert it.
    out.guard.reset(new ImportPathGuard(*this, path));
    const int known = FindObjectByFilePath(path);
    if (known != -1) {
        MediaObject stored;
        if (!GetObject(known, stored)) return false;
        if (!NeedsRead(stored, path)) {
            out.current = true;
            return false;
        }
    }
    out.known = known;
    MediaObject& object = out.object;
    // The stamp is taken before the content is read. A file that changes during the reading then
    // differs from its row and is read again next time.
    if (!ReadFileStamp(path, object.filesize, object.modification_time)) return false;
    object.parent_id = FindParentId(path, lookups);
    object.class_id = 7;
    object.filepath = path;
    object.dvdid = lookups != nullptr ? lookups->DvdIdXml(path) : ReadDvdIdXml(path);
    object.status = MediaStatusImported;
    object.update_time = NowUtcIsoString();

    MediaObjectDetail& detail = out.detail;
    RecognizeMedia(path, detail);
    ReadVideoProperties(path, detail);
    detail.album_art_url = lookups != nullptr ? lookups->FolderImage(path) : GetFolderImage(path);
    // A name that no pattern recognized still gives a title: "/m/Film.mkv" becomes "Film".
    if (detail.title.empty()) detail.title = Stem(path);
    detail.date_added = detail.update_time = NowUtcIsoString();
    // StoreReadFile raises this to ready when a known object has active metadata.
    out.status = MediaStatusImported;
    return true;
}

// The second half of a single import. The art precedes the rows, as in a batch. A single import
// waited for its art while reading, so FinishAlbumArt has nothing left to do for it.
bool MediaManager::StoreRead(ReadFile& file) {
    if (file.music) {
        FinishAlbumArt(file, nullptr);
        RegisterAlbumArt(file);
    }
    const bool stored = StoreReadFile(file.known, file.object, file.detail, file.status);
    if (stored) LogStored(file);
    return stored;
}

void MediaManager::LogStored(const ReadFile& file) {
    if (file.music) {
        Log().Log(4, file.known == -1 ? "New music track added: '%s'" : "Music track read again: '%s'",
                  file.path.c_str());
    } else {
        Log().Log(4, file.known == -1 ? "New video added: '%s'" : "Video read again: '%s'", file.path.c_str());
    }
}

// For tracks whose reader found the album's art being extracted by another thread. This time the
// extraction waits and then finds that thread's images, or tries this file itself. If there are
// none, the folder's image is used.
void MediaManager::FinishAlbumArt(ReadFile& file, FolderLookups* lookups) {
    if (!file.artDeferred) return;
    // Cleared first, so that a second call for the same file does nothing.
    file.artDeferred = false;
    if (ExtractAlbumArtFor(file.path, file.albumArtist, file.albumTag, file.art, file.thumb, file.small)) {
        Log().Log(4, "album artwork extracted from file: %s, artwork path: %s", file.path.c_str(), file.art.c_str());
        file.artExtracted = true;
        file.detail.album_art_url = file.art;
    } else {
        file.detail.album_art_url = lookups != nullptr ? lookups->FolderImage(file.path) : GetFolderImage(file.path);
    }
}

// Extracted art is entered with its two thumbnails; an image found in the folder is entered
// without any. The image's source is its local path, and source and cache are the same file.
void MediaManager::RegisterAlbumArt(const ReadFile& file) {
    if (file.artExtracted) {
        ImageInfo image;
        image.type = "album_art";
        image.source = image.cache = file.art;
        // Refused when an earlier track of the album registered it already.
        if (imageCache.AddImage(image)) {
            // The widths entered here are what look-ups go by: GetSmallThumbnailPath asks for the
            // art's path together with a width of 200.
            for (const auto& size : {std::make_pair(file.thumb, 400), std::make_pair(file.small, 200)}) {
                ThumbnailInfo thumbnail;
                thumbnail.image_id = image.id;
                thumbnail.source = file.art;
                thumbnail.path = size.first;
                thumbnail.type = "square";
                thumbnail.width = thumbnail.height = size.second;
                imageCache.AddThumbnail(thumbnail);
            }
        }
    } else if (!file.detail.album_art_url.empty() && IsValidFile(file.detail.album_art_url)) {
        ImageInfo image;
        image.type = "album_art";
        image.source = image.cache = file.detail.album_art_url;
        imageCache.AddImage(image);
    }
}

bool MediaManager::ReadMusicTags(const std::string& path, MediaObjectDetail& detail) {
    if (!IsAudioFile(path)) return false;
    return TagReader::GetInstance().FillDetail(path, detail);
}

// Artist "AC/DC" and album "Live" give "AC_DC - Live"; without an artist it is "Live". Without an
// album the name is empty and no art is extracted. Tracks that give the same name share one folder
// and its images.
std::string MediaManager::AlbumArtFolderName(const std::string& albumArtist,
                                             const std::string& album) {
    const std::string albumText = Trim(album);
    if (albumText.empty()) return "";
    const std::string artist = Trim(albumArtist);
    std::string name = artist.empty() ? albumText : artist + " - " + albumText;
    // Separators, control characters and the characters Windows forbids in
    // names would let the tag pick another folder or fail to be created.
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || std::strchr(":|;?/%\\*<>\"", c) != nullptr) c = '_';
    }
    if (name.size() > kMaxFolderNameBytes) {
        // If a three-byte character occupies bytes 179 to 181, byte 180 continues it, so the cut
        // moves back to 179 and the whole character goes.
        size_t cut = kMaxFolderNameBytes;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    // Trailing dots and spaces vanish on some file systems; "." and ".."
    // would name the cache folder itself or its parent.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.back() = '_';
    // The ending is treated after the cut, because cutting can itself leave a dot or space last.
    // An album ".." becomes "__".
    return name;
}

// Reads the tags itself and waits if another thread has the album; ReadMusicTrack, which has the
// tags already, calls ExtractAlbumArtFor directly.
bool MediaManager::ExtractAlbumArt(const std::string& path, std::string& artPath,
                                   std::string& thumbPath, std::string& smallPath) {
    AudioTagInfo tags;
    std::string albumArtist;
    if (!TagReader::GetInstance().ReadTagsAndAlbumArtist(path, tags, albumArtist)) return false;
    return ExtractAlbumArtFor(path, albumArtist, tags.album, artPath, thumbPath, smallPath);
}

// The three paths are set on success alone. With a `deferred` pointer the call does not wait:
// false with *deferred set means that another thread is busy with the album, and false without it
// means that there is no art to be had.
bool MediaManager::ExtractAlbumArtFor(const std::string& path, const std::string& albumArtist,
                                      const std::string& album, std::string& artPath, std::string& thumbPath,
                                      std::string& smallPath, bool* deferred) {
    if (deferred != nullptr) *deferred = false;
    const std::string name = AlbumArtFolderName(albumArtist, album);
    if (name.empty()) return false;
    const std::string folder = JoinPath(GetCacheSubDir("album_art", kMediaServerApp), name);
    const std::string art = JoinPath(folder, "album_art.jpg");
    const std::string thumb = JoinPath(folder, "album_art_thumb.jpg");
    const std::string small = JoinPath(folder, "album_art_small.jpg");
    // Tracks of one album read at the same time: the first extracts, the
    // others wait (or leave it to their store) and find its images.
    {
        std::unique_lock<std::mutex> lock(albumArtLock);
        // Tested again after each wake-up, because the notification may concern another album or a
        // further waiter may have taken the name first.
        while (albumArtBusy.count(name) != 0) {
            if (deferred != nullptr) {
                *deferred = true;
                return false;
            }
            albumArtDone.wait(lock);
        }
        albumArtBusy.insert(name);
    }
    // Images left by an earlier track are used as they are; otherwise the picture comes from this
    // file. albumArtLock is not held meanwhile, so other albums can be worked on at the same time.
    const bool made = CheckCreateDirectory(folder) &&
                      ((IsValidFile(art) && IsValidFile(thumb)) || TagReader::GetInstance().ExtractPicture(path, folder));
    {
        std::lock_guard<std::mutex> lock(albumArtLock);
        // Taken out whether or not images were made. After a failure a waiter gets its turn and
        // tries its own file.
        albumArtBusy.erase(name);
    }
    albumArtDone.notify_all();
    if (!made) return false;
    artPath = art;
    thumbPath = thumb;
    smallPath = small;
    return true;
}

// As with AddVideo, the name and folder checks of ReadMediaFile are left out; the file has to be
// audio by its extension.
bool MediaManager::AddMusicTrack(const std::string& path) {
    ReadFile file;
    return ReadMusicTrack(path, file, nullptr) && StoreRead(file);
}

// Fills the rows from the tags, or from the path when there are none, then sees to the album art.
// The guard, out.current and the false results work as in ReadVideo.
bool MediaManager::ReadMusicTrack(const std::string& path, ReadFile& out, FolderLookups* lookups) {
    if (!IsAudioFile(path)) return false;
    if (GetDBInterface() == nullptr) return false;
    out.path = path;
    out.music = true;
    out.guard.reset(new ImportPathGuard(*this, path));
    const int known = FindObjectByFilePath(path);
    if (known != -1) {
        MediaObject stored;
        if (!GetObject(known, stored)) {
            Log().Log(1, "[ZMediaManager] Cannot get object with object_id: %d", known);
            return false;
        }
        if (!NeedsRead(stored, path)) {
            out.current = true;
            return false;
        }
    }
    out.known = known;
    MediaObject& object = out.object;
    // Taken before the tags are read, so that a change during the reading shows up as a difference
    // next time.
    if (!ReadFileStamp(path, object.filesize, object.modification_time)) return false;
    object.update_time = NowUtcIsoString();
    object.parent_id = FindParentId(path, lookups);
    object.class_id = ClassIdForExtension(GetFileExtension(path));
    object.filepath = path;
    object.status = MediaStatusImported;

    // One opening of the file gives the detail's tags and the album art's
    // folder name.
    MediaObjectDetail& detail = out.detail;
    AudioTagInfo tags;
    std::string albumArtist;
    const bool tagged = IsAudioFile(path) && TagReader::GetInstance().ReadTagsAndAlbumArtist(path, tags, albumArtist);
    // Tags win over the path; patterns are tried when the tags cannot be read.
    if (tagged) {
        TagReader::FillDetailFrom(path, tags, detail);
    } else {
        RecognizeMedia(path, detail);
    }
    detail.album = Trim(detail.album);
    detail.title = Trim(detail.title);
    if (detail.album.empty()) detail.album = "Unknown";
    // A title "07" says nothing, so "07 - Song.mp3" becomes "07 - Song".
    if (detail.title.empty() || AllDigits(detail.title)) detail.title = Stem(path);

    // A batch reader does not wait while another extracts the album's art:
    // the store finishes it, by then done.
    bool deferred = false;
    if (tagged && ExtractAlbumArtFor(path, albumArtist, tags.album, out.art, out.thumb, out.small,
                                     lookups != nullptr ? &deferred : nullptr)) {
        Log().Log(4, "album artwork extracted from file: %s, artwork path: %s", path.c_str(), out.art.c_str());
        out.artExtracted = true;
        detail.album_art_url = out.art;
    } else if (deferred) {
        // What the extraction needs is kept for FinishAlbumArt, which also sets album_art_url;
        // until then the detail has none from here.
        out.artDeferred = true;
        out.albumArtist = albumArtist;
        out.albumTag = tags.album;
    } else {
        detail.album_art_url = lookups != nullptr ? lookups->FolderImage(path) : GetFolderImage(path);
    }
    detail.date_added = detail.update_time = NowUtcIsoString();
    // A track with an album name is ready at once, without waiting for metadata.
    out.status =
        (detail.album.empty() || detail.album == "Unknown") ? MediaStatusImported : MediaStatusReady;
    return true;
}

// --- Folders and DVDs -----------------------------------------------------------

std::string MediaManager::GetDvdId(const std::string& folder) {
    uint64_t id = 0;
    int errorNumber = 0;
    const int status = ComputeDvdId(folder.c_str(), id, errorNumber);
    if (status == kDvdIdSuccess) return FormatDvdId(id);
    const char* reason = std::strerror(errorNumber);
    switch (status) {
        case 1: Log().Log(1, "Out of memory\n"); break;
        case 2: Log().Log(1, "Platform not supported\n"); break;
        case 3: Log().Log(1, "Error reading VIDEO_TS: %s\n", reason); break;
        case 4: Log().Log(1, "Error reading VIDEO_TS.IFO: %s\n", reason); break;
        case 5: Log().Log(1, "Error reading VTS_01_0.IFO: %s\n", reason); break;
        default:
            Log().Log(1, "An unknown error has occured (%d): %s\n", status, reason);
            break;
    }
    // AddMediaFolder takes the empty answer to mean that the folder is to be treated as an
    // ordinary one.
    return "";
}

bool MediaManager::AddDvd(const std::string& path, const std::string& dvdId) {
    const std::string key = kDvdPrefix + path;
    DBInterface* db = GetDBInterface();
    // AddMediaFolder already holds the plain path when it calls this. The key with its prefix is a
    // different entry, so the nested guard does not wait for its own thread.
    ImportPathGuard guard(*this, key);
    const int known = FindObjectByFilePath(key);
    if (known != -1) {
        MediaObject object;
        // A DVD put back after its removal is imported again, unless the user
        // deleted it.
        if (db != nullptr && GetObject(known, object) && object.status == MediaStatusDeleted &&
            !IsDeletedByUser(known)) {
            ObjectMetaInfo active;
            // A restored DVD with active metadata is ready again at once; without it, it starts as
            // imported.
            const bool ready = db->SelectActiveObjectMeta(known, active);
            return SetObjectStatus(known, ready ? MediaStatusReady : MediaStatusImported);
        }
        return true;
    }
    if (db == nullptr) return false;
    MediaObject object;
    object.parent_id = FindObjectByFilePath(ParentFolder(path));
    // The same class as single video files have.
    object.class_id = 7;
    object.filepath = key;
    object.dvdid = dvdId;
    object.zhash = dvdId;
    object.status = MediaStatusImported;
    object.update_time = NowUtcIsoString();
    MediaObjectDetail detail;
    detail.album_art_url = GetFolderImage(path);
    detail.title = Stem(path);
    detail.date_added = detail.update_time = NowUtcIsoString();
    if (!db->InsertObjectAndDetail(object, detail)) return false;
    Log().Log(4, "New dvd media added: '%s'", key.c_str());
    return true;
}

// A DVD is tried first, an ordinary folder second. False also means that the folder was known and
// not deleted, so nothing changed; callers should not read it as an error alone.
bool MediaManager::AddMediaFolder(const std::string& path) {
    ImportPathGuard guard(*this, path);
    if (IsDvdFolder(path)) {
        // Known already (possibly deleted): AddDvd answers without reading the
        // identifier again.
        if (FindObjectByFilePath(kDvdPrefix + path) != -1) return AddDvd(path, "");
        // Also for a folder known from before it held the DVD: the folder row
        // stays for what lies beside VIDEO_TS, the DVD gets its own object.
        const std::string dvdId = GetDvdId(path);
        if (!dvdId.empty()) return AddDvd(path, dvdId);
    }
    const int known = FindObjectByFilePath(path);
    if (known != -1) {
        // A folder that comes back after its removal is a folder again.
        MediaObject stored;
        if (GetObject(known, stored) && stored.status == MediaStatusDeleted)
            return SetObjectStatus(known, MediaStatusInvalid);
        return false;
    }
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    MediaObject object;
    object.parent_id = FindObjectByFilePath(ParentFolder(path));
    // Marks the row as a folder; CountStoredFilesInFolder leaves this class out.
    object.class_id = 16;
    object.filepath = path;
    object.update_time = NowUtcIsoString();
    // The usual status of a folder's row; a removed folder gets this status again when it comes
    // back.
    object.status = MediaStatusInvalid;
    return db->InsertObject(object);
}

// --- Look-ups and status ------------------------------------------------------

int MediaManager::FindObjectByFilePath(const std::string& path) {
    DBInterface* db = GetDBInterface();
    // -1 stands for no row, no database and a failed query alike.
    if (db == nullptr || path.empty()) return -1;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        // Asked for every file an import looks at: prepared once per connection.
        NativeRows rows(db->GetStatementCache(), sql, "SELECT id FROM objects WHERE filepath = :filepath");
        rows.BindText(1, path);
        return rows.Step() ? rows.Int(0, -1) : -1;
    } catch (const std::exception& e) {
        Log().Log(1, "Exception caught in FindObjectByFilePath: %s\n", e.what());
        return -1;
    }
}

// Compares plain text, not folders: "/m/a" also finds "/m/ab/x.mkv". Ids are added to whatever the
// vector holds already.
bool MediaManager::FindObjectsByFilePathStartsWith(const std::string& path,
                                                   std::vector<int>& ids) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        // substr compares the text itself: LIKE would take "_" and "%" in the
        // path for wildcards and ignore the case of letters.
        soci::rowset<int> rows = (sql.prepare << "SELECT id FROM objects WHERE "
                                                 "substr(filepath, 1, length(:p)) = :p2 ORDER BY id",
                                  soci::use(path), soci::use(path));
        for (int id : rows) ids.push_back(id);
        return true;
    } catch (const std::exception& e) {
        LogDatabaseError("FindObjectsByFilePathStartsWith", e);
        return false;
    }
}

bool MediaManager::FindObjectsInFolder(const std::string& folder, std::vector<int>& ids) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Without this an empty folder would give the range from "/" to "0", which takes in every
    // absolute path, and a purge would empty the library.
    if (base.empty()) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        for (const std::string& root : {base, kDvdPrefix + base}) {
            // "<root>/..." is the half-open range ["<root>/", "<root>0"): "0"
            // follows "/" in byte order, so the filepath index serves it and
            // nothing beside the folder ("<root>2", "<root>_x") falls in.
            const std::string low = root == "/" ? root : root + "/";
            const std::string high = root == "/" ? "0" : root + "0";
            soci::rowset<int> rows =
                (sql.prepare << "SELECT id FROM objects WHERE filepath = :root OR "
                                "(filepath >= :low AND filepath < :high) ORDER BY id",
                 soci::use(root), soci::use(low), soci::use(high));
            for (int id : rows) ids.push_back(id);
        }
        return true;
    } catch (const std::exception& e) {
        LogDatabaseError("FindObjectsInFolder", e);
        return false;
    }
}

// Counts rows below the folder that are neither deleted nor folders. The folder's own row lies
// outside the range. -1 tells an error from an empty folder, which gives 0.
int MediaManager::CountStoredFilesInFolder(const std::string& folder) {
    DBInterface* db = GetDBInterface();
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (db == nullptr || base.empty()) return -1;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int total = 0;
        for (const std::string& root : {base, kDvdPrefix + base}) {
            const auto range = RangeBelow(root);
            int count = 0;
            const int deleted = MediaStatusDeleted;
            const int folderClass = 16;
            sql << "SELECT COUNT(*) FROM objects WHERE filepath >= :low AND filepath < :high "
                   "AND status != :deleted AND class_id != :folder",
                soci::use(range.first), soci::use(range.second), soci::use(deleted), soci::use(folderClass),
                soci::into(count);
            total += count;
        }
        return total;
    } catch (const std::exception& e) {
        LogDatabaseError("CountStoredFilesInFolder", e);
        return -1;
    }
}

// Removes the rows for good, where DeleteObject only marks them. Ratings, play counts and the
// user's deletion marks go too, so a file that comes back is imported as a new one.
bool MediaManager::PurgeObjectsInFolder(const std::string& folder) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::vector<int> ids;
    if (!FindObjectsInFolder(folder, ids)) return false;
    if (ids.empty()) return true;
    Log().Log(3, "[ZMediaManager] Removing %d item(s) of folder '%s' from the library", static_cast<int>(ids.size()),
              folder.c_str());
    return db->RunWriteTransaction("ZORVA::MediaManager::PurgeObjectsInFolder", [&](soci::session& sql) {
        int id = -1;
        // The row in `objects` goes last, after the rows that refer to it by its id.
        static const char* const statements[] = {
            "DELETE FROM virtual_objects WHERE object_id = :id",
            "DELETE FROM object_meta WHERE object_id = :id",
            "DELETE FROM object_thumbnails WHERE object_id = :id",
            "DELETE FROM object_images WHERE object_id = :id",
            "DELETE FROM object_movies WHERE object_id = :id",
            "DELETE FROM object_tvepisodes WHERE object_id = :id",
            "DELETE FROM object_details WHERE object_id = :id",
            "DELETE FROM user_deletions WHERE object_id = :id",
            "DELETE FROM objects WHERE id = :id",
        };
        for (const char* text : statements) {
            // The statement is bound to the variable `id` itself. Each assignment below changes
            // what the next execution deletes, so one prepared statement serves the whole list.
            soci::statement statement = (sql.prepare << text, soci::use(id, "id"));
            for (int each : ids) {
                id = each;
                statement.execute(true);
            }
        }
        return true;
    });
}

// Goes by the extension, since a removed path can no longer be inspected on disk. A media name is
// looked up as a file first and as a folder second; other names are taken for folders, for which
// the answer is true even if nothing was stored.
bool MediaManager::RemoveMediaByPath(const std::string& path) {
    const std::string extension = GetFileExtension(LastElement(path));
    if (IsAudioExtension(extension) || IsVideoExtension(extension) ||
        IsImageExtension(extension)) {
        const int id = FindObjectByFilePath(path);
        if (id != -1) return DeleteObject(id);
        // A folder whose name looks like a media file.
        std::vector<int> ids;
        FindObjectsInFolder(path, ids);
        if (ids.empty()) return false;
    }
    std::vector<int> ids;
    FindObjectsInFolder(path, ids);
    for (int id : ids) {
        // One object that cannot be deleted does not keep the others from being tried.
        if (!DeleteObject(id)) Log().Log(2, "Error delete media object: %d", id);
    }
    return true;
}

// Keeps the object's row with the status deleted and takes it out of the virtual folders. Because
// its detail stays, a later import of the path can restore ratings and play counts.
bool MediaManager::DeleteObject(int id) {
    if (id == -1) return false;
    if (!SetObjectStatus(id, MediaStatusDeleted)) return false;
    DBInterface* db = GetDBInterface();
    return db != nullptr && db->DeleteVirtualObjectByObjectId(id);
}

// Adds a mark to the ordinary deletion. NeedsRead and AddDvd look for it, so an unchanged file or
// a DVD still on disk is not brought back by the next scan.
bool MediaManager::DeleteObjectByUser(int id) {
    if (!DeleteObject(id)) return false;
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    const std::string now = NowUtcIsoString();
    return db->RunWriteTransaction("ZORVA::MediaManager::DeleteObjectByUser", [&](soci::session& sql) {
        sql << "INSERT OR REPLACE INTO user_deletions (object_id, delete_time) VALUES (:id, :time)",
            soci::use(id, "id"), soci::use(now, "time");
        return true;
    });
}

// A failed query answers false, the same as an object without a mark.
bool MediaManager::IsDeletedByUser(int id) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr || id == -1) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int count = 0;
        sql << "SELECT count(*) FROM user_deletions WHERE object_id = :id", soci::use(id, "id"),
            soci::into(count);
        return count > 0;
    } catch (const std::exception& e) {
        LogDatabaseError("IsDeletedByUser", e);
        return false;
    }
}

// Looks for the mark first, so that the usual case without one needs no write transaction. Having
// nothing to clear is a success.
bool MediaManager::ClearUserDeletion(int id) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr || !IsDeletedByUser(id)) return db != nullptr;
    return db->RunWriteTransaction("ZORVA::MediaManager::ClearUserDeletion", [&](soci::session& sql) {
        sql << "DELETE FROM user_deletions WHERE object_id = :id", soci::use(id, "id");
        return true;
    });
}

// -1 as the old status means that any status may be replaced.
bool MediaManager::SetObjectStatus(int id, int status) { return ChangeObjectStatus(id, -1, status); }

// Changes the status if it is still `from`. statusLock makes the reading, the test and the write
// one step among callers of this method. If a task wants to turn imported into ready but the
// object was deleted meanwhile, it stays deleted and the answer is true.
bool MediaManager::ChangeObjectStatus(int id, int from, int to) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::lock_guard<std::mutex> lock(statusLock);
    MediaObject object;
    if (!GetObject(id, object)) {
        Log().Log(1, "Cannot get object: %d", id);
        return false;
    }
    // Nothing is written when the status is already right, so update_time does not move and the
    // periodic pass has nothing new to look at.
    if (object.status == to) return true;
    if (from != -1 && object.status != from) return true;  // moved on meanwhile
    object.status = static_cast<MediaStatus>(to);
    object.update_time = NowUtcIsoString();
    if (!db->UpdateObjectStatus(object)) return false;
    if (to != MediaStatusDeleted) return true;
    // The status update writes the status column alone. A deletion's time is
    // written as well: the periodic pass looks for objects changed since its
    // last run, and it is what clears the albums and genres the deleted
    // object leaves empty.
    return db->RunWriteTransaction("ZORVA::MediaManager::ChangeObjectStatus", [&](soci::session& sql) {
        sql << "UPDATE objects SET update_time = :update_time WHERE id = :id",
            soci::use(object.update_time, "update_time"), soci::use(id, "id");
        return true;
    });
}

bool MediaManager::SetObjectStatusByName(int id, const std::string& name) {
    const MediaStatus status = ParseMediaStatus(name);
    // The parser's answer for an unknown name. It is also the status folders carry, which
    // therefore cannot be set by name.
    if (status == MediaStatusInvalid) {
        Log().Log(2, "Invalid status: %s", name.c_str());
        return false;
    }
    return SetObjectStatus(id, status);
}

}  // namespace ZORVA
