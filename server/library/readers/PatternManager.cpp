/*
 * Keeps two pattern files current in the conf folder and matches media paths against both sets.
 * Initialize works in a fixed order: install shipped files, let the service replace them, then
 * load what is on disk; the first two steps only log their failures, and loading alone decides the
 * result. Revisions link the steps, with -1 standing for a missing or unreadable file, so that it
 * ranks below a file without a revision (0). Match then reads the loaded machines and
 * sharedNormalizers without changing them, and lets the higher weight win.
 */
#include "library/readers/PatternManager.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ConfigManager.h"
#include "DataFiles.h"
#include "FileSystem.h"
#include "Logger.h"
#include "ZNetwork/DownloadTask.h"
#include "ZNetwork/HttpClient.h"
#include "platform/ChildProcess.h"

namespace ZORVA {

namespace fs = std::filesystem;

namespace {

template <typename... Args>
void Log(int level, const char* format, Args... args) {
    Logger::Instance().Log(level, format, args...);
}

// The HTTP client keeps an unfinished download under this prefix to resume it.
const char* const kPartialPrefix = ".zv_tmp_";

// A pattern file worth installing: it loads and holds at least one pattern.
bool IsUsablePatternFile(const std::string& path) {
    PatternMachine machine;
    return machine.Load(path) && machine.GetPatternCount() > 0;
}

// `out` is assigned only after the whole read succeeded. An empty file counts as success and gives
// an empty string, because only the input stream's bad state is checked.
bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return false;
    out = content.str();
    return true;
}

bool HasBothFiles(const std::string& folder) {
    return IsValidFile(JoinPath(folder, PatternManager::kTvFile)) &&
           IsValidFile(JoinPath(folder, PatternManager::kMovieFile));
}

}  // namespace

PatternManager& PatternManager::GetInstance() {
    static PatternManager instance;
    return instance;
}

PatternManager::PatternManager() = default;

void PatternManager::SetServiceUrl(const std::string& url) {
    serviceUrl = url;
    // The flag, not the text, marks the address as set, so an empty URL given here overrides the
    // setting and switches the online update off.
    serviceUrlSet = true;
}

std::string PatternManager::GetServiceUrl() const {
    if (serviceUrlSet) return serviceUrl;
    return ConfigManager::Instance().GetString(kServiceUrlKey, "");
}

void PatternManager::SetShippedPatternDir(const std::string& folder) { shippedDir = folder; }

std::string PatternManager::FindShippedPatternDir() { return FindDataFolder("patterns", HasBothFiles); }

int PatternManager::LoadPatternFile(const std::string& path) {
    if (!Exists(path)) {
        Log(LogLevelError, "Pattern doesn't exist! file: %s", path.c_str());
        return -1;
    }
    JsonValue content;
    if (!content.LoadFromFile(path) || !content.IsObject()) {
        Log(LogLevelError, "Cannot load pattern from file! file: %s", path.c_str());
        return -1;
    }
    int revision = 0;
    // A missing revision gives 0 rather than -1, so such a file still counts as readable when
    // revisions are compared.
    if (!JsonObject::FromValue(content).GetInt("revision", revision)) return 0;
    return revision;
}

// Puts `source` in place of `target`, keeping the replaced file as
// target + ".bak". The target is replaced in one rename, so it exists at every
// moment; `move` renames the source itself, otherwise its content is copied.
bool PatternManager::InstallFile(const std::string& source, const std::string& target, bool move) {
    const std::string backup = target + ".bak";
    if (Exists(target)) {
        Remove(backup);
        std::error_code error;
        fs::copy_file(target, backup, fs::copy_options::overwrite_existing, error);
        // A failed backup is only logged; the installation goes on without it.
        if (error) Log(LogLevelError, "[PatternManager] Cannot keep %s: %s", backup.c_str(), error.message().c_str());
    }
    // The rename consumes the source. The download step can use it because its temporary file lies
    // in the same folder as the target.
    if (move) return Rename(source, target);
    std::string content;
    if (!ReadWholeFile(source, content)) {
        Log(LogLevelError, "[PatternManager] Cannot read %s", source.c_str());
        return false;
    }
    return WriteFileAtomic(target, content);
}

void PatternManager::InstallShippedFile(const std::string& folder, const std::string& name) const {
    const std::string local = JoinPath(folder, name);
    const std::string source = shippedDir.empty() ? "" : JoinPath(shippedDir, name);
    if (source.empty() || !IsValidFile(source)) {
        // A missing shipped file matters only when there is no local one either; otherwise the
        // local file simply stays in use.
        if (!Exists(local)) Log(LogLevelError, "[PatternManager] No shipped pattern file %s", name.c_str());
        return;
    }
    const bool present = Exists(local);
    int localRevision = -1;
    if (present) {
        localRevision = LoadPatternFile(local);
        // A local file that cannot be read is left for the online update or the
        // user; it is never overwritten by the defaults.
        if (localRevision < 0) return;
    }
    const int shippedRevision = LoadPatternFile(source);
    // With local revision 7, a shipped 7 stops here and a shipped 8 goes on. Without a local file
    // the revisions are not compared, and the usability check below is what rejects an unreadable
    // shipped file.
    if (present && shippedRevision <= localRevision) return;
    if (!IsUsablePatternFile(source)) {
        Log(LogLevelError, "[PatternManager] Shipped pattern file is unusable: %s", source.c_str());
        return;
    }
    Log(LogLevelLog, "[PatternManager] Installing %s revision %d (local revision %d)", name.c_str(), shippedRevision,
        localRevision);
    // Copied, not moved, so the shipped file stays where it is for later starts.
    InstallFile(source, local, false);
}

void PatternManager::UpdateFromService(HttpClient& client, const std::string& baseUrl, const std::string& folder,
                                       const std::string& name, const char* label) const {
    const std::string url = JoinUrl(baseUrl, "patterns/" + name);
    const std::string local = JoinPath(folder, name);
    // The download gets its own name beside the local file, so the file in use stays untouched
    // until the new one has been checked.
    const std::string tempName = name + ".tmp";
    const std::string temp = JoinPath(folder, tempName);
    const std::string partial = JoinPath(folder, kPartialPrefix + tempName);
    // Leftovers of an interrupted start must not pass for this download: a
    // pattern file is small, so it is always fetched whole.
    Remove(temp);
    Remove(partial);

    DownloadTask task;
    task.iUrl = url;
    task.iFileName = tempName;
    task.iFolder = folder;
    task.iTimeout = 5;
    task.iForceDownload = true;
    const int result = client.DoDownloadTask(task);
    if (result != HttpClient::kTaskCompleted) {
        Log(LogLevelError, "Cannot download patterns from: %s", HttpClient::UrlForLog(url).c_str());
        Remove(partial);
        Remove(temp);
        return;
    }

    // A missing or unreadable local file gives -1 here, so any usable download replaces it, even
    // one without a revision (0). This differs from the shipped step, which leaves an unreadable
    // local file alone.
    const int oldRevision = LoadPatternFile(local);
    int newRevision = LoadPatternFile(temp);
    if (newRevision >= 0 && !IsUsablePatternFile(temp)) {
        Log(LogLevelError, "[PatternManager] Downloaded pattern file holds no usable pattern: %s",
            HttpClient::UrlForLog(url).c_str());
        // Lowered to -1, the new revision can never exceed the old one, so the comparison below
        // rejects the file without a separate exit and the cleanup still runs.
        newRevision = -1;
    }
    if (oldRevision < newRevision) {
        Log(LogLevelLog, "Updating %s Patterns to revision: %d, previous revision: %d", label, newRevision, oldRevision);
        InstallFile(temp, local, true);
    }
    // After a successful install the rename has already taken this file away; the call clears
    // downloads that were rejected or not newer.
    Remove(temp);
}

bool PatternManager::Initialize(const std::string& appName) {
    const std::string folder = GetConfDir(appName);
    const std::string tvPath = JoinPath(folder, kTvFile);
    const std::string moviePath = JoinPath(folder, kMovieFile);

    // A folder set beforehand through SetShippedPatternDir is kept; the search runs only when none
    // was given.
    if (shippedDir.empty()) shippedDir = FindShippedPatternDir();
    InstallShippedFile(folder, kTvFile);
    InstallShippedFile(folder, kMovieFile);

    Log(LogLevelLog, " update patterns from online ...");
    const std::string baseUrl = GetServiceUrl();
    if (baseUrl.empty()) {
        Log(LogLevelLog, "[PatternManager] No pattern service configured (%s)", kServiceUrlKey);
    } else {
        HttpClient client;
        UpdateFromService(client, baseUrl, folder, kTvFile, "TV");
        UpdateFromService(client, baseUrl, folder, kMovieFile, "Movie");
    }

    Log(LogLevelLog, "Loading patterns from local file ...");
    // Both sets are loaded into locals and moved into the members together, so a failure in the
    // second file leaves the members as they were.
    PatternMachine tv;
    if (!tv.Load(tvPath)) {
        Log(LogLevelError, "Cannot load patterns from file: %s", tvPath.c_str());
        return false;
    }
    PatternMachine movies;
    if (!movies.Load(moviePath)) {
        Log(LogLevelError, "Cannot load patterns from file: %s", moviePath.c_str());
        return false;
    }
    tvPatterns = std::move(tv);
    moviePatterns = std::move(movies);
    // Must follow the two moves, since it compares the members that Match will use.
    sharedNormalizers = moviePatterns.HasSameNormalizers(tvPatterns);
    return true;
}

std::string PatternManager::BoundedText(const std::string& path) {
    size_t from = 0;
    if (path.size() > kMaxTextBytes) {
        // The end of the path is kept because the file name stands there. For 1500 bytes the cut
        // starts at 476; if the next slash is at 490, the text starts there and 1010 bytes remain.
        // Searching forward keeps the result within the limit. Without a slash, UTF-8 continuation
        // bytes (10xxxxxx) are skipped up to the start of a character.
        from = path.size() - kMaxTextBytes;
        // Whole path elements where possible; never the middle of a character.
        const size_t slash = path.find('/', from);
        if (slash != std::string::npos) {
            from = slash;
        } else {
            while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80) ++from;
        }
    }
    std::string bounded;
    bounded.reserve(path.size() - from);
    size_t run = 0;
    for (size_t i = from; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // This also turns a zero byte into a blank before strchr sees it; strchr would find a zero
        // at the end of its list and call it a separator.
        const char shown = c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
        const bool separator = std::strchr(" .-_[](),+", shown) != nullptr;
        // Different separators count as one run and any other character resets it. Twelve dots
        // leave eight, while " - " passes unchanged.
        run = separator ? run + 1 : 0;
        if (run > kMaxSeparatorRun) continue;
        bounded += shown;
    }
    return bounded;
}

bool PatternManager::Match(const std::string& path, JsonObject& result) const {
    const std::string text = BoundedText(path);
    // When both sets normalize alike, either machine's result serves both; otherwise this stays
    // empty and each machine gets the bounded text itself.
    const std::string normalized = sharedNormalizers ? moviePatterns.Normalize(text) : std::string();
    auto run = [&](const PatternMachine& machine, JsonObject& out) {
        return sharedNormalizers ? machine.MatchNormalized(normalized, out) : machine.Match(text, out);
    };
    auto weightOf = [](const JsonObject& found) {
        int weight = 0;
        // A match without a weight still counts as a match, but with weight 0 it loses to any
        // positive weight.
        if (!found.GetInt("weight", weight)) {
            Log(LogLevelWarn, "Missing 'weight' parameter in match result: %s", found.AsString().c_str());
            return 0;
        }
        return weight;
    };

    // The TV set runs first: when it wins with a weight above every movie
    // pattern, the movie set cannot change the outcome and is skipped.
    JsonObject tv;
    const bool tvMatched = run(tvPatterns, tv);
    const int tvWeight = tvMatched ? weightOf(tv) : 0;
    JsonObject movie;
    bool movieMatched = false;
    // Equality must still run the movie set, because a tie goes to the movie. With a highest movie
    // weight of 80, a TV match of 81 skips it and one of 80 does not.
    if (!tvMatched || tvWeight <= moviePatterns.GetMaxWeight()) movieMatched = run(moviePatterns, movie);

    if (!tvMatched && !movieMatched) {
        Log(LogLevelWarn, "No match!");
        return false;
    }
    bool tvWins = !movieMatched;
    // The strict comparison settles the tie: 70 against 70 leaves tvWins false. When only one set
    // matched, the line above has already chosen it.
    if (tvMatched && movieMatched) tvWins = weightOf(movie) < tvWeight;
    // `result` is first touched here, so a path that matches nothing leaves it as the caller
    // passed it.
    result.Merge(tvWins ? tv : movie);
    result.SetString("type", tvWins ? "tv" : "movie");
    return true;
}

void PatternManager::Shutdown() {}

}  // namespace ZORVA
