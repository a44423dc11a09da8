#pragma once
// File and folder helpers shared by every component. None of them throws for a
// file-system error: the error is logged at level 1 as
// "[<helper>] filesystem_error: <text>" and the helper returns false (the
// folder helpers still return the path they built).
#include <string>

namespace ZORVA {

class JsonObject;

// Location kinds returned by GetLocationType.
enum LocationKind {
    kLocationUnknown = 0,
    kLocationNoRoot = 1,
    kLocationRemovable = 2,
    kLocationFixed = 3,
    kLocationNetwork = 4,
    kLocationOptical = 5,
    kLocationRamDisk = 6,
    kLocationUrl = 7,
};

// --- Safe file operations ---------------------------------------------------

bool Exists(const std::string& path);
// Removes a file, a symbolic link (not its target) or an empty folder; true
// also when nothing was there.
bool Remove(const std::string& path);
bool Rename(const std::string& from, const std::string& to);
bool IsValidDirectory(const std::string& path);
bool IsValidFile(const std::string& path);

// Opens a file found in a watch folder (or anywhere outside input may name)
// for reading: a final symbolic link is not followed, the open never waits (a
// FIFO or a device answers at once) and only a regular file is accepted.
// The descriptor (close it), or -1 with errno set (EINVAL for a file that is
// not regular).
// With `followLink` (the user's own files: configuration, playlists,
// subtitles) a final link is followed, but its target must still be regular.
int OpenRegularFileForReading(const std::string& path, bool followLink = false);
// The whole content of such a file; false when it cannot be opened or read,
// or holds more than `maxBytes` (errno EFBIG).
bool ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes, bool followLink = false);
// True when `path` is a folder already; otherwise creates that one folder (not
// its parents), private to the user (0700), and returns whether it was created.
bool CheckCreateDirectory(const std::string& path);
// As CheckCreateDirectory, creating the missing parents too (each 0700).
bool CreateDirectories(const std::string& path);

// Removes the entries of `folder` whose file name starts with a non-empty
// `prefix` or ends with a non-empty `suffix` (case-sensitive). With `recursive`
// the sub-folders are walked with the same arguments. Symbolic links are never
// followed: a link that matches is removed itself, its target is left alone.
void RemoveDirectoryFiles(const std::string& folder, const std::string& prefix,
                          const std::string& suffix, bool recursive);

// Replaces `path` atomically with `content`: a temporary file beside it is
// written, flushed, synced and renamed over the target, so readers see either
// the old or the new file, never a half-written one. False (logged) on failure,
// with the old file left untouched. A replaced file keeps its permissions; a
// new one gets `mode` (private to the user unless the caller asks otherwise).
bool WriteFileAtomic(const std::string& path, const std::string& content, unsigned mode = 0600);

// --- Paths --------------------------------------------------------------------

// Appends `part` to `path` with "/" between them. Back-slashes become "/" only
// in Windows-style text (a drive letter such as "C:" or a "\\server" prefix),
// never in Linux file names, where "\" is an ordinary character.
std::string JoinPath(const std::string& path, const std::string& part);
// The joined form of a single path (JoinPath("", path)).
std::string NormalizePath(const std::string& path);

// --- Per-user folders ---------------------------------------------------------
// Each returns the path and creates every missing level (a failure is logged
// and the path is still returned). `app` is the program name, `suffix` an
// optional variant name ("<app>_<suffix>").

// <per-user data folder>/ZORVA; see platform/UserDirs.h for where that lies.
std::string GetAppDataDir();
std::string GetAppDir(const std::string& app, const std::string& suffix = "");
std::string GetConfDir(const std::string& app, const std::string& suffix = "");
std::string GetLogsDir(const std::string& app, const std::string& suffix = "");
std::string GetCacheDir(const std::string& app, const std::string& suffix = "");
// The cache folder, then `sub` when it is not empty.
std::string GetCacheSubDir(const std::string& sub, const std::string& app,
                           const std::string& suffix = "");
std::string GetDbDir(const std::string& app, const std::string& suffix = "");
// The cache folder's "photo", then `sub` when it is not empty.
std::string GetPhotoCacheDir(const std::string& sub, const std::string& app,
                             const std::string& suffix = "");

// folder joined with name + "_" + today's UTC date "%Y%m%d" + ".log".
std::string MakeLogFilePath(const std::string& folder, const std::string& name);
// prefix + "_" + local time "%Y%m%d%H%M%S" + "_" + a process-wide counter
// (first value 1) + extension.
std::string MakeUniqueName(const std::string& prefix, const std::string& extension);

// --- Media kinds --------------------------------------------------------------
// Extensions include the dot and are compared without regard to case. ".ogg"
// is both audio and video; the caller's order of tests decides.

bool IsAudioExtension(const std::string& ext);
bool IsVideoExtension(const std::string& ext);
bool IsImageExtension(const std::string& ext);
// The file name's text from its last "." (dot included), "" without a dot.
std::string GetFileExtension(const std::string& path);
bool IsAudioFile(const std::string& path);
bool IsVideoFile(const std::string& path);
bool IsImageFile(const std::string& path);

// The path of the entry of `folder` named `name` without regard to case (the
// exact spelling first), a regular file or a folder as asked; "" when none.
std::string FindEntryNoCase(const std::string& folder, const std::string& name, bool wantFolder);

// --- DVD folders ----------------------------------------------------------------

// A folder holding a "VIDEO_TS" folder with the regular files "VIDEO_TS.IFO",
// "VTS_01_0.IFO" and "VTS_01_1.VOB" (names compared without regard to case).
bool IsDvdFolder(const std::string& path);
// For ".../<title>/VIDEO_TS/<name>.<ext>" replaces `out` by
// {"type": "movie", "title", "filename", "extension"} and returns true; false
// with `out` unchanged otherwise.
bool ParseDvdPath(const std::string& path, JsonObject& out);

// --- Location kind --------------------------------------------------------------

// One of LocationKind: 7 for an http, https, ftp or sftp URL with a path; 4 for
// a "\\server" (or "//server") path; for a local absolute path (also after a
// "dvd://" prefix) the kind of the file system that holds it, or of the
// folder that would hold it when the path itself does not exist; 0 when
// neither exists, for relative paths and for empty text.
int GetLocationType(const std::string& path);

}  // namespace ZORVA
