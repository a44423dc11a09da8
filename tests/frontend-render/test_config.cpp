// ZORVA.conf and debug.conf: defaults and their WARN lines, types, the
// private file, a broken file kept aside, accounts and profiles, passwords,
// the renderer choice and the log set-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "FileSystem.h"
#include "JsonValue.h"
#include "Utils.h"
#include "frontend/common/ApplicationConfig.h"
#include "support/LogCapture.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    std::string ConfPath() const { return appData.Join("ZORVA/ZORVA/conf/ZORVA.conf"); }
    // Puts a ZORVA.conf in place before a test loads it and returns its path, so that the call can
    // stand inside Load.
    std::string Write(const std::string& text) {
        const std::string path = ConfPath();
        // Called for its effect, not its result: the folder has to be there before the file is
        // written.
        GetConfDir("ZORVA");
        EXPECT_TRUE(WriteFile(path, text));
        return path;
    }
    // Parses the file without ApplicationConfig. A member missing from the file would otherwise be
    // hidden by the default that Load fills in.
    JsonObject ReadBack() {
        JsonValue value;
        EXPECT_TRUE(value.LoadFromFile(ConfPath()));
        return JsonObject::FromValue(value);
    }
    TempAppData appData;
    LogCapture log;
};

// The mask 07777 keeps the sticky bit along with the permissions, which the folder tests need to
// tell 01777 from 0777. A path that cannot be examined gives -1, which equals no mode.
int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A member that is absent does not make Load fail: it takes its default and logs a line, and the
// members that are present keep their values.
TEST_F(ConfigTest, OnlyTheRendererGivenLoadsEveryOtherMemberWithItsDefaultAndOneWarnEach) {
    const std::string path = Write(R"({"ZExtender": {"RendererName": "GL"}})");
    ApplicationConfig config;
    ASSERT_TRUE(config.Load(path, true));
    EXPECT_EQ(config.RendererName, "GL");
    EXPECT_EQ(config.InitialWidth, 1280);
    EXPECT_TRUE(config.FullScreen);
    EXPECT_EQ(config.UIFile, "ZOrva.gfx");
    EXPECT_EQ(config.Vignette, "vignette.png");
    EXPECT_EQ(config.LogFileDll, "zorva_dll");
    EXPECT_EQ(config.Volume, 100);
    EXPECT_EQ(config.Accounts.Size(), 0u);
    EXPECT_TRUE(config.KeyBindings.IsObject());
    // The section is part of the logged name only when the whole section is absent. Debug is
    // absent here; ZExtender is present, so FullScreen is named alone.
    EXPECT_EQ(log.Count("Unable to get 'Debug/LogToFile' from config, using default"), 1);
    EXPECT_EQ(log.Count("Unable to get 'FullScreen' from config, using default"), 1);
    EXPECT_EQ(log.Count("Unable to get 'RendererName'"), 0);
    // 4 Debug, 10 of ZExtender, 3 MediaPlayer, 2 SystemSettings, 3 AccountSettings, 2 Commands.
    EXPECT_EQ(log.Count("from config, using default"), 23);
    // The file existed and parsed: nothing is written.
    EXPECT_EQ(ReadFile(path), R"({"ZExtender": {"RendererName": "GL"}})");
}

TEST_F(ConfigTest, MissingFileIsWrittenWithEveryDefaultOnlyWhenAskedTo) {
    ApplicationConfig quiet;
    // An empty path stands for the default location, which Load then keeps in configPath. Without
    // a file the load still succeeds with the defaults, and false keeps it from creating one.
    ASSERT_TRUE(quiet.Load("", false));
    EXPECT_EQ(quiet.configPath, ConfPath());
    EXPECT_FALSE(Exists(ConfPath()));

    ApplicationConfig config;
    ASSERT_TRUE(config.Load("", true));
    ASSERT_TRUE(Exists(ConfPath()));
    const JsonObject root = ReadBack();
    // The section name is added to the message, since a failure inside the loop would not show
    // which one is missing.
    for (const char* section : {"Debug", "ZExtender", "MediaPlayer", "SystemSettings", "AccountSettings", "Commands"}) {
        EXPECT_TRUE(root.HasKey(section)) << section;
    }
    JsonObject extender;
    ASSERT_TRUE(root.GetObject("ZExtender", extender));
    std::string renderer;
    EXPECT_TRUE(extender.GetString("RendererName", renderer));
    EXPECT_EQ(renderer, "GL");
    int width = 0;
    EXPECT_TRUE(extender.GetInt("InitialWidth", width));
    EXPECT_EQ(width, 1280);
}

// One ZORVA.conf with a single odd value, and what the two watched members hold after loading it.
struct TypeCase {
    const char* json;
    int width;
    bool fullScreen;
    int warnings;  // lines naming the key of the case
    // Compared together with its quotes, so it must be the full name as logged, including the
    // section where the log has it.
    const char* warnedKey;
};

class ConfigTypes : public ConfigTest, public ::testing::WithParamInterface<TypeCase> {};

// A value that cannot be used never makes the load fail; it counts as absent.
TEST_P(ConfigTypes, ValuesOfTheWrongTypeGiveTheDefault) {
    const TypeCase& c = GetParam();
    ApplicationConfig config;
    ASSERT_TRUE(config.Load(Write(c.json), false));
    EXPECT_EQ(config.InitialWidth, c.width);
    EXPECT_EQ(config.FullScreen, c.fullScreen);
    EXPECT_EQ(log.Count(std::string("Unable to get '") + c.warnedKey + "'"), c.warnings);
}

// A number in quotes is accepted, so "1920" gives 1920 without a warning. Booleans are strict:
// "true" and 0 both give the default, true, and a warning. The row with false shows that a real
// value is read, as it differs from the default. A section that is not an object, such as 5,
// counts as a missing section.
INSTANTIATE_TEST_SUITE_P(Table, ConfigTypes,
                         ::testing::Values(TypeCase{R"({"ZExtender": {"InitialWidth": "1920"}})", 1920, true, 0, "InitialWidth"},
                                           TypeCase{R"({"ZExtender": {"InitialWidth": 1000}})", 1000, true, 0, "InitialWidth"},
                                           TypeCase{R"({"ZExtender": {"FullScreen": "true"}})", 1280, true, 1, "FullScreen"},
                                           TypeCase{R"({"ZExtender": {"FullScreen": 0}})", 1280, true, 1, "FullScreen"},
                                           TypeCase{R"({"ZExtender": {"FullScreen": false}})", 1280, false, 0, "FullScreen"},
                                           TypeCase{R"({"ZExtender": 5})", 1280, true, 1, "ZExtender/FullScreen"}));

// Save builds the file from the members of the config and does not edit the old text, so anything
// Load does not know is lost.
TEST_F(ConfigTest, SaveRebuildsTheFilePrivatelyAndDropsUnknownMembers) {
    const std::string path = Write(R"({"Unknown": {"x": 1}, "ZExtender": {"Extra": true, "Volume": 3}})");
    ::chmod(path.c_str(), 0644);
    ::chmod(appData.Join("ZORVA/ZORVA/conf").c_str(), 0755);
    ApplicationConfig config;
    ASSERT_TRUE(config.Load(path, false));
    config.InitialWidth = 1600;
    // The empty path means the file that was loaded.
    ASSERT_TRUE(config.Save(""));
    const JsonObject root = ReadBack();
    EXPECT_FALSE(root.HasKey("Unknown"));
    JsonObject extender;
    ASSERT_TRUE(root.GetObject("ZExtender", extender));
    EXPECT_FALSE(extender.HasKey("Extra"));
    int width = 0;
    EXPECT_TRUE(extender.GetInt("InitialWidth", width));
    EXPECT_EQ(width, 1600);
    // The file was opened to 0644 and its folder to 0755 above, so these modes can only come from
    // the save, which tightens what already exists in the program's own folder.
    EXPECT_EQ(Mode(path), 0600);
    EXPECT_EQ(Mode(appData.Join("ZORVA/ZORVA/conf")), 0700);

    // A new file is private from its first byte.
    // In a folder of its own: saving makes the folders above it private,
    // and the test's folder must stay the only one it changes.
    ASSERT_TRUE(std::filesystem::create_directories(appData.Join("elsewhere")));
    const std::string other = appData.Join("elsewhere/other.conf");
    ASSERT_TRUE(config.Save(other));
    EXPECT_EQ(Mode(other), 0600);
}

// Saving into a folder that is not the program's own leaves that folder and
// the ones above it as they are (a shared temporary folder keeps its sticky bit).
struct FolderModeCase {
    // Written in octal. 01777 is the usual mode of a shared temporary folder: open to everyone,
    // with the sticky bit.
    int grandparent;
    int parent;  // -1: the folder does not exist yet
};

class ConfigFolderModes : public ConfigTest, public ::testing::WithParamInterface<FolderModeCase> {};

TEST_P(ConfigFolderModes, SavingElsewhereChangesNoFolderMode) {
    const FolderModeCase& c = GetParam();
    const std::string grandparent = appData.Join("shared");
    const std::string parent = grandparent + "/zorva-test-x";
    ASSERT_EQ(::mkdir(grandparent.c_str(), 0700), 0);
    // The mode is set in a second step because mkdir applies the process's umask to the mode it is
    // given, so the exact bits could not be relied on.
    ASSERT_EQ(::chmod(grandparent.c_str(), c.grandparent), 0);
    if (c.parent >= 0) {
        ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(parent.c_str(), c.parent), 0);
    }
    ApplicationConfig config;
    // The config was never loaded, so this writes plain defaults. The path lies outside the
    // program's own folder, and only the new file may get a private mode.
    ASSERT_TRUE(config.Save(parent + "/ZORVA.conf"));
    EXPECT_EQ(Mode(parent + "/ZORVA.conf"), 0600);
    EXPECT_EQ(Mode(grandparent), c.grandparent);
    // A folder the save had to make is made private; an existing one is left.
    EXPECT_EQ(Mode(parent), c.parent >= 0 ? c.parent : 0700);
    ::chmod(grandparent.c_str(), 0700);
}

// The rows with an existing parent expect both folders unchanged, even the group-writable 0775.
// With -1 the save makes the parent itself, which must come out as 0700 while the 01777 above it
// stays.
INSTANTIATE_TEST_SUITE_P(Table, ConfigFolderModes,
                         ::testing::Values(FolderModeCase{01777, 0755}, FolderModeCase{0755, 0755},
                                           FolderModeCase{01777, -1}, FolderModeCase{0755, 0775}));

// The text breaks off inside an account, as after an interrupted write. Load still succeeds with
// the defaults and, because of true, writes a new file; the broken one has to be moved first, or
// the accounts in it would be lost.
TEST_F(ConfigTest, FileThatDoesNotParseIsKeptAsBadBeforeTheDefaultsAreSaved) {
    const std::string broken = R"({"AccountSettings": {"Accounts": [ {"UserName": "ann" )";
    const std::string path = Write(broken);
    ApplicationConfig config;
    ASSERT_TRUE(config.Load(path, true));
    EXPECT_EQ(ReadFile(path + ".bad"), broken);
    EXPECT_TRUE(ReadBack().HasKey("ZExtender"));
    EXPECT_TRUE(log.Contains("Unable to load config file '" + path + "' - falling back to defaults"));
}

TEST_F(ConfigTest, WhenTheBrokenFileCannotBeKeptNothingIsSavedOverIt) {
    const std::string broken = "{ not json";
    const std::string path = Write(broken);
    // A non-empty folder where the kept copy would go: the rename fails.
    ASSERT_TRUE(CheckCreateDirectory(path + ".bad"));
    ASSERT_TRUE(WriteFile(path + ".bad/keep", "x"));
    ApplicationConfig config;
    // Unlike the case where the broken file could be kept, the load now reports failure, since
    // writing the defaults would destroy the only copy.
    EXPECT_FALSE(config.Load(path, true));
    // The refusal outlasts the load: a later Save on the same object must not overwrite the file
    // either.
    EXPECT_FALSE(config.Save(""));
    EXPECT_EQ(ReadFile(path), broken);
}

// The text "junk" among the accounts is not an object, and the search has to step over it to find
// ann. Profiles are looked up in the account named by CurrentAccount.
TEST_F(ConfigTest, ProfilesOfTheCurrentAccount) {
    const std::string path = Write(R"({"AccountSettings": {"CurrentAccount": "ann", "Accounts": [
        "junk",
        {"UserName": "ann", "Password": "", "Profiles": [
            {"ProfileName": "kids", "UpdateOnRate": true, "AutoCheckIn": false, "AlertWhileWatching": true},
            {"ProfileName": "half", "UpdateOnRate": true}]}]}})");
    ApplicationConfig config;
    ASSERT_TRUE(config.Load(path, false));
    ProfileSettings settings;
    ASSERT_TRUE(config.GetProfileSettings("kids", settings));
    EXPECT_TRUE(settings.UpdateOnRate);
    EXPECT_FALSE(settings.AutoCheckIn);
    EXPECT_TRUE(settings.AlertWhileWatching);
    // The profile exists but has one of the three flags. A partly filled profile counts as not
    // found, so the caller never gets a mix of stored and leftover values.
    EXPECT_FALSE(config.GetProfileSettings("half", settings));
    EXPECT_FALSE(config.GetProfileSettings("nobody", settings));

    // The three values stand for UpdateOnRate, AutoCheckIn and AlertWhileWatching in that order.
    // All are the opposite of what kids had, so a value left unchanged would show.
    ASSERT_TRUE(config.SetProfileSettings("kids", ProfileSettings{false, true, false}));
    ASSERT_TRUE(config.SetProfileSettings("new", ProfileSettings{true, true, true}));
    ASSERT_TRUE(config.Save(""));
    // Read with a fresh object, so the values must have come through the file and not from the
    // memory of the first config.
    ApplicationConfig reloaded;
    ASSERT_TRUE(reloaded.Load(path, false));
    ASSERT_TRUE(reloaded.GetProfileSettings("kids", settings));
    EXPECT_FALSE(settings.UpdateOnRate);
    EXPECT_TRUE(settings.AutoCheckIn);
    ASSERT_TRUE(reloaded.GetProfileSettings("new", settings));
    EXPECT_TRUE(settings.AlertWhileWatching);
    JsonObject account;
    ASSERT_TRUE(reloaded.FindAccount("ann", account));
    JsonArray profiles;
    ASSERT_TRUE(account.GetArray("Profiles", profiles));
    // kids was changed in place, half was kept although it is incomplete, and new was added: three
    // entries, with no second kids.
    EXPECT_EQ(profiles.Size(), 3u);

    // Without a current account there is nowhere to put a profile, so the call fails and logs the
    // reason.
    reloaded.CurrentAccount.clear();
    EXPECT_FALSE(reloaded.SetProfileSettings("kids", settings));
    EXPECT_TRUE(log.Contains("Unable to retrieve current account info from conf file."));
}

TEST_F(ConfigTest, CredentialsAreStoredSealedAndOldScrambledValuesStillRead) {
    ApplicationConfig config;
    ASSERT_TRUE(config.Load("", true));
    // No account ann exists yet, so this creates the entry. CurrentAccount is set separately
    // below, because GetCurrentCredentials looks up the account by it.
    config.StoreCredentials("ann", "s3cret-pass");
    EXPECT_TRUE(log.Contains("No settings yet for account 'ann' - creating.."));
    config.CurrentAccount = "ann";
    ASSERT_TRUE(config.Save(""));
    const std::string text = ReadFile(ConfPath());
    // The password must appear in the file neither as plain text nor in the older scrambled form.
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(text.find(ScrambleString("s3cret-pass")), std::string::npos);

    ApplicationConfig reloaded;
    ASSERT_TRUE(reloaded.Load("", false));
    std::string user, password;
    ASSERT_TRUE(reloaded.GetCurrentCredentials(user, password));
    EXPECT_EQ(user, "ann");
    EXPECT_EQ(password, "s3cret-pass");
    JsonObject account;
    ASSERT_TRUE(reloaded.FindAccount("ann", account));
    JsonArray profiles;
    // A newly created account gets its Profiles array at once, even though no profile was stored.
    EXPECT_TRUE(account.GetArray("Profiles", profiles));

    // A value written by an older version.
    const std::string path = Write(R"({"AccountSettings": {"CurrentAccount": "bob", "Accounts": [
        {"UserName": "bob", "Password": ")" + ScrambleString("old-one") + R"(", "Profiles": []}]}})");
    ApplicationConfig old;
    ASSERT_TRUE(old.Load(path, false));
    // The stored value is in the scrambled form, and reading still returns the plain password, so
    // users with an older file need not enter it again.
    ASSERT_TRUE(old.GetCurrentCredentials(user, password));
    EXPECT_EQ(password, "old-one");
    // Storing a password for an existing account replaces the scrambled value with the sealed
    // form; the checks below rule out both the plain and the scrambled text.
    old.StoreCredentials("bob", "new-one");
    ASSERT_TRUE(old.FindAccount("bob", account));
    std::string stored;
    ASSERT_TRUE(account.GetString("Password", stored));
    EXPECT_EQ(stored.find("new-one"), std::string::npos);
    EXPECT_NE(stored, ScrambleString("new-one"));
    ASSERT_TRUE(old.GetCurrentCredentials(user, password));
    EXPECT_EQ(password, "new-one");
}

// An entry counts only if Use is the JSON value true. The text "true", false and a missing Use all
// switch it off, whatever Value holds.
TEST_F(ConfigTest, DebugEntriesCountOnlyWithUseTrue) {
    GetConfDir("ZORVA");
    ASSERT_TRUE(WriteFile(DebugConfigPath(), R"({
        "On": {"Use": true, "Value": "movie.gfx"},
        "Off": {"Use": false, "Value": "x"},
        "NoUse": {"Value": "x"},
        "TextUse": {"Use": "true", "Value": "x"},
        "Number": {"Use": true, "Value": 2.5},
        "Whole": {"Use": true, "Value": 7},
        "Flag": {"Use": true, "Value": true}})"));
    std::string text;
    EXPECT_TRUE(GetDebugString("On", text));
    EXPECT_EQ(text, "movie.gfx");
    EXPECT_FALSE(GetDebugString("Off", text));
    EXPECT_FALSE(GetDebugString("NoUse", text));
    EXPECT_FALSE(GetDebugString("TextUse", text));
    EXPECT_FALSE(GetDebugString("Missing", text));
    // The entry is switched on, but its value is a number, and the string getter does not convert
    // it.
    EXPECT_FALSE(GetDebugString("Number", text));
    double number = 0;
    EXPECT_TRUE(GetDebugDouble("Number", number));
    EXPECT_DOUBLE_EQ(number, 2.5);
    // A whole number is accepted as a double, so 7 can be read both ways.
    EXPECT_TRUE(GetDebugDouble("Whole", number));
    EXPECT_DOUBLE_EQ(number, 7);
    int whole = 0;
    EXPECT_TRUE(GetDebugInt("Whole", whole));
    EXPECT_EQ(whole, 7);
    bool flag = false;
    EXPECT_TRUE(GetDebugBool("Flag", flag));
    EXPECT_TRUE(flag);
}

// A renderer name as found in the config, the name DetectSystem leaves there, and what it logs
// about the choice.
struct RendererCase {
    const char* stored;
    const char* chosen;
    const char* line;  // logged line, "" for none
};

class RendererChoice : public ConfigTest, public ::testing::WithParamInterface<RendererCase> {};

TEST_P(RendererChoice, NamesAreKeptOrBecomeGL) {
    ApplicationConfig config;
    config.RendererName = GetParam().stored;
    // The function reports the system it found through its result and the log, and corrects
    // RendererName in the config it is given.
    EXPECT_EQ(DetectSystem(config), 3);
    EXPECT_FALSE(config.osDescription.empty());
    EXPECT_TRUE(log.Contains("OS version detected: 3 ["));
    EXPECT_EQ(config.RendererName, GetParam().chosen);
    const std::string line = GetParam().line;
    if (line.empty()) {
        // Both lines about a choice contain this word, so its absence proves that an accepted name
        // is kept without comment.
        EXPECT_FALSE(log.Contains("renderer"));
    } else {
        EXPECT_EQ(log.Count(line), 1);
    }
}

// Names are compared with case: DX9 is kept but dx9 is replaced. An empty name is a first choice
// and is logged differently from a name that is overridden.
INSTANTIATE_TEST_SUITE_P(Table, RendererChoice,
                         ::testing::Values(RendererCase{"", "GL", "Initial choice of renderer: GL"},
                                           RendererCase{"GL", "GL", ""}, RendererCase{"DX9", "DX9", ""},
                                           RendererCase{"DX10", "DX10", ""}, RendererCase{"DX11", "DX11", ""},
                                           RendererCase{"Vulkan", "GL", "Overriding renderer from 'Vulkan' to 'GL'"},
                                           RendererCase{"dx9", "GL", "Overriding renderer from 'dx9' to 'GL'"}));

}  // namespace

namespace {

// ZORVA.conf and debug.conf that are not regular files of a sensible size are
// refused at once with a line that says why; the defaults stand.
struct SpecialConfigCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // path as their argument.
    void (*make)(const std::string& path);
    // Only the beginning of the reason, so the table does not fix details that follow it, such as
    // the size limit.
    const char* logged;
};

class SpecialConfigFiles : public ConfigTest, public ::testing::WithParamInterface<SpecialConfigCase> {};

TEST_P(SpecialConfigFiles, AreRefusedWithoutWaitingOrReading) {
    const SpecialConfigCase& c = GetParam();
    GetConfDir("ZORVA");
    // The same kind of file stands in for both configs, as each is read by code of its own and has
    // its own log line.
    c.make(ConfPath());
    c.make(DebugConfigPath());
    // Opening a FIFO for reading normally waits until someone writes to it, and /dev/zero never
    // ends. The deadline turns such a hang into a failed test.
    const bool loaded = WithinDeadline<bool>(ConfPath(), [&] {
        ApplicationConfig config;
        // A refused file is treated like a missing one: Load returns true and the defaults, full
        // screen and a width of 1280, are in place.
        return config.Load(ConfPath(), false) && config.FullScreen && config.InitialWidth == 1280;
    });
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(log.Contains(std::string("Error load json from: ") + ConfPath() + " (" + c.logged));
    const bool used = WithinDeadline<bool>(DebugConfigPath(), [] {
        std::string text;
        // The second key is asked for only if the first gives false, which is the expected result,
        // so both lookups take place.
        return GetDebugString("AllowDebugConsole", text) || GetDebugString("OverrideUI", text);
    });
    EXPECT_FALSE(used);
    // Read once: the second key asked for logs nothing more.
    EXPECT_EQ(log.Count("Unable to read debug settings '" + DebugConfigPath() + "': " + c.logged), 1);
}

// The large file is made with 3 << 20, which is 3145728. The link is refused for what it leads to,
// not for being a link.
INSTANTIATE_TEST_SUITE_P(
    Table, SpecialConfigFiles,
    ::testing::Values(SpecialConfigCase{"Fifo", [](const std::string& p) { MakeFifo(p); }, "not a regular file"},
                      SpecialConfigCase{"LinkToDevZero", [](const std::string& p) { MakeLinkToDevZero(p); },
                                        "not a regular file"},
                      SpecialConfigCase{"Oversized", [](const std::string& p) { MakeLargeFile(p, 3 << 20); },
                                        "larger than"}),
    [](const ::testing::TestParamInfo<SpecialConfigCase>& info) { return std::string(info.param.name); });

// The counterpart to the refused link: one that leads to a regular file is read like the file
// itself, so users can keep their settings elsewhere.
TEST_F(ConfigTest, ALinkToTheUsersOwnFileIsFollowed) {
    GetConfDir("ZORVA");
    const std::string real = appData.Join("dotfiles/ZORVA.conf");
    ASSERT_TRUE(CreateDirectories(appData.Join("dotfiles")));
    ASSERT_TRUE(WriteFile(real, R"({"ZExtender": {"InitialWidth": 1600}})"));
    ::symlink(real.c_str(), ConfPath().c_str());
    ApplicationConfig config;
    ASSERT_TRUE(config.Load(ConfPath(), false));
    // 1600 differs from the default of 1280, so the value can only come from the linked file.
    EXPECT_EQ(config.InitialWidth, 1600);
}

}  // namespace
