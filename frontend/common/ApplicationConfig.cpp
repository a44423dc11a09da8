/*
 * Turns the settings file into public members and back, looks up debug switches in a second file,
 * and sets up renderer choice and logging from the result. Load fills the members by
 * "Section/Name" keys, with a fallback for each one; Save builds a fresh JSON tree from those
 * members and replaces the file. The account methods work on the Accounts array in memory, so
 * their changes last only once Save has run. Debug lookups share one cached text under a lock,
 * while the password sealer and the log pause are process-wide atomics. Load has to come before
 * the renderer and log set-up, since both read members it fills.
 */
#include "frontend/common/ApplicationConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "FileSystem.h"
#include "Logger.h"
#include "SharedLogStream.h"
#include "platform/SystemInfo.h"

namespace ZORVA {

PasswordSealer& DefaultPasswordSealer();  // PasswordSealer_Default.cpp

namespace {

// ZORVA.conf holds settings, accounts and key bindings: a few kilobytes.
constexpr size_t kMaxConfigBytes = 1u << 20;
// 1u << 20 is 1048576 bytes; a larger debug.conf is refused with EFBIG, and the log line quotes
// this number.
constexpr size_t kMaxDebugConfigBytes = 1u << 20;

// Null means the default sealer. The pointer is not owned, so an installed sealer has to stay
// alive until another one, or null, takes its place.
std::atomic<PasswordSealer*> g_sealer{nullptr};
// Atomic because it may be set from a thread other than the one that configures the log.
std::atomic<int> g_logStartPauseMs{1000};

// Asks for the sealer anew on each use, so a replacement takes effect at the next password stored
// or opened, with no reload of the settings.
PasswordSealer& Sealer() {
    PasswordSealer* sealer = g_sealer.load();
    return sealer ? *sealer : DefaultPasswordSealer();
}

// `format` must hold exactly one %s, which receives `value`. Text from the config goes in as the
// argument and not as the format, so a percent sign in it prints as it is.
void Log(int level, const char* format, const std::string& value) {
    Logger::Instance().Log(level, format, value.c_str());
}

// Splits "a/b/c" at its first "/".
bool SplitKey(const std::string& key, std::string& head, std::string& rest) {
    // Only the first "/" counts: "a/b/c" gives head "a" and rest "b/c". A key without one returns
    // false and leaves both outputs alone, which is how the walking loops know that they have
    // reached the last name.
    const size_t slash = key.find('/');
    if (slash == std::string::npos) return false;
    head = key.substr(0, slash);
    rest = key.substr(slash + 1);
    return true;
}

// The object that holds the last name of `key`, walking the sections; on a
// miss logs the part still to be resolved and returns false.
bool FindLeaf(const JsonObject& root, const std::string& key, JsonObject& holder, std::string& leaf) {
    // Example: for "Debug/LogLevel" the loop enters the section "Debug", leaves `holder` at that
    // section and returns "LogLevel" as the leaf. Whether the leaf itself exists is not checked
    // here; that is left to the getter.
    JsonObject current = root;
    std::string remaining = key;
    std::string head, rest;
    while (SplitKey(remaining, head, rest)) {
        JsonObject section;
        // The type is checked first, so a section name that holds a string or a number counts as a
        // miss, just like an absent one.
        if (current.GetType(head) != JsonTypeObject || !current.GetObject(head, section)) {
            Log(LogLevelWarn, "Unable to get '%s' from config, using default", remaining);
            return false;
        }
        current = section;
        remaining = rest;
    }
    holder = current;
    leaf = remaining;
    return true;
}

// Calls `get` exactly once, whether or not the section was found, so the member ends up assigned
// either way. The getter gets the holder, the leaf name and a found flag, and returns false when
// it had to use its fallback.
template <typename Getter>
void ReadKey(const JsonObject& root, const std::string& key, Getter get) {
    JsonObject holder;
    std::string leaf;
    if (!FindLeaf(root, key, holder, leaf)) {
        get(JsonObject(), std::string(), false);
        // The getter's result is ignored on this path because FindLeaf has already logged the
        // miss; passing it on would warn twice for one key.
        return;
    }
    // Here the sections exist but the leaf is missing or unusable, so the warning names the leaf
    // alone: "LogLevel" and not "Debug/LogLevel".
    if (!get(holder, leaf, true)) Log(LogLevelWarn, "Unable to get '%s' from config, using default", leaf);
}

// A value of another type does not count as a boolean: "LogToFile": "true" is a string, so the
// fallback is used and a warning logged.
void ReadBool(const JsonObject& root, const std::string& key, bool& member, bool fallback) {
    ReadKey(root, key, [&](const JsonObject& holder, const std::string& leaf, bool found) {
        if (found && holder.GetType(leaf) == JsonTypeBool && holder.GetBool(leaf, member)) return true;
        member = fallback;
        return false;
    });
}

// Sets the fallback explicitly, so a second Load on the same object does not keep the number from
// the earlier file.
void ReadInt(const JsonObject& root, const std::string& key, int& member, int fallback) {
    ReadKey(root, key, [&](const JsonObject& holder, const std::string& leaf, bool found) {
        if (found && holder.GetInt(leaf, member)) return true;
        member = fallback;
        return false;
    });
}

void ReadString(const JsonObject& root, const std::string& key, std::string& member, const std::string& fallback) {
    ReadKey(root, key, [&](const JsonObject& holder, const std::string& leaf, bool found) {
        if (found && holder.GetType(leaf) == JsonTypeString && holder.GetString(leaf, member)) return true;
        member = fallback;
        return false;
    });
}

// Falls back to a new empty array, so accounts from an earlier Load do not linger when the new
// file has none.
void ReadArray(const JsonObject& root, const std::string& key, JsonArray& member) {
    ReadKey(root, key, [&](const JsonObject& holder, const std::string& leaf, bool found) {
        if (found && holder.GetType(leaf) == JsonTypeArray && holder.GetArray(leaf, member)) return true;
        member = JsonArray();
        return false;
    });
}

void ReadObject(const JsonObject& root, const std::string& key, JsonObject& member) {
    ReadKey(root, key, [&](const JsonObject& holder, const std::string& leaf, bool found) {
        if (found && holder.GetType(leaf) == JsonTypeObject && holder.GetObject(leaf, member)) return true;
        member = JsonObject();
        return false;
    });
}

// The object that will hold the last name of `key`, creating missing sections.
template <typename Setter>
void WriteKey(JsonObject& root, const std::string& key, Setter set) {
    // Works because a JsonObject is a handle to the stored node: a value set through `section`
    // shows up in `root` with no write-back. If handles became deep copies, Save would write empty
    // sections.
    JsonObject current = root;
    std::string remaining = key;
    std::string head, rest;
    while (SplitKey(remaining, head, rest)) {
        // Creates the section on first use and reuses it afterwards: "Debug/LogToFile" makes
        // "Debug", and "Debug/LogFile" then adds to the same object. A non-object value under that
        // name is replaced.
        if (current.GetType(head) != JsonTypeObject) current.SetObject(head, JsonObject());
        JsonObject section;
        if (!current.GetObject(head, section)) {
            Log(LogLevelWarn, "Unable to write '%s' to config", key);
            return;
        }
        current = section;
        remaining = rest;
    }
    set(current, remaining);
}

// Makes `path` an existing file of mode 0600 before it is replaced, so that
// the atomic replacement (which keeps the old file's mode) never shows the
// settings to other users, not even for a moment.
bool PreparePrivateFile(const std::string& path) {
    // There is no O_TRUNC, so the old settings stay readable until the replacement is complete.
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and Save
    // then fails too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The mode given to open applies only to a file it creates, and the umask can reduce it;
    // fchmod also brings an existing file, say one of 0644, to 0600.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

void MakeFolderPrivate(const std::string& folder) {
    struct stat st {};
    // Changes a folder only when it belongs to this user and has some group or other bit set. 0755
    // becomes 0700, while 0700 is left alone. The chmod result is ignored, so a failure here does
    // not stop a save.
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 0077) != 0) {
        ::chmod(folder.c_str(), st.st_mode & 0700);
    }
}

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    // Device and inode together identify a folder, so two spellings of one path, or a path through
    // a symbolic link, compare equal. The result is false when either folder does not exist.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a/b/c.conf" gives "a/b". A bare file name gives "", which makes Save skip the folder steps
    // and write relative to the current directory.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

ApplicationConfig::ApplicationConfig() = default;
ApplicationConfig::~ApplicationConfig() = default;

// Uses the fixed name "ZORVA", while Load with an empty path uses appName; the two agree as long
// as appName keeps its initial value.
std::string ApplicationConfig::DefaultPath() { return JoinPath(GetConfDir("ZORVA"), "ZORVA.conf"); }

// Affects every ApplicationConfig in the process, since the sealer is not kept per object.
void ApplicationConfig::SetPasswordSealer(PasswordSealer* sealer) { g_sealer.store(sealer); }

void ApplicationConfig::ResetToDefaults() {}

// Returns true even when the defaults had to be used; false means that no path could be determined
// or that writing the defaults failed. Settings from an earlier Load do not survive a second one,
// because each read assigns its member.
bool ApplicationConfig::Load(const std::string& path, bool saveIfMissing) {
    // Set before anything is read, because Save falls back to this path and also compares its
    // target with it.
    configPath = path.empty() ? JoinPath(GetConfDir(appName), "ZORVA.conf") : path;
    if (configPath.empty()) return false;

    JsonValue content;
    bool loaded = false;
    if (Exists(configPath)) {
        // Valid JSON is not enough: a file whose top level is an array, for example, is handled
        // like one that does not parse.
        loaded = content.LoadFromFile(configPath, kMaxConfigBytes) && content.IsObject();
        if (!loaded) {
            // The file holds the user's accounts and key bindings: keep it
            // for repair instead of writing the defaults over it.
            const std::string kept = configPath + ".bad";
            // "ZORVA.conf" becomes "ZORVA.conf.bad", which leaves the original name free for the
            // defaults to be written further down.
            if (Rename(configPath, kept)) {
                Log(LogLevelWarn, "Config file kept as '%s'", kept);
            } else {
                // The unreadable file is still at configPath, so from here on Save refuses that
                // path. Saving to a different path still works.
                saveRefused = true;
                Log(LogLevelError, "Unable to keep config file '%s'; settings will not be saved", configPath);
            }
        }
    }
    if (!loaded) {
        Log(LogLevelWarn, "Unable to load config file '%s' - falling back to defaults", configPath);
        // With an empty object every lookup below misses, so the defaults come from the same calls
        // as in the normal case and are not listed twice.
        content = JsonObject();
    }
    const JsonObject root = JsonObject::FromValue(content);

    ReadBool(root, "Debug/LogToFile", LogToFile, true);
    ReadString(root, "Debug/LogFile", LogFile, "zorva");
    ReadString(root, "Debug/LogFileDll", LogFileDll, "zorva_dll");
    ReadString(root, "Debug/LogLevel", LogLevel, "DEBUG");
    ReadString(root, "ZExtender/BGVideo", BGVideo, "background.mp4");
    ReadString(root, "ZExtender/BGImage", BGImage, "background.png");
    ReadInt(root, "ZExtender/BitsPerPixel", BitsPerPixel, 32);
    ReadBool(root, "ZExtender/FullScreen", FullScreen, true);
    ReadInt(root, "ZExtender/InitialWidth", InitialWidth, 1280);
    ReadInt(root, "ZExtender/InitialHeight", InitialHeight, 720);
    ReadString(root, "ZExtender/RendererName", RendererName, "GL");
    ReadBool(root, "ZExtender/ShowBGVideo", ShowBGVideo, true);
    ReadString(root, "ZExtender/UIFile", UIFile, "ZOrva.gfx");
    ReadString(root, "ZExtender/UIName", UIName, "Scaleform");
    ReadString(root, "ZExtender/Vignette", Vignette, "vignette.png");
    ReadInt(root, "MediaPlayer/Volume", Volume, 100);
    ReadBool(root, "MediaPlayer/Shuffle", Shuffle, false);
    ReadBool(root, "MediaPlayer/Loop", Loop, false);
    ReadBool(root, "SystemSettings/BootOnStartup", BootOnStartup, true);
    ReadBool(root, "SystemSettings/AlwaysFullscreen", AlwaysFullscreen, false);
    ReadString(root, "AccountSettings/CurrentAccount", CurrentAccount, "");
    // Newer than the other keys: a file without it is no reason for a warning.
    SignInSkipped = false;
    JsonObject accountSettings;
    // A value of another type, such as the number 1, leaves SignInSkipped at the false assigned
    // above.
    if (root.GetObject("AccountSettings", accountSettings) && accountSettings.GetType("SignInSkipped") == JsonTypeBool) {
        accountSettings.GetBool("SignInSkipped", SignInSkipped);
    }
    ReadArray(root, "AccountSettings/Accounts", Accounts);
    ReadObject(root, "Commands/KeyBindings", KeyBindings);
    ReadObject(root, "Commands/RepKeyBindings", RepKeyBindings);

    // Covers both a missing file and one that was moved aside. When the move failed, Save refuses
    // and Load returns false, though the members already hold usable defaults.
    if (!loaded && saveIfMissing) return Save(configPath);
    return true;
}

// The tree is built from the members alone and the old file is not merged in, so a new setting
// needs a read in Load and a matching write here under the same key. Without the write it falls
// back to its default at the next start.
bool ApplicationConfig::Save(const std::string& path) {
    const std::string target = path.empty() ? configPath : path;
    if (target.empty()) return false;
    // Checked before any folder or file is touched, so the file that could not be moved aside
    // keeps its contents.
    if (saveRefused && target == configPath) {
        Log(LogLevelError, "Not saving config file '%s': the unreadable file could not be kept", target);
        return false;
    }
    JsonObject root;
    // These helpers wrap WriteKey for one value type each; the inner lambda receives the section
    // that holds the last name of the key.
    auto setBool = [&](const char* key, bool value) {
        WriteKey(root, key, [&](JsonObject& holder, const std::string& leaf) { holder.SetBool(leaf, value); });
    };
    auto setInt = [&](const char* key, int value) {
        WriteKey(root, key, [&](JsonObject& holder, const std::string& leaf) { holder.SetInt(leaf, value); });
    };
    auto setString = [&](const char* key, const std::string& value) {
        WriteKey(root, key, [&](JsonObject& holder, const std::string& leaf) { holder.SetString(leaf, value); });
    };
    // Used for arrays and whole objects, such as Accounts and the key bindings, which are stored
    // as they stand and not member by member.
    auto setValue = [&](const char* key, const JsonValue& value) {
        WriteKey(root, key, [&](JsonObject& holder, const std::string& leaf) { holder.SetValue(leaf, value); });
    };
    setBool("Debug/LogToFile", LogToFile);
    setString("Debug/LogFile", LogFile);
    setString("Debug/LogFileDll", LogFileDll);
    setString("Debug/LogLevel", LogLevel);
    setString("ZExtender/RendererName", RendererName);
    setString("ZExtender/UIName", UIName);
    setString("ZExtender/UIFile", UIFile);
    setInt("ZExtender/BitsPerPixel", BitsPerPixel);
    setBool("ZExtender/FullScreen", FullScreen);
    setInt("ZExtender/InitialWidth", InitialWidth);
    setInt("ZExtender/InitialHeight", InitialHeight);
    setBool("ZExtender/ShowBGVideo", ShowBGVideo);
    setString("ZExtender/BGVideo", BGVideo);
    setString("ZExtender/BGImage", BGImage);
    setString("ZExtender/Vignette", Vignette);
    setInt("MediaPlayer/Volume", Volume);
    setBool("MediaPlayer/Shuffle", Shuffle);
    setBool("MediaPlayer/Loop", Loop);
    setBool("SystemSettings/BootOnStartup", BootOnStartup);
    setBool("SystemSettings/AlwaysFullscreen", AlwaysFullscreen);
    setString("AccountSettings/CurrentAccount", CurrentAccount);
    setBool("AccountSettings/SignInSkipped", SignInSkipped);
    setValue("AccountSettings/Accounts", Accounts);
    setValue("Commands/KeyBindings", KeyBindings);
    setValue("Commands/RepKeyBindings", RepKeyBindings);

    // Folders the program made for itself (older builds made them 0755) are
    // tightened; any other folder is the user's or the system's and keeps
    // its mode: the file alone is private there.
    const std::string folder = ParentOf(target);
    // Compared by identity and not by text, so an explicit path that leads to the program's own
    // conf folder is tightened as well.
    const std::string ownConf = GetConfDir(appName);
    if (!folder.empty() && !ownConf.empty() && SameFolder(folder, ownConf)) {
        MakeFolderPrivate(ownConf);
        // The folder above conf belongs to the program too, so it gets the same treatment.
        MakeFolderPrivate(ParentOf(ownConf));
    } else if (!folder.empty() && !IsValidDirectory(folder) && !CreateDirectories(folder)) {
        Log(LogLevelError, "Unable to create the folder of config file '%s'", target);
        return false;
    }
    // Has to run after the folder exists and before SaveToFile: the replacement takes over the
    // mode of the file it finds, so that file must be 0600 by then.
    if (!PreparePrivateFile(target)) {
        Log(LogLevelError, "Unable to write config file '%s'", target);
        return false;
    }
    return root.SaveToFile(target);
}

// Names are compared exactly, case included, and the first match wins. Entries that are not
// objects or have no UserName are skipped. `account` is written only on a match, and it then
// refers to the entry inside Accounts, so setting a value through it changes the stored account.
bool ApplicationConfig::FindAccount(const std::string& userName, JsonObject& account) const {
    for (size_t i = 0; i < Accounts.Size(); ++i) {
        JsonObject entry;
        if (Accounts.GetType(i) != JsonTypeObject || !Accounts.GetObject(i, entry)) continue;
        std::string name;
        if (entry.GetString("UserName", name) && name == userName) {
            account = entry;
            return true;
        }
    }
    return false;
}

bool ApplicationConfig::GetCurrentAccount(JsonObject& account) const {
    // An empty name means that no account is current; without this check, an entry with an empty
    // UserName would match.
    if (CurrentAccount.empty()) return false;
    return FindAccount(CurrentAccount, account);
}

// Returns true only when the profile exists under the current account and all three flags can be
// read, so use `settings` only after a true result.
bool ApplicationConfig::GetProfileSettings(const std::string& profileName, ProfileSettings& settings) const {
    JsonObject account;
    if (!GetCurrentAccount(account)) {
        Logger::Instance().Log(LogLevelError, "Unable to retrieve current account info from conf file.");
        return false;
    }
    JsonArray profiles;
    if (account.GetType("Profiles") != JsonTypeArray || !account.GetArray("Profiles", profiles)) {
        Logger::Instance().Log(LogLevelError, "Unable to retrieve profile infos.");
        return false;
    }
    for (size_t i = 0; i < profiles.Size(); ++i) {
        JsonObject entry;
        if (profiles.GetType(i) != JsonTypeObject || !profiles.GetObject(i, entry)) continue;
        std::string name;
        // Profile names are matched exactly, and an entry without a name is passed over instead of
        // ending the search.
        if (!entry.GetString("ProfileName", name) || name != profileName) continue;
        if (!entry.GetBool("UpdateOnRate", settings.UpdateOnRate)) return false;
        if (!entry.GetBool("AutoCheckIn", settings.AutoCheckIn)) return false;
        return entry.GetBool("AlertWhileWatching", settings.AlertWhileWatching);
    }
    return false;
}

// Updates the profile of that name or appends a new one, in memory only. It fails only when there
// is no current account.
bool ApplicationConfig::SetProfileSettings(const std::string& profileName, const ProfileSettings& settings) {
    JsonObject account;
    if (!GetCurrentAccount(account)) {
        Logger::Instance().Log(LogLevelError, "Unable to retrieve current account info from conf file.");
        return false;
    }
    JsonArray profiles;
    if (account.GetType("Profiles") != JsonTypeArray || !account.GetArray("Profiles", profiles)) {
        profiles = JsonArray();
        // The new array is attached to the account before anything is added; the Append at the end
        // then reaches the account through the shared handle.
        account.SetArray("Profiles", profiles);
    }
    for (size_t i = 0; i < profiles.Size(); ++i) {
        JsonObject entry;
        if (profiles.GetType(i) != JsonTypeObject || !profiles.GetObject(i, entry)) continue;
        std::string name;
        if (!entry.GetString("ProfileName", name) || name != profileName) continue;
        // `entry` is a handle into the array, so these three writes change the stored profile
        // directly. Other keys of the entry are kept.
        entry.SetBool("UpdateOnRate", settings.UpdateOnRate);
        entry.SetBool("AutoCheckIn", settings.AutoCheckIn);
        entry.SetBool("AlertWhileWatching", settings.AlertWhileWatching);
        return true;
    }
    JsonObject entry;
    entry.SetString("ProfileName", profileName);
    entry.SetBool("UpdateOnRate", settings.UpdateOnRate);
    entry.SetBool("AutoCheckIn", settings.AutoCheckIn);
    entry.SetBool("AlertWhileWatching", settings.AlertWhileWatching);
    profiles.Append(entry);
    return true;
}

// Updates the password of an existing account, leaving its profiles alone, or adds an account with
// an empty profile list. CurrentAccount is not changed, so a caller that wants this account to be
// the current one sets it separately.
void ApplicationConfig::StoreCredentials(const std::string& userName, const std::string& password) {
    // Sealed before the account is looked up, so both paths below store the same text and the
    // plain password never enters Accounts.
    const std::string stored = Sealer().Seal(password);
    JsonObject account;
    if (FindAccount(userName, account)) {
        account.SetString("Password", stored);
        return;
    }
    Log(LogLevelWarn, "No settings yet for account '%s' - creating..", userName);
    JsonObject entry;
    entry.SetString("UserName", userName);
    entry.SetString("Password", stored);
    entry.SetArray("Profiles", JsonArray());
    Accounts.Append(entry);
}

// Both outputs are assigned at the very end, so on a false return the caller's strings are as they
// were.
bool ApplicationConfig::GetCurrentCredentials(std::string& userName, std::string& password) const {
    JsonObject account;
    if (!GetCurrentAccount(account)) {
        Logger::Instance().Log(LogLevelError, "Unable to retrieve current account info from conf file.");
        return false;
    }
    std::string name, stored;
    if (!account.GetString("UserName", name) || !account.GetString("Password", stored)) {
        Logger::Instance().Log(LogLevelError, "Cannot retrive username/password from current accoutn info.");
        return false;
    }
    std::string plain;
    // The stored text is opened with the sealer installed now, which has to understand what the
    // sealer used at storing time wrote.
    if (!Sealer().Open(stored, plain)) {
        Log(LogLevelError, "Cannot open the stored password of account '%s'", name);
        return false;
    }
    userName = name;
    password = plain;
    return true;
}

// --- debug.conf -----------------------------------------------------------------

std::string DebugConfigPath() { return JoinPath(GetConfDir("ZORVA"), "debug.conf"); }

namespace {

// debug.conf is asked for many keys at start and on the frame loop's way; its
// text is read once and read again only when the file itself changes. Each
// caller parses its own copy (JSON handles are not shared between threads).
bool DebugConfigText(const std::string& path, std::string& text) {
    // Holds the file's identity as of the last read, the outcome of that read and the text.
    struct Cached {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        // No real file has size -1, so the first call cannot match and always reads.
        off_t size = -1;
        struct timespec modified {};
        bool read = false;
        std::string text;
    };
    static std::mutex lock;
    static Cached cached;
    struct stat info {};
    // The stat runs on every call, which is how an edited file is noticed without a restart. A
    // missing debug.conf is a normal case and returns false without a log line.
    if (::stat(path.c_str(), &info) != 0) return false;
    std::lock_guard<std::mutex> guard(lock);
    // Device and inode catch a file replaced by a rename; size and modification time, down to the
    // nanosecond, catch an edit in place.
    const bool same = cached.path == path && cached.device == info.st_dev && cached.inode == info.st_ino &&
                      cached.size == info.st_size && cached.modified.tv_sec == info.st_mtim.tv_sec &&
                      cached.modified.tv_nsec == info.st_mtim.tv_nsec;
    // The identity is stored before the read, so a failure is cached like a success: a broken file
    // is logged once per change and not on every lookup.
    if (!same) {
        cached.path = path;
        cached.device = info.st_dev;
        cached.inode = info.st_ino;
        cached.size = info.st_size;
        cached.modified = info.st_mtim;
        cached.text.clear();
        cached.read = ReadRegularFile(path, cached.text, kMaxDebugConfigBytes, true);
        std::string reason;
        if (!cached.read) {
            // Taken first, because the string work below may change errno.
            const int error = errno;
            reason = error == EINVAL  ? std::string("not a regular file")
                     : error == EFBIG ? "larger than " + std::to_string(kMaxDebugConfigBytes) + " bytes"
                                      : std::string(std::strerror(error));
        } else if (!JsonValue::ParseUntrusted(cached.text, 32, &reason).IsObject()) {
            // The parse only checks the text, and its result is dropped. GetDebugSetting parses
            // again with the same arguments, so text accepted here is an object there as well.
            cached.read = false;
            if (reason.empty()) reason = "not a JSON object";
        }
        if (!cached.read) {
            Logger::Instance().Log(LogLevelError, "Unable to read debug settings '%s': %s", path.c_str(),
                                   reason.c_str());
        }
    }
    // Copied while the lock is held, so the caller can parse its copy after another thread has
    // refreshed the cache.
    text = cached.text;
    return cached.read;
}

}  // namespace

// `key` is one top-level name and is not split at "/". An entry looks like "SomeKey": {"Use":
// true, "Value": 5}; without a boolean "Use" it is ignored.
bool GetDebugSetting(const std::string& key, JsonObject& entry) {
    const std::string path = DebugConfigPath();
    if (path.empty()) return false;
    std::string text;
    if (!DebugConfigText(path, text)) return false;
    std::string error;
    const JsonValue content = JsonValue::ParseUntrusted(text, 32, &error);
    if (!content.IsObject()) return false;
    const JsonObject root = JsonObject::FromValue(content);
    JsonObject found;
    if (root.GetType(key) != JsonTypeObject || !root.GetObject(key, found)) return false;
    bool use = false;
    if (found.GetType("Use") != JsonTypeBool || !found.GetBool("Use", use)) return false;
    // Filled even when "Use" is false, so the return value and not `entry` tells whether the
    // setting applies.
    entry = found;
    return use;
}

bool GetDebugString(const std::string& key, std::string& value) {
    JsonObject entry;
    // The && skips the read when the entry is absent or switched off, so `value` keeps the default
    // the caller put there.
    return GetDebugSetting(key, entry) && entry.GetString("Value", value);
}

bool GetDebugBool(const std::string& key, bool& value) {
    JsonObject entry;
    return GetDebugSetting(key, entry) && entry.GetBool("Value", value);
}

bool GetDebugDouble(const std::string& key, double& value) {
    JsonObject entry;
    if (!GetDebugSetting(key, entry)) return false;
    // A number written without a fraction has an integer type, so "Value": 2 is read as an integer
    // and gives 2.0, while 2.5 goes to GetDouble below. Integers beyond 2^53 may be rounded by the
    // cast.
    if (entry.GetType("Value") == JsonTypeInt || entry.GetType("Value") == JsonTypeInt64) {
        int64_t number = 0;
        if (!entry.GetInt64("Value", number)) return false;
        value = static_cast<double>(number);
        return true;
    }
    return entry.GetDouble("Value", value);
}

bool GetDebugInt(const std::string& key, int& value) {
    JsonObject entry;
    return GetDebugSetting(key, entry) && entry.GetInt("Value", value);
}

// --- System and renderer ---------------------------------------------------------

bool DetectOSVersion(std::ostream& description, int& osClass) {
    // Set before the query, so a failure leaves class 0, and nothing has been written to
    // `description` by then.
    osClass = 0;
    std::string text, error;
    int category = 0;
    if (!SystemInfo::DescribeOs(text, category, error)) {
        Log(LogLevelError, "Unable to determine OS version. %s", error);
        return false;
    }
    description << text;
    osClass = SystemInfo::kCurrentSystemCategory;
    return true;
}

int DetectSystem(ApplicationConfig& config) {
    std::ostringstream description;
    int osClass = 0;
    // Returning here skips ChooseRenderer, so RendererName and osDescription stay as they were
    // when the system cannot be described.
    if (!DetectOSVersion(description, osClass)) return 0;
    config.osDescription = description.str();
    Logger::Instance().Log(LogLevelLog, "OS version detected: %d [%s]", osClass, config.osDescription.c_str());
    ChooseRenderer(osClass, config);
    return osClass;
}

void ChooseRenderer(int osClass, ApplicationConfig& config) {
    // A reference into `config`: the choice changes the setting itself, and a later Save writes it
    // to the file.
    std::string& name = config.RendererName;
    if (name.empty()) {
        name = "GL";
        Log(LogLevelLog, "Initial choice of renderer: %s", name);
        return;
    }
    // The comparison is case-sensitive: "gl" is not in the list, so it becomes "GL" with a
    // warning.
    if (name == "GL" || name == "DX9" || name == "DX10" || name == "DX11") return;
    Log(LogLevelWarn, "Overriding renderer from '%s' to 'GL'", name);
    name = "GL";
}

// --- Log set-up ----------------------------------------------------------------------

void SetLogStartPause(int milliseconds) { g_logStartPauseMs.store(milliseconds); }

// `stream` is kept by pointer in the logger, so it has to outlive all logging that follows.
void ConfigureLogFromConfig(SharedLogStream& stream, const ApplicationConfig& config, bool libraryLog) {
    Logger::Instance().level.store(ParseLogLevel(config.LogLevel));
    const std::string& base = libraryLog ? config.LogFileDll : config.LogFile;
    if (config.LogToFile && !base.empty()) {
        // The first set-up of the process empties the day's file; later
        // ones go on writing to it.
        static std::mutex fileMutex;
        // Remembers the path opened last. A call with the same path skips the truncation, so the
        // lines logged so far are kept; the mutex covers the check and the opening together.
        static std::string openedPath;
        std::lock_guard<std::mutex> lock(fileMutex);
        const std::string path = MakeLogFilePath(GetLogsDir(config.appName), base);
        if (openedPath != path) {
            // Creates or empties the file and closes it at once; the stream gets only the path. A
            // symbolic link in place of the file makes the open fail.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                ::fchmod(fd, 0600);
                ::close(fd);
                // Recorded only after a successful open, so a failed attempt is tried again at the
                // next call.
                openedPath = path;
            }
        }
        // When the file could not be opened, the stream keeps the target it had, and the set-up
        // goes on without this file.
        if (openedPath == path) stream.SetTargetFile(path);
    }
    StartLogServer(&stream);
    // Comes after the target and the log server are set up, so the first line logged through the
    // stream finds both in place.
    Logger::Instance().stream.store(&stream);
    const int pause = g_logStartPauseMs.load();
    // Blocks the calling thread; zero or a negative value skips the wait.
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

}  // namespace ZORVA
