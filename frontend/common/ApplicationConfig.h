#pragma once
// Every setting of the front-end, kept in ZORVA.conf (shared with the
// launcher), plus the read-only debug settings of debug.conf and the set-up
// of the process log from the settings.
#include <functional>
#include <iosfwd>
#include <string>

#include "JsonValue.h"

namespace ZORVA {

class SharedLogStream;

struct ProfileSettings {
    bool UpdateOnRate = false;
    bool AutoCheckIn = false;
    bool AlertWhileWatching = false;
};

// How the stored account password is kept in ZORVA.conf. The default seals it
// with the per-install secret store; tests and the launcher may install
// another. Open also reads values written by older versions.
class PasswordSealer {
public:
    virtual ~PasswordSealer() = default;
    // The text to store for `plain`; "" when it cannot be sealed.
    virtual std::string Seal(const std::string& plain) = 0;
    // The password of a stored text; false when it cannot be opened.
    virtual bool Open(const std::string& stored, std::string& plain) = 0;
};

class ApplicationConfig {
public:
    ApplicationConfig();
    virtual ~ApplicationConfig();

    // Loads `path` (empty: the default ZORVA.conf of the per-user conf
    // folder). Missing keys and a missing file give defaults; with
    // saveIfMissing a missing file is written with them. A file that does not
    // parse is kept as "<file>.bad" before anything overwrites it.
    virtual bool Load(const std::string& path, bool saveIfMissing);
    // Writes every member to `path` (empty: the file last loaded), 0600.
    virtual bool Save(const std::string& path);

    bool FindAccount(const std::string& userName, JsonObject& account) const;
    bool GetCurrentAccount(JsonObject& account) const;
    bool GetProfileSettings(const std::string& profileName, ProfileSettings& settings) const;
    bool SetProfileSettings(const std::string& profileName, const ProfileSettings& settings);
    void StoreCredentials(const std::string& userName, const std::string& password);
    bool GetCurrentCredentials(std::string& userName, std::string& password) const;

    // The default file: <per-user data>/ZORVA/ZORVA/conf/ZORVA.conf.
    static std::string DefaultPath();

    // Replaces the process's password sealer (not owned; null restores the
    // secret store).
    static void SetPasswordSealer(PasswordSealer* sealer);

    std::string configPath;
    std::string appName = "ZORVA";
    std::string LogFile = "zorva";
    std::string LogFileDll = "zorva_dll";
    std::string LogLevel = "DEBUG";
    bool LogToFile = true;
    std::string CurrentAccount;
    int BitsPerPixel = 32;
    std::string BGVideo = "background.mp4";
    std::string BGImage = "background.png";
    bool FullScreen = true;
    int InitialWidth = 1280;
    int InitialHeight = 720;
    std::string RendererName = "GL";
    bool ShowBGVideo = true;
    std::string UIName = "Scaleform";
    std::string UIFile = "ZOrva.gfx";
    std::string Vignette = "vignette.png";
    int Volume = 100;
    bool Shuffle = false;
    bool Loop = false;
    bool BootOnStartup = true;
    bool AlwaysFullscreen = false;
    // "Continue without signing in" was chosen: no welcome screen at start
    // until someone signs in (`AccountSettings/SignInSkipped`, optional).
    bool SignInSkipped = false;
    std::string osDescription;
    JsonArray Accounts;
    JsonObject KeyBindings;
    JsonObject RepKeyBindings;

private:
    void ResetToDefaults();
    // Set when a file that did not parse could not be moved aside: saving
    // would destroy the user's accounts and bindings.
    bool saveRefused = false;
};

// debug.conf in the front-end's conf folder, read anew on every call. An
// entry counts only when its "Use" is the boolean true.
bool GetDebugSetting(const std::string& key, JsonObject& entry);
bool GetDebugString(const std::string& key, std::string& value);
bool GetDebugBool(const std::string& key, bool& value);
bool GetDebugDouble(const std::string& key, double& value);
bool GetDebugInt(const std::string& key, int& value);
std::string DebugConfigPath();

// Writes the system description to `description`; the class is 3 (a current
// system) or 0 when the system cannot be described.
bool DetectOSVersion(std::ostream& description, int& osClass);
// Fills osDescription, logs the detection and chooses the renderer.
int DetectSystem(ApplicationConfig& config);
// Empty -> "GL"; "GL", "DX9", "DX10", "DX11" stay; anything else -> "GL"
// with a WARN line.
void ChooseRenderer(int osClass, ApplicationConfig& config);

// Log level, the process's log file (0600, emptied at the first call of the
// process) as the stream's target, the stream's log server; then the logger
// writes to the stream. Ends with the start-up pause.
void ConfigureLogFromConfig(SharedLogStream& stream, const ApplicationConfig& config, bool libraryLog);
// The pause at the end of ConfigureLogFromConfig (1000 ms; tests shorten it).
void SetLogStartPause(int milliseconds);

}  // namespace ZORVA
