/*
 * Wraps file-system calls so that failures come back as results, and builds on them the per-user
 * folders, the media and DVD tests and the location kinds. The basic wrappers catch what Boost
 * throws, log it through LogFsError and return false. Extension, DVD-path and location questions
 * first pass through NormalizePath, which turns Windows text into "/" form before it is cut up.
 * The folder getters nest: each asks the one above for its parent path and adds a single level
 * with Ensure, so that order of creation matters.
 */
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "Utils.h"
#include "platform/LocationType.h"
#include "platform/UserDirs.h"

namespace fs = boost::filesystem;

namespace ZORVA {
namespace {

void LogFsError(const char* where, const char* text) {
    Logger::Instance().Log(LogLevelError, "[%s] filesystem_error: %s", where, text);
}

std::string ToLowerAscii(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of UTF-8 text can be when char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

bool StartsWith(const std::string& text, const char* prefix) {
    // A text shorter than the prefix simply compares unequal, so no length check is needed.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Text written the Windows way: a drive ("C:", "C:\...", "C:/...") or a UNC
// name ("\\server"). Only there is "\" a separator; on Linux it is an
// ordinary character of a file name.
bool IsWindowsStyle(const std::string& text) {
    if (StartsWith(text, "\\\\")) return true;
    // "C:" alone and "C:\x" qualify, but "C:notes" does not: it may be an ordinary Linux file
    // name.
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           text[1] == ':' && (text.size() == 2 || text[2] == '\\' || text[2] == '/');
}

std::string BackslashesToSlashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

// Creates `path` as one folder level and returns it (the helpers return the
// path even when the creation failed; CheckCreateDirectory logs why).
std::string Ensure(const std::string& path) {
    CheckCreateDirectory(path);
    return path;
}

std::string AppFolderName(const std::string& app, const std::string& suffix) {
    return suffix.empty() ? app : app + "_" + suffix;
}

// Finds the entry of `folder` whose name equals `name` without regard to case
// (an exact match first: it is the common case and costs no listing). A file
// must be a regular file itself, not a link: what is found here is then opened
// without following links (the DVD identifier reads the same control files).
bool FindNoCase(const fs::path& folder, const std::string& name, bool wantFolder,
                fs::path& found) {
    boost::system::error_code ec;
    const fs::path exact = folder / name;
    // symlink_status looks at the link itself, so a linked file is refused, while is_directory
    // follows links and accepts a linked folder.
    if (wantFolder ? fs::is_directory(exact, ec) : fs::is_regular_file(fs::symlink_status(exact, ec))) {
        found = exact;
        return true;
    }
    // If the folder cannot be listed, ec is set, the loop is skipped and the result is false.
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!EqualsNoCase(it->path().filename().string(), name)) continue;
        // Kept apart from ec so that one entry whose type cannot be read does not end the listing.
        // An entry of the right name but the wrong kind is passed over too, and the search goes
        // on.
        boost::system::error_code typeError;
        const bool match = wantFolder ? fs::is_directory(it->path(), typeError)
                                      : fs::is_regular_file(it->symlink_status(typeError));
        if (match) {
            found = it->path();
            return true;
        }
    }
    return false;
}

// write may accept only part of the data, so the rest is sent again from `done`. Empty content
// succeeds without a write.
bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Flushes the folder entry itself, so that a rename just made in it survives a power loss. It is a
// best effort: the file is already in place, so failures are not reported. A bare file name has no
// parent path and means the current directory.
void SyncFolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// ---------------------------------------------------------------------------
// Safe file operations.

bool Exists(const std::string& path) {
    try {
        return fs::exists(path);
    } catch (const std::exception& e) {
        LogFsError("ZORVA::Exists", e.what());
        return false;
    }
}

// True means that nothing failed, not that something was removed: fs::remove does not throw for a
// missing path. A folder that still has entries does throw and gives false.
bool Remove(const std::string& path) {
    try {
        fs::remove(path);
        return true;
    } catch (const std::exception& e) {
        LogFsError("ZORVA::Remove", e.what());
        return false;
    }
}

bool Rename(const std::string& from, const std::string& to) {
    try {
        fs::rename(from, to);
        return true;
    } catch (const std::exception& e) {
        LogFsError("ZORVA::Rename", e.what());
        return false;
    }
}

bool IsValidDirectory(const std::string& path) {
    // The system reads a path up to its first NUL: "/tmp\0/etc" would be
    // taken for /tmp.
    if (path.find('\0') != std::string::npos) return false;
    try {
        return fs::is_directory(path);
    } catch (const std::exception& e) {
        LogFsError("ZORVA::IsValidDirectory", e.what());
        return false;
    }
}

bool IsValidFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    try {
        return fs::is_regular_file(path);
    } catch (const std::exception& e) {
        LogFsError("ZORVA::IsValidFile", e.what());
        return false;
    }
}

// On success the caller owns the descriptor and must close it; on failure the result is -1 with
// errno set. `followLink` concerns only the last part of the path; links in the folders before it
// are followed either way.
int OpenRegularFileForReading(const std::string& path, bool followLink) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return -1;
    struct stat info;
    // The check is made on the open descriptor, not on the path, so it describes the very file
    // that will be read even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes, bool followLink) {
    const int fd = OpenRegularFileForReading(path, followLink);
    if (fd < 0) return false;
    std::string content;
    struct stat info {};
    // Refuses an oversized file before reading any of it. A file of exactly maxBytes is accepted.
    if (::fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        errno = EFBIG;
        return false;
    }
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[64 * 1024];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // The size reported earlier is not enough: the file may grow while it is read, and files
        // such as those in /proc report 0. With a limit of 100000, a first block of 65536 leaves
        // room for 34464 more bytes.
        if (content.size() + static_cast<size_t>(n) > maxBytes) {
            ok = false;
            errno = EFBIG;
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // `out` changes only after a complete read, so a failed call leaves the caller's old content
    // in place.
    if (ok) out.swap(content);
    return ok;
}

bool CheckCreateDirectory(const std::string& path) {
    try {
        if (fs::is_directory(path)) return true;
        // Creates one level only, open to the owner alone; a missing parent makes it fail.
        if (::mkdir(path.c_str(), 0700) == 0) return true;
        const int error = errno;
        // Another process or thread may have created the folder between the test and mkdir, which
        // is as good as creating it here. EEXIST with something other than a folder in the way
        // remains a failure.
        if (error == EEXIST && fs::is_directory(path)) return true;
        LogFsError("ZORVA::CheckCreateDirectory", (path + ": " + std::strerror(error)).c_str());
        return false;
    } catch (const std::exception& e) {
        LogFsError("ZORVA::CheckCreateDirectory", e.what());
        return false;
    }
}

bool CreateDirectories(const std::string& path) {
    try {
        // The empty path ends the recursion for relative paths: "a/b" asks for "a", which has no
        // parent and is created first.
        if (path.empty() || fs::is_directory(path)) return true;
        const std::string parent = fs::path(path).parent_path().string();
        // The comparison with `path` stops endless recursion if a path is its own parent.
        if (!parent.empty() && parent != path && !CreateDirectories(parent)) return false;
        return CheckCreateDirectory(path);
    } catch (const std::exception& e) {
        LogFsError("ZORVA::CreateDirectories", e.what());
        return false;
    }
}

void RemoveDirectoryFiles(const std::string& folder, const std::string& prefix,
                          const std::string& suffix, bool recursive) {
    const char* const where = "ZORVA::RemoveDirectoryFiles";
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec)) return;

    // Either test is enough, and an empty prefix or suffix matches nothing. With both empty, no
    // entry is removed.
    auto matches = [&](const std::string& name) {
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) == 0) return true;
        return !suffix.empty() && name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };

    // Entries are collected first so that removing them does not disturb the
    // listing; a folder that cannot be listed is logged and skipped.
    std::vector<std::pair<fs::path, bool>> entries;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        boost::system::error_code statusError;
        // symlink_status: a link is an entry of its own and is never entered.
        const bool isFolder = fs::is_directory(it->symlink_status(statusError));
        entries.emplace_back(it->path(), isFolder);
    }
    if (ec) LogFsError(where, (folder + ": " + ec.message()).c_str());

    for (const auto& entry : entries) {
        // With `recursive` a folder is entered but never removed, whatever its name. Without it, a
        // folder is treated like a file and goes only if its name matches and it is empty.
        if (entry.second && recursive) {
            RemoveDirectoryFiles(entry.first.string(), prefix, suffix, recursive);
            continue;
        }
        if (!matches(entry.first.filename().string())) continue;
        boost::system::error_code removeError;
        fs::remove(entry.first, removeError);
        if (removeError) {
            LogFsError(where, (entry.first.string() + ": " + removeError.message()).c_str());
        }
    }
}

// The content goes to a temporary file that is flushed and then renamed over `path`, so a reader
// finds either the old content or the new, never a part. On failure the temporary file is unlinked
// and `path` keeps its old content.
bool WriteFileAtomic(const std::string& path, const std::string& content, unsigned mode) {
    const char* const where = "ZORVA::WriteFileAtomic";
    static std::atomic<unsigned> sequence{0};
    // The temporary file lies beside the target because rename cannot cross file systems. The
    // process id separates processes and the sequence separates calls within one: process 4242
    // first writes "a.json.tmp.4242.1".
    const std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." +
                             std::to_string(sequence.fetch_add(1) + 1);
    // O_EXCL makes the open fail rather than reuse a file or follow a link that already has this
    // name. `mode` is still reduced by the process's umask.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (fd < 0) {
        LogFsError(where, (temp + ": " + std::strerror(errno)).c_str());
        return false;
    }
    // A replaced file keeps its permissions (a private file stays private).
    struct stat old;
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);

    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an empty or partial file.
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    // Saved before close, which may overwrite the errno of a failed write or flush. The message
    // below uses the current errno only when close itself failed.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        LogFsError(where, (temp + ": " + std::strerror(written ? errno : writeError)).c_str());
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        LogFsError(where, (path + ": " + std::strerror(errno)).c_str());
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

// ---------------------------------------------------------------------------
// Paths.

std::string JoinPath(const std::string& path, const std::string& part) {
    // A leading "//:" is a marker and not part of the name: "//:x" becomes "x".
    std::string piece = StartsWith(part, "//:") ? part.substr(3) : part;
    // Only `piece` is converted; back-slashes already in `path` stay. With an empty `path` the
    // piece itself decides, so "\\server\share" becomes "//server/share".
    if (IsWindowsStyle(path) || (path.empty() && IsWindowsStyle(piece))) {
        piece = BackslashesToSlashes(std::move(piece));
    }
    std::string joined = path;
    if (!joined.empty()) {
        // A back-slash is a separator only in Windows text, where it has become "/" above;
        // in a Linux name it is an ordinary first character.
        const bool pieceHasSeparator = !piece.empty() && piece[0] == '/';
        // Nothing is added after ":", so "C:" and "x" give "C:x".
        if (!pieceHasSeparator && joined.back() != ':' && joined.back() != '/') joined += '/';
        // One separator between the parts, not two.
        if (joined.back() == '/' && !piece.empty() && piece[0] == '/') piece.erase(0, 1);
    }
    return joined + piece;
}

std::string NormalizePath(const std::string& path) { return JoinPath(std::string(), path); }

// ---------------------------------------------------------------------------
// Per-user folders.

std::string GetAppDataDir() {
    const std::string base = UserDirs::DataHome();
    // Without a per-user data folder, the current directory is used as it is, or "." when even
    // that cannot be read.
    if (base.empty()) {
        boost::system::error_code ec;
        const fs::path current = fs::current_path(ec);
        return ec ? std::string(".") : current.string();
    }
    return Ensure(JoinPath(NormalizePath(base), UserDirs::kRootName));
}

std::string GetAppDir(const std::string& app, const std::string& suffix) {
    return Ensure(JoinPath(GetAppDataDir(), AppFolderName(app, suffix)));
}

std::string GetConfDir(const std::string& app, const std::string& suffix) {
    return Ensure(JoinPath(GetAppDir(app, suffix), UserDirs::kConfName));
}

std::string GetLogsDir(const std::string& app, const std::string& suffix) {
    return Ensure(JoinPath(GetAppDir(app, suffix), UserDirs::kLogsName));
}

std::string GetCacheDir(const std::string& app, const std::string& suffix) {
    return Ensure(JoinPath(GetAppDir(app, suffix), UserDirs::kCacheName));
}

std::string GetCacheSubDir(const std::string& sub, const std::string& app,
                           const std::string& suffix) {
    const std::string cache = GetCacheDir(app, suffix);
    // Ensure adds one level, so a `sub` such as "a/b" needs "a" to exist already.
    return sub.empty() ? cache : Ensure(JoinPath(cache, sub));
}

std::string GetDbDir(const std::string& app, const std::string& suffix) {
    return Ensure(JoinPath(GetAppDir(app, suffix), UserDirs::kDbName));
}

std::string GetPhotoCacheDir(const std::string& sub, const std::string& app,
                             const std::string& suffix) {
    const std::string photo = Ensure(JoinPath(GetCacheDir(app, suffix), UserDirs::kPhotoName));
    return sub.empty() ? photo : Ensure(JoinPath(photo, sub));
}

std::string MakeLogFilePath(const std::string& folder, const std::string& name) {
    const std::time_t now = static_cast<std::time_t>(Now());
    std::tm utc{};
    char date[16] = "";
    // The day is taken in UTC, so the file name changes at midnight UTC whatever the local zone.
    // If the conversion fails, `date` stays empty and the name becomes "name_.log".
    if (::gmtime_r(&now, &utc) != nullptr) std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return JoinPath(folder, name + "_" + date + ".log");
}

std::string MakeUniqueName(const std::string& prefix, const std::string& extension) {
    static std::atomic<unsigned long long> counter{0};
    // The counter keeps two names apart even when they are made within the same time text; it is
    // atomic, so threads get different numbers.
    const unsigned long long number = counter.fetch_add(1) + 1;
    return prefix + "_" + NowCompactString() + "_" + std::to_string(number) + extension;
}

// ---------------------------------------------------------------------------
// Media kinds.

bool IsAudioExtension(const std::string& ext) {
    // Entries are lower case with their dot, and so is the looked-up text once lowered; "mp3"
    // without the dot is not found. ".ogg" is also in the video set, so a caller that needs one
    // kind depends on which test it makes first.
    static const std::unordered_set<std::string> audio = {
        ".aac", ".aif", ".aiff", ".flac", ".m4a", ".m4p", ".mp2",
        ".mp3", ".ogg", ".ra",   ".rm",   ".raw", ".wav", ".wma"};
    return audio.count(ToLowerAscii(ext)) != 0;
}

bool IsVideoExtension(const std::string& ext) {
    static const std::unordered_set<std::string> video = {
        ".3gp", ".asf", ".avi", ".flv",  ".m4v", ".mkv", ".mov",
        ".mp4", ".mpe", ".mpeg", ".mpg", ".ogg", ".wmv"};
    return video.count(ToLowerAscii(ext)) != 0;
}

bool IsImageExtension(const std::string& ext) {
    static const std::unordered_set<std::string> image = {".jpg"};
    return image.count(ToLowerAscii(ext)) != 0;
}

std::string GetFileExtension(const std::string& path) {
    const std::string normal = NormalizePath(path);
    // The folder part is cut off first, so that the dot in "/a.b/file" is not taken for an
    // extension. The last dot counts: "x.tar.gz" gives ".gz" and ".profile" gives itself. Case is
    // kept, because the kind tests lower it.
    const size_t slash = normal.rfind('/');
    const std::string name = slash == std::string::npos ? normal : normal.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsAudioFile(const std::string& path) { return IsAudioExtension(GetFileExtension(path)); }
bool IsVideoFile(const std::string& path) { return IsVideoExtension(GetFileExtension(path)); }
bool IsImageFile(const std::string& path) { return IsImageExtension(GetFileExtension(path)); }

std::string FindEntryNoCase(const std::string& folder, const std::string& name, bool wantFolder) {
    // An empty folder would otherwise mean a search in the current directory.
    if (folder.empty() || name.empty()) return "";
    fs::path found;
    return FindNoCase(folder, name, wantFolder, found) ? found.string() : std::string();
}

// ---------------------------------------------------------------------------
// DVD folders.

bool IsDvdFolder(const std::string& path) {
    try {
        if (path.empty() || !fs::is_directory(path)) return false;
        fs::path videoTs;
        if (!FindNoCase(path, "VIDEO_TS", true, videoTs)) return false;
        fs::path file;
        // The folder counts as a DVD only if all three are present as regular files: the disc's
        // main control file, and the control file and first video part of title set 1.
        for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"}) {
            if (!FindNoCase(videoTs, name, false, file)) return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogFsError("ZORVA::IsDvdFolder", e.what());
        return false;
    }
}

bool ParseDvdPath(const std::string& path, JsonObject& out) {
    struct DvdPattern {
        boost::regex expression;
        std::vector<std::pair<int, const char*>> groups;
    };
    // The title is the whole name of the folder that holds VIDEO_TS (any
    // characters but "/"), the file is the name inside VIDEO_TS. VIDEO_TS
    // itself is matched without regard to case, as on the discs' own file
    // systems.
    static const std::vector<DvdPattern> patterns = {
        {boost::regex(R"(/([^/]+)/(?i:VIDEO_TS)/(([^/]+)\.(\w+)))"),
         {{1, "title"}, {2, "filename"}, {4, "extension"}}},
    };
    if (path.empty()) return false;
    const std::string normal = NormalizePath(path);
    for (const DvdPattern& pattern : patterns) {
        boost::smatch match;
        if (!boost::regex_search(normal, match, pattern.expression)) continue;
        // Built apart from `out`, which therefore stays unchanged when nothing matches.
        JsonObject result;
        result.SetString("type", "movie");
        for (const auto& group : pattern.groups) {
            result.SetString(group.second, match.str(group.first));
        }
        out = result;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Location kind.

int GetLocationType(const std::string& input) {
    if (input.empty()) return kLocationUnknown;

    static const boost::regex url("^(http|https|ftp|sftp)://.+/.*");
    if (boost::regex_search(input, url)) return kLocationUrl;

    std::string path = NormalizePath(input);
    // DVD objects carry their folder as "dvd://" + the folder's path.
    if (StartsWith(ToLowerAscii(path.substr(0, 4)), "dvd:")) {
        if (path.size() < 6) return kLocationUnknown;
        // Normalised again because a Windows path behind the prefix was not at the start of the
        // text and so was not recognised the first time.
        path = NormalizePath(path.substr(6));
    }

    // A UNC name ("\\server\share", joined as "//server/share").
    if (path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/') {
        return kLocationNetwork;
    }
    // Relative paths, bare file names and drive letters name no place here.
    if (path.empty() || path[0] != '/') return kLocationUnknown;
    return LocationType::OfLocalPath(path);
}

}  // namespace ZORVA
