// Autostart entries read back the way the desktop reads them: GLib's key-file
// parser for the string values, the field codes expanded as a launcher does,
// then the Exec line split by GLib's shell rules into the program's argv.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "platform/LogonEntries.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// "%%" becomes "%"; any other field code means the entry would not start
// exactly the program, and the expansion fails.
bool ExpandFieldCodes(const std::string& exec, std::string& out) {
    out.clear();
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%') {
            out += exec[i];
            continue;
        }
        // The bounds test comes first, so a "%" at the very end fails too instead of reading past
        // the string. "100%%/x" gives "100%/x", while "a%f" returns false and leaves "a" in out.
        if (i + 1 >= exec.size() || exec[i + 1] != '%') return false;
        out += '%';
        // Steps over the second "%" of the pair, so "%%%%" is read as two pairs and gives "%%".
        ++i;
    }
    return true;
}

// What one entry file yielded. loaded turns true only after the last step; after a failure error
// names the step, and fields read before it keep their values.
struct DesktopEntry {
    bool loaded = false;
    std::string error;
    std::string execLine;
    std::vector<std::string> argv;
    std::string programKey;
};

// Stops at the first step that fails. Each GLib string is copied into the entry and then freed, so
// the result owns all its data.
DesktopEntry ReadWithGLib(const std::string& file) {
    DesktopEntry entry;
    GKeyFile* keys = g_key_file_new();
    GError* error = nullptr;
    // Frees keys, so a caller must return at once and not touch them again. The message is copied
    // before the error is cleared. error may still be null, as after "field codes", and the text
    // then ends at the colon.
    auto fail = [&](const char* what) {
        entry.error = std::string(what) + ": " + (error != nullptr ? error->message : "");
        g_clear_error(&error);
        g_key_file_free(keys);
        return entry;
    };
    if (!g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, &error)) return fail("load");
    // GLib undoes the key file's own escapes here, so execLine holds the value and not the raw
    // text of the file.
    gchar* exec = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &error);
    if (exec == nullptr) return fail("Exec");
    entry.execLine = exec;
    g_free(exec);
    gchar* program = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, "X-ZORVA-Program", &error);
    if (program == nullptr) return fail("X-ZORVA-Program");
    entry.programKey = program;
    g_free(program);
    std::string expanded;
    if (!ExpandFieldCodes(entry.execLine, expanded)) return fail("field codes");
    gint argc = 0;
    gchar** argv = nullptr;
    // On failure GLib leaves argv unset, so fail has nothing more to free.
    if (!g_shell_parse_argv(expanded.c_str(), &argc, &argv, &error)) return fail("shell");
    for (gint i = 0; i < argc; ++i) entry.argv.emplace_back(argv[i]);
    g_strfreev(argv);
    g_key_file_free(keys);
    entry.loaded = true;
    return entry;
}

struct OddPath {
    const char* label;
    std::string folder;  // under the test's own folder
};

// config is declared after dir because its initializer calls dir.Join; swapping the two would use
// dir before it is built.
class LogonEntryPaths : public ::testing::TestWithParam<OddPath> {
protected:
    test::TempDir dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir.Join("config")};
};

// One round trip per folder name: write the entry, parse it with GLib, load it with GIO, then read
// and remove it through LogonEntries.
TEST_P(LogonEntryPaths, DesktopStartsExactlyTheProgram) {
    const std::string folder = dir.Join(GetParam().folder);
    ASSERT_TRUE(CreateDirectories(folder));
    const std::string program = folder + "/ZORVA";
    {
        std::ofstream file(program);
        file << "#!/bin/sh\n";
    }
    // GIO looks for an executable when it loads the entry below, so a plain file would not do.
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

    ASSERT_TRUE(LogonEntries::Write("ZORVA", program));
    const std::string file = dir.Join("config/autostart/ZORVA.desktop");
    const DesktopEntry entry = ReadWithGLib(file);
    ASSERT_TRUE(entry.loaded) << entry.error << "\n" << test::ReadFile(file);
    // The program named first is looked up as written, "%%" and all: a path
    // with a "%" goes to env as its argument.
    const std::vector<std::string> argv = program.find('%') == std::string::npos
                                              ? std::vector<std::string>{program}
                                              : std::vector<std::string>{"/usr/bin/env", program};
    // Comparing the whole vector catches a path split in two as well as a changed one: "my  media
    // centre" must stay one argument with both its spaces.
    EXPECT_EQ(entry.argv, argv) << entry.execLine;
    EXPECT_EQ(entry.programKey, program);

    // GIO takes the entry as a program it can launch.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    EXPECT_NE(info, nullptr) << test::ReadFile(file);
    // The check above does not end the test on null, so the release needs its own guard.
    if (info != nullptr) g_object_unref(info);

    std::string read;
    ASSERT_TRUE(LogonEntries::Read("ZORVA", read));
    EXPECT_EQ(read, program);
    EXPECT_TRUE(LogonEntries::Remove("ZORVA"));
    EXPECT_FALSE(IsValidFile(file));
}

// Labels become part of the test names, so they must be unique and alphanumeric. The "/" in the
// Percent row makes two nested folders, "100%" and "%f %U %%".
INSTANTIATE_TEST_SUITE_P(
    Table, LogonEntryPaths,
    ::testing::Values(OddPath{"Plain", "opt/zorva"}, OddPath{"Spaces", "my  media centre"},
                      OddPath{"Quotes", "it's \"here\""}, OddPath{"Dollar", "$HOME${PATH}$"},
                      OddPath{"Backslash", "back\\slash\\\\twice\\"}, OddPath{"Percent", "100%/%f %U %%"},
                      OddPath{"Backticks", "`id` $(id)"}, OddPath{"Tab", "tab\there"},
                      OddPath{"Utf8", "M\xC3\xBCsik \xE2\x80\x94 Filme"},
                      OddPath{"Everything", "a \\\"b\\\" $c `d` %e \\\\ 'f' ; & | < > * ? # ~ ( ) [ ] { }"},
                      OddPath{"Equals", "a=b $c=d"}),
    [](const ::testing::TestParamInfo<OddPath>& info) { return std::string(info.param.label); });

struct RefusedPath {
    const char* label;
    std::string program;
};

class LogonEntryRefused : public ::testing::TestWithParam<RefusedPath> {
protected:
    test::TempDir dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", dir.Join("config")};
};

// A path an entry cannot carry: the setting fails and says so, and no entry
// is written.
TEST_P(LogonEntryRefused, SaysSoAndWritesNothing) {
    // Must exist before Write is called, so that the refusal is captured.
    test::LogCapture log;
    EXPECT_FALSE(LogonEntries::Write("ZORVA", GetParam().program));
    EXPECT_TRUE(log.Contains("refused entry 'ZORVA'"));
    EXPECT_FALSE(IsValidFile(dir.Join("config/autostart/ZORVA.desktop")));
}

// The Newline row would add a second Exec line if written raw. PercentAndEquals fails although "%"
// and "=" each pass alone in the table above: a "%" path goes through env, which takes an argument
// containing "=" as a variable assignment.
INSTANTIATE_TEST_SUITE_P(Table, LogonEntryRefused,
                         ::testing::Values(RefusedPath{"Newline", "/opt/zorva\nExec=/bin/evil/ZORVA"},
                                           RefusedPath{"Return", "/opt/zorva\r/ZORVA"},
                                           RefusedPath{"Control", "/opt/zor\x01va/ZORVA"},
                                           RefusedPath{"Delete", "/opt/zor\x7fva/ZORVA"},
                                           RefusedPath{"NotUtf8", "/opt/zor\xffva/ZORVA"},
                                           RefusedPath{"PercentAndEquals", "/opt/100%=/ZORVA"},
                                           RefusedPath{"Relative", "opt/zorva/ZORVA"}, RefusedPath{"Empty", ""}),
                         [](const ::testing::TestParamInfo<RefusedPath>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace ZORVA
