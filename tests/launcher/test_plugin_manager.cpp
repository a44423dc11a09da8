// The launcher's parts in process. The plug-in manager over real stand-in
// front-end libraries: the registry's rules, loading by absolute path from
// the manager's folder, binding the three exports, a library without them
// not kept, and unloading (also when the loader fails to release a library).
// The command line's words.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "launcher/CommandLineArgs.h"
#include "launcher/ExtenderPlugin.h"
#include "launcher/ExtenderPluginManager.h"
#include "launcher/LibraryLoader.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

std::string ExtenderBuild(const std::string& variant) {
    return BinaryDir() + "/tests/launcher/extenders/" + variant + ".so";
}

// RTLD_NOLOAD asks the system loader whether the library is already in the process, without
// loading it. A successful probe still takes a reference, so it is closed again at once; otherwise
// the probe itself would keep the library in memory and a later check after UnloadPlugin would
// wrongly say it is still loaded.
bool IsLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

// The system loader, except that releasing a library reports failure.
class FailingCloseLoader : public LibraryLoader {
public:
    void* Open(const std::string& path, std::string& error) override {
        return LibraryLoader::System().Open(path, error);
    }
    void* Symbol(void* library, const char* name) override { return LibraryLoader::System().Symbol(library, name); }
    // The library is really released and only the answer is forged, so the manager sees a failure
    // while the test leaves no extra reference behind. The error text of the real call is
    // overwritten on purpose.
    bool Close(void* library, std::string& error) override {
        ++closes;
        LibraryLoader::System().Close(library, error);
        error = "refused by the test";
        return false;
    }
    int closes = 0;
};

// A plug-in the manager never created. It carries the name "GL" like the registered one, so a
// manager that matched by name instead of by pointer would unload the wrong object; `unloads`
// would show a call made on this one.
class ForeignPlugin : public Plugin {
public:
    bool Load() override { return true; }
    void Unload() override { ++unloads; }
    const std::string& GetName() const override { return name; }
    const std::string& GetLibraryName() const override { return name; }
    std::string name = "GL";
    int unloads = 0;
};

class PluginManagerTest : public ::testing::Test {
protected:
    // Puts the stand-in `variant` into the library folder as `file`.
    std::string Install(const std::string& variant, const std::string& file = "libZExtenderLib_GL.so") {
        const std::string target = libraries.Join(file);
        std::filesystem::copy_file(ExtenderBuild(variant), target,
                                   std::filesystem::copy_options::overwrite_existing);
        // The full path is returned so that a test can probe with IsLoaded for the same file the
        // manager has to find from its folder and the registered name.
        return target;
    }
    std::string Record() const { return ReadFile(work.Join("record.txt")); }

    TempDir libraries{"zorva-plugins"};
    TempDir work{"zorva-plugin-work"};
    // The initialiser uses `work`, and members are initialised in the order they are declared, so
    // `work` has to stay above this one.
    ScopedEnv record{"ZORVA_TEST_EXTENDER_RECORD", work.Join("record.txt")};
    LogCapture log;
};

TEST_F(PluginManagerTest, RegistryRefusesEmptyAndTakenNamesQuietly) {
    ExtenderPluginManager manager(libraries.Path());
    EXPECT_TRUE(manager.RegisterPlugin("GL", "libZExtenderLib_GL.so"));
    EXPECT_TRUE(log.Contains("Registered extender plugin 'GL' (libZExtenderLib_GL.so)"));
    // Drops the message of the accepted registration, so that the empty log checked at the end
    // speaks for the refused ones alone.
    log.Clear();

    struct Case {
        const char* name;
        const char* file;
    };
    // In turn: an exact repeat, a taken name with another file, an empty file and an empty name.
    // The second shows that registering again does not replace the first entry.
    for (const Case& refused : {Case{"GL", "libZExtenderLib_GL.so"}, Case{"GL", "other.so"}, Case{"DX9", ""},
                                Case{"", "libZExtenderLib_DX9.so"}}) {
        SCOPED_TRACE(std::string(refused.name) + " -> " + refused.file);
        EXPECT_FALSE(manager.RegisterPlugin(refused.name, refused.file));
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PluginManagerTest, LoadRefusesEmptyAndUnknownNames) {
    ExtenderPluginManager manager(libraries.Path());
    manager.RegisterPlugin("GL", "libZExtenderLib_GL.so");
    // The library is in place, so the empty record at the end comes from the refused names and not
    // from a missing file.
    Install("ok");
    log.Clear();

    // An empty name is refused without a message, while an unknown one is logged once.
    EXPECT_EQ(manager.LoadPlugin(""), nullptr);
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_EQ(manager.LoadPlugin("XYZ"), nullptr);
    EXPECT_EQ(log.Count("Cannot find extender plugin by the name of 'XYZ'"), 1);
    EXPECT_TRUE(manager.LoadedPlugins().empty());
    EXPECT_EQ(Record(), "") << "nothing was loaded";
}

TEST_F(PluginManagerTest, LoadsByAbsolutePathAndCallsTheExports) {
    ExtenderPluginManager manager(libraries.Path());
    manager.RegisterPlugin("GL", "libZExtenderLib_GL.so");
    const std::string path = Install("ok");

    Plugin* loaded = manager.LoadPlugin("GL");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(log.Contains("Successfully loaded plugin 'GL'"));
    EXPECT_TRUE(IsLoaded(path));
    // Init, Run and Shutdown are called through ExtenderPlugin, whereas LoadPlugin hands out the
    // base type.
    auto* plugin = dynamic_cast<ExtenderPlugin*>(loaded);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetName(), "GL");
    EXPECT_EQ(plugin->GetLibraryName(), "libZExtenderLib_GL.so");
    ASSERT_EQ(manager.LoadedPlugins().size(), 1u);

    EXPECT_TRUE(plugin->Init(nullptr, "/opt/zorva/ZORVA", "Debian GNU/Linux 13", true));
    plugin->Run();
    plugin->Shutdown();
    manager.UnloadPlugin(plugin);
    EXPECT_TRUE(manager.LoadedPlugins().empty());
    EXPECT_FALSE(IsLoaded(path));
    // Read only after UnloadPlugin, because the last line is written when the library is released.
    // The order of the lines also proves that each export reached the library once and with the
    // arguments given above.
    EXPECT_EQ(Record(),
              "load ok\n"
              "init instance=null hosted=true\n"
              "launchPath=/opt/zorva/ZORVA\n"
              "os=Debian GNU/Linux 13\n"
              "run\n"
              "shutdown\n"
              "unload ok\n");
}

TEST_F(PluginManagerTest, SameNameTwiceGivesTwoPlugins) {
    ExtenderPluginManager manager(libraries.Path());
    manager.RegisterPlugin("GL", "libZExtenderLib_GL.so");
    const std::string path = Install("ok");
    Plugin* first = manager.LoadPlugin("GL");
    // The system loader counts references to one file, so both plug-ins share a single mapped
    // library. It may go only when the second one is unloaded, which the two IsLoaded checks below
    // tell apart.
    Plugin* second = manager.LoadPlugin("GL");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    manager.UnloadPlugin(first);
    EXPECT_TRUE(IsLoaded(path)) << "the second plug-in still holds the library";
    manager.UnloadPlugin(second);
    EXPECT_FALSE(IsLoaded(path));
}

TEST_F(PluginManagerTest, MissingFileIsReportedWithItsNameAndPath) {
    ExtenderPluginManager manager(libraries.Path());
    manager.RegisterPlugin("DX10", "libZExtenderLib_DX10.so");
    // Nothing was installed, so the name is known to the registry but opening the file fails.
    EXPECT_EQ(manager.LoadPlugin("DX10"), nullptr);
    EXPECT_EQ(log.Count("Unable to load plugin 'DX10' (libZExtenderLib_DX10.so)"), 1);
    // The line must begin with the absolute path in the manager's folder. What follows the last
    // colon is the system's own text and is left unchecked.
    EXPECT_EQ(log.Count("Loader: " + libraries.Join("libZExtenderLib_DX10.so") + ": "), 1);
    EXPECT_TRUE(manager.LoadedPlugins().empty());
}

TEST_F(PluginManagerTest, LibraryWithoutAllExportsIsNotKept) {
    ExtenderPluginManager manager(libraries.Path());
    manager.RegisterPlugin("GL", "libZExtenderLib_GL.so");
    const std::string path = Install("no-shutdown");
    EXPECT_EQ(manager.LoadPlugin("GL"), nullptr);
    EXPECT_EQ(log.Count("Unable to load the required functions from the plugin 'GL' (libZExtenderLib_GL.so)"), 1);
    EXPECT_EQ(log.Count("Loader: " + path), 1);
    EXPECT_TRUE(manager.LoadedPlugins().empty());
    EXPECT_FALSE(IsLoaded(path));
    // Both lines are expected: the lack of an export shows only once the library is open, so it
    // has been loaded and must be released again.
    EXPECT_EQ(Record(), "load no-shutdown\nunload no-shutdown\n");
}

TEST_F(PluginManagerTest, WithoutFolderNothingIsLoadedByPlainName) {
    // A plain name would go through the system's search order.
    ExtenderPluginManager manager("");
    manager.RegisterPlugin("GL", "libZExtenderLib_GL.so");
    // The name is registered, yet with an empty folder there is no absolute path to build, and the
    // load ends with the same message as a missing file.
    EXPECT_EQ(manager.LoadPlugin("GL"), nullptr);
    EXPECT_EQ(log.Count("Unable to load plugin 'GL' (libZExtenderLib_GL.so)"), 1);
}

TEST_F(PluginManagerTest, ForeignPointerIsLeftAlone) {
    ExtenderPluginManager manager(libraries.Path());
    manager.RegisterPlugin("GL", "libZExtenderLib_GL.so");
    Install("ok");
    Plugin* loaded = manager.LoadPlugin("GL");
    ASSERT_NE(loaded, nullptr);

    ForeignPlugin foreign;
    // Neither a pointer outside the manager's list nor null may change anything: the foreign
    // object gets no Unload call and the loaded plug-in stays listed.
    manager.UnloadPlugin(&foreign);
    manager.UnloadPlugin(nullptr);
    EXPECT_EQ(foreign.unloads, 0);
    ASSERT_EQ(manager.LoadedPlugins().size(), 1u);
    EXPECT_EQ(manager.LoadedPlugins().front(), loaded);
    manager.UnloadPlugin(loaded);
}

TEST_F(PluginManagerTest, FailedUnloadStillDropsThePlugin) {
    // Declared before the manager, which is given its address, so that it is destroyed after the
    // manager.
    FailingCloseLoader loader;
    ExtenderPluginManager manager(libraries.Path(), &loader);
    manager.RegisterPlugin("GL", "libZExtenderLib_GL.so");
    Install("ok");
    Plugin* loaded = manager.LoadPlugin("GL");
    ASSERT_NE(loaded, nullptr);

    manager.UnloadPlugin(loaded);
    EXPECT_EQ(loader.closes, 1);
    EXPECT_EQ(log.Count("Unable to unload plugin 'GL'"), 1);
    EXPECT_TRUE(manager.LoadedPlugins().empty());
    // The pointer is no longer in the manager's list, so it must not reach the loader a second
    // time; the count stays at 1.
    manager.UnloadPlugin(loaded);  // already gone: nothing happens
    EXPECT_EQ(loader.closes, 1);
}

// The launcher's command line: argv words trimmed, empty ones dropped.
struct ArgsCase {
    const char* name;
    std::vector<std::string> words;
    // What Parse returns, kept apart from `valid`: a list of blank words parses but leaves nothing
    // to use, so it gives true here and false there.
    bool parsed;
    std::vector<std::string> expected;
    bool valid;
};

// GoogleTest finds this overload by the argument's type and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const ArgsCase& c, std::ostream* out) { *out << c.name; }

class CommandLineArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLineArgsTest, TrimsAndDropsEmptyWords) {
    const ArgsCase& c = GetParam();
    CommandLineArgs args;
    EXPECT_EQ(args.Parse(c.words), c.parsed);
    EXPECT_EQ(args.Words(), c.expected);
    EXPECT_EQ(args.IsValid(), c.valid);
    std::string first;
    // Index 0 exists only if a word survived the trimming. The last check asks for the index equal
    // to the size, the first one out of range.
    EXPECT_EQ(args.GetArg(0, first), !c.expected.empty());
    if (!c.expected.empty()) {
        EXPECT_EQ(first, c.expected.front());
    }
    EXPECT_FALSE(args.GetArg(c.expected.size(), first));
}

// In "TrimmedKeepsInnerBlank" the first word loses its outer blank and tab but keeps the one
// inside the path, "\n" trims to nothing and is dropped, and " -x " becomes "-x": three words in,
// two out. The closing lambda turns the case name into the test name, so names need to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandLineArgsTest,
    ::testing::Values(ArgsCase{"None", {}, false, {}, false}, ArgsCase{"Blank", {" \t"}, true, {}, false},
                      ArgsCase{"AllEmpty", {"\r\n", "", " "}, true, {}, false},
                      ArgsCase{"Path", {"/opt/zorva/ZORVA"}, true, {"/opt/zorva/ZORVA"}, true},
                      ArgsCase{"TrimmedKeepsInnerBlank",
                               {" /opt/my zorva/ZORVA\t", "\n", " -x "},
                               true,
                               {"/opt/my zorva/ZORVA", "-x"},
                               true},
                      ArgsCase{"QuotesStay", {"", "\"quoted\""}, true, {"\"quoted\""}, true}),
    [](const ::testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.name); });

TEST(CommandLineArgsArgv, EmptyArgvKeepsNothingAndIsInvalid) {
    CommandLineArgs args;
    EXPECT_FALSE(args.Parse(0, nullptr));
    EXPECT_FALSE(args.IsValid());
    const char* argv[] = {"ZORVA", " a ", nullptr};
    // The count of 2 leaves out the closing null pointer, as in main's argv.
    EXPECT_TRUE(args.Parse(2, argv));
    EXPECT_EQ(args.Words(), (std::vector<std::string>{"ZORVA", "a"}));
    EXPECT_FALSE(args.Parse(0, argv)) << "an empty list keeps the words held so far";
    EXPECT_EQ(args.Words().size(), 2u);
}

}  // namespace
