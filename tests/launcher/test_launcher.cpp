// The real ZORVA program, copied into a temporary folder beside stand-in
// front-end libraries: exit codes and what the libraries were called with,
// the renderer settled and saved, the single-instance lock, where libraries
// are (never) looked for, and command lines without a usable word. Each run
// has its own APPDATA and runtime folder; no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "JsonValue.h"
#include "SharedLogStream.h"
#include "platform/InstanceLock.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"

// Last: Xlib's macros (None, Status, Bool) would clash with names above.
#include <X11/Xlib.h>

extern char** environ;

using namespace ZORVA;
using namespace ZORVA::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "ZORVA-9FA9A351-4C04-447A-96F5-1410687BFB1C";
constexpr const char* kAlreadyOpen =
    "ZORVA is already open. Click here to bring the current ZORVA screen into focus.";


// One started launcher: its output (standard output and error) in a file.
class LauncherRun {
public:
    LauncherRun(pid_t pid, std::string output) : pid_(pid), output_(std::move(output)) {}
    ~LauncherRun() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status as the shell sees it; 1000 + signal when killed; -1
    // when it did not start or was still running at the limit.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        if (pid_ <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    std::string Output() const { return ReadFile(output_); }

private:
    pid_t pid_;
    std::string output_;
    bool ended_ = false;
    int status_ = -1;
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"bin", "home", "run", "work", "elsewhere"})
            ASSERT_EQ(::mkdir(root.Join(folder).c_str(), 0700), 0);
        fs::copy_file(BinaryDir() + "/ZORVA", Program());
    }
    void TearDown() override {
        // The log queue lives on in the system after the launcher; it is
        // named per data home.
        ScopedEnv home("APPDATA", root.Join("home"));
        SharedLogStream::RemoveQueue("ZORVA");
    }

    std::string Program() const { return root.Join("bin/ZORVA"); }
    std::string RecordPath() const { return root.Join("record.txt"); }
    std::string Record() const { return ReadFile(RecordPath()); }
    std::string ReleasePath() const { return root.Join("release"); }
    std::string ConfPath() const { return root.Join("home/ZORVA/ZORVA/conf/ZORVA.conf"); }
    std::string LockPath() const { return root.Join(std::string("run/") + kLockName + ".lock"); }

    // The stand-in `variant` as `folder`/libZExtenderLib_<renderer>.so.
    void Install(const std::string& variant, const std::string& renderer = "GL", const std::string& folder = "bin") {
        fs::copy_file(BinaryDir() + "/tests/launcher/extenders/" + variant + ".so",
                      root.Join(folder + "/libZExtenderLib_" + renderer + ".so"),
                      fs::copy_options::overwrite_existing);
    }
    void WriteConf(const std::string& text) {
        fs::create_directories(root.Join("home/ZORVA/ZORVA/conf"));
        ASSERT_TRUE(WriteFile(ConfPath(), text));
    }
    std::string SavedRenderer() const {
        JsonValue value;
        if (!value.LoadFromFile(ConfPath())) return "(unreadable)";
        JsonObject extender;
        std::string name;
        if (!JsonObject::FromValue(value).GetObject("ZExtender", extender) || !extender.GetString("RendererName", name))
            return "(missing)";
        return name;
    }
    // Today's log file of the launcher (the front-end library's is another).
    std::string LogText() const {
        const std::string folder = root.Join("home/ZORVA/ZORVA/logs");
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, std::regex(R"(zorva_\d{8}\.log)"))) return ReadFile(entry.path().string());
        }
        return "";
    }
    bool LogsExist() const { return fs::exists(root.Join("home/ZORVA/ZORVA/logs")); }

    // Starts the copied program with `argv` (null-terminated as given) from
    // the working folder; `null argv` means none at all.
    std::unique_ptr<LauncherRun> Start(std::vector<std::string> argv, const std::vector<std::string>& extraEnv = {},
                                       bool noArgv = false) {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            // No display: message boxes would wait for a person.
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "APPDATA" || name == "XDG_RUNTIME_DIR" ||
                name == "LD_LIBRARY_PATH" || name == "SDL_VIDEODRIVER" || name.rfind("ZORVA_TEST_", 0) == 0)
                continue;
            env.push_back(text);
        }
        env.push_back("APPDATA=" + root.Join("home"));
        env.push_back("XDG_RUNTIME_DIR=" + root.Join("run"));
        bool driverChosen = false;
        for (const std::string& extra : extraEnv) driverChosen = driverChosen || extra.rfind("SDL_VIDEODRIVER=", 0) == 0;
        if (!driverChosen) env.push_back("SDL_VIDEODRIVER=offscreen");
        env.push_back("ZORVA_TEST_EXTENDER_RECORD=" + RecordPath());
        env.push_back("ZORVA_TEST_EXTENDER_RELEASE=" + ReleasePath());
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());

        std::vector<char*> envp;
        for (std::string& text : env) envp.push_back(&text[0]);
        envp.push_back(nullptr);
        std::vector<char*> args;
        if (!noArgv)
            for (std::string& word : argv) args.push_back(&word[0]);
        args.push_back(nullptr);

        const std::string output = root.Join("output-" + std::to_string(++runs) + ".txt");
        const int outputFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string program = Program();
        const std::string work = root.Join("work");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(outputFd, 1);
            ::dup2(outputFd, 2);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            if (::chdir(work.c_str()) != 0) ::_exit(126);
            ::execve(program.c_str(), args.data(), envp.data());
            ::_exit(127);
        }
        ::close(outputFd);
        return std::make_unique<LauncherRun>(pid, output);
    }
    std::unique_ptr<LauncherRun> Start() { return Start({Program()}); }

    TempDir root{"zorva-launcher"};
    int runs = 0;
};

// --- Exit codes ------------------------------------------------------------------

struct ExitCase {
    const char* name;
    const char* variant;  // "" = no library beside the program
    int exitCode;         // as the shell sees it
    // The library's record after its arguments; a library left loaded is
    // unloaded only as the process ends.
    const char* calls;
    const char* logText;  // in the launcher's log file
    const char* errText;  // on standard error ("" = nothing expected)
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class LauncherExitTest : public LauncherTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(LauncherExitTest, EndsWithTheCodeOfItsCause) {
    const ExitCase& c = GetParam();
    if (*c.variant != '\0') Install(c.variant);
    auto run = Start();
    ASSERT_EQ(run->Wait(), c.exitCode) << run->Output();

    const std::string record = Record();
    if (*c.variant != '\0') {
        const std::string load = std::string("load ") + c.variant + "\n";
        ASSERT_EQ(record.rfind(load, 0), 0u) << record;
        const size_t arguments = record.find("os=");
        if (std::strcmp(c.variant, "no-shutdown") == 0) {
            EXPECT_EQ(arguments, std::string::npos) << "never initialised: " << record;
        } else {
            ASSERT_NE(arguments, std::string::npos) << record;
            const std::string after = record.substr(record.find('\n', arguments) + 1);
            EXPECT_EQ(after, c.calls) << record;
        }
    } else {
        EXPECT_EQ(record, "");
    }
    const std::string log = LogText();
    EXPECT_NE(log.find(c.logText), std::string::npos) << log;
    if (*c.errText != '\0') {
        EXPECT_NE(run->Output().find(c.errText), std::string::npos) << run->Output();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, LauncherExitTest,
    ::testing::Values(
        ExitCase{"Ok", "ok", 0, "run\nshutdown\nunload ok\n", "Successfully loaded plugin 'GL'", ""},
        ExitCase{"InitFalse", "init-false", 250, "unload init-false\n", "Failed to launch ZORVA, hardware capabilities not met.", ""},
        ExitCase{"NoLibrary", "", 253, "", "Unable to load extender plugin for 'GL'", ""},
        ExitCase{"ExportMissing", "no-shutdown", 253, "",
                 "Unable to load the required functions from the plugin 'GL' (", ""},
        ExitCase{"Throws", "throws", 249, "unload throws\n", "Unhandled exception: boom", "Unhandled exception: boom"},
        ExitCase{"ThrowsInt", "throws-int", 248, "unload throws-int\n", "Unexpected exception", "Unexpected exception"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(LauncherTest, HandsTheLibraryItsLaunchPathAndSystem) {
    Install("ok");
    auto run = Start({" " + Program() + "\t", "--ignored"});
    ASSERT_EQ(run->Wait(), 0) << run->Output();
    const std::string log = LogText();
    std::smatch detected;
    ASSERT_TRUE(std::regex_search(log, detected, std::regex(R"(OS version detected: 3 \[([^\]]+)\])"))) << log;
    EXPECT_EQ(Record(), "load ok\n"
                        "init instance=null hosted=false\n"
                        "launchPath=" + Program() + "\n"
                        "os=" + detected[1].str() + "\n"
                        "run\nshutdown\nunload ok\n");
    // The fatal and error lines of the failure cases come before the stop of
    // the log server; here its last line is the load.
    EXPECT_NE(log.find("Registered extender plugin 'DX11' (libZExtenderLib_DX11.so)"), std::string::npos);
}

// The configuration is read before the log exists: its warnings about a
// broken file still reach the log.
TEST_F(LauncherTest, ABrokenConfigurationIsReportedInTheLog) {
    Install("ok");
    WriteConf("{ \"ZExtender\": ");
    auto run = Start();
    ASSERT_EQ(run->Wait(), 0) << run->Output();
    EXPECT_TRUE(fs::exists(ConfPath() + ".bad"));
    const std::string log = LogText();
    EXPECT_NE(log.find("Config file kept as '" + ConfPath() + ".bad'"), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to load config file '" + ConfPath() + "' - falling back to defaults"),
              std::string::npos)
        << log;
}

TEST_F(LauncherTest, MissingLibraryNamesTheFileItLookedFor) {
    auto run = Start();
    ASSERT_EQ(run->Wait(), 253) << run->Output();
    const std::string log = LogText();
    EXPECT_NE(log.find("Unable to load plugin 'GL' (libZExtenderLib_GL.so)"), std::string::npos) << log;
    EXPECT_NE(log.find("Loader: " + root.Join("bin/libZExtenderLib_GL.so") + ": "), std::string::npos) << log;
    EXPECT_LT(log.find("Unable to load plugin 'GL'"), log.find("Unable to load extender plugin for 'GL'"));
}

// --- Renderer --------------------------------------------------------------------

struct RendererCase {
    const char* name;
    const char* conf;       // ZORVA.conf before the run ("" = none)
    const char* installed;  // renderer whose library ("ok") is beside the program
    int exitCode;
    const char* saved;      // RendererName in ZORVA.conf afterwards
    const char* logText;
};

void PrintTo(const RendererCase& c, std::ostream* out) { *out << c.name; }

class LauncherRendererTest : public LauncherTest, public ::testing::WithParamInterface<RendererCase> {};

TEST_P(LauncherRendererTest, SettlesAndSavesTheRendererBeforeLoading) {
    const RendererCase& c = GetParam();
    if (*c.conf != '\0') WriteConf(c.conf);
    Install("ok", c.installed);
    auto run = Start();
    ASSERT_EQ(run->Wait(), c.exitCode) << run->Output();
    EXPECT_EQ(SavedRenderer(), c.saved);
    const std::string log = LogText();
    EXPECT_NE(log.find(c.logText), std::string::npos) << log;
    struct stat st {};
    ASSERT_EQ(::stat(ConfPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LauncherRendererTest,
    ::testing::Values(
        RendererCase{"NoFile", "", "GL", 0, "GL", "Successfully loaded plugin 'GL'"},
        RendererCase{"Unknown", R"({"ZExtender": {"RendererName": "XYZ"}})", "GL", 0, "GL",
                     "Overriding renderer from 'XYZ' to 'GL'"},
        RendererCase{"Empty", R"({"ZExtender": {"RendererName": ""}})", "GL", 0, "GL",
                     "Initial choice of renderer: GL"},
        RendererCase{"Dx9", R"({"ZExtender": {"RendererName": "DX9"}})", "DX9", 0, "DX9",
                     "Successfully loaded plugin 'DX9'"},
        RendererCase{"Dx10Missing", R"({"ZExtender": {"RendererName": "DX10"}})", "GL", 253, "DX10",
                     "Unable to load extender plugin for 'DX10'"}),
    [](const ::testing::TestParamInfo<RendererCase>& info) { return std::string(info.param.name); });

// --- One launcher at a time --------------------------------------------------------

TEST_F(LauncherTest, SecondLauncherIsRefusedWhileTheFirstRuns) {
    Install("blocks");
    auto first = Start();
    ASSERT_TRUE(WaitUntil([&] { return Record().find("run\n") != std::string::npos; }, std::chrono::seconds(60)))
        << first->Output();
    struct stat before {};
    ASSERT_EQ(::stat(LockPath().c_str(), &before), 0);

    auto second = Start();
    EXPECT_EQ(second->Wait(), 255);
    EXPECT_NE(second->Output().find(kAlreadyOpen), std::string::npos) << second->Output();
    EXPECT_EQ(Record().find("load blocks", 1), std::string::npos) << "the second loaded nothing";

    // The first still holds the very same lock file.
    struct stat after {};
    ASSERT_EQ(::stat(LockPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", root.Join("run"));
        InstanceLock probe(kLockName);
        EXPECT_EQ(probe.TryTake(), InstanceLock::Outcome::kHeld);
    }

    ASSERT_TRUE(WriteFile(ReleasePath(), ""));
    EXPECT_EQ(first->Wait(), 0) << first->Output();
    EXPECT_NE(Record().find("released\nshutdown\n"), std::string::npos) << Record();
    // Without a display the front-end cannot be brought forward; the
    // running launcher's log says so.
    EXPECT_NE(LogText().find("Second start of ZORVA: the session has no X display"), std::string::npos) << LogText();
}

// On a display (no window manager): the second launcher raises the
// front-end's window above the others.
TEST_F(LauncherTest, SecondLauncherBringsTheFrontEndWindowForward) {
    VirtualDisplay screen("320x240x24");
    if (!screen.Ready()) GTEST_SKIP() << "no Xvfb";
    Install("window");
    auto first = Start({Program()}, {"DISPLAY=" + screen.Name()});
    // The id is copied out of the match while the record it points into
    // still exists.
    std::string id;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string record = Record();
            std::smatch found;
            if (!std::regex_search(record, found, std::regex(R"(window (\d+))")))
                return false;
            id = found[1].str();
            return true;
        },
        std::chrono::seconds(60)))
        << first->Output() << Record();
    const Window frontEnd = std::stoul(id);
    // Another window over it.
    const Window cover = XCreateSimpleWindow(screen.Connection(), DefaultRootWindow(screen.Connection()), 0, 0, 64, 36, 0, 0, 0);
    XMapWindow(screen.Connection(), cover);
    auto onTop = [&](Window window) {
        const std::vector<Window> stack = screen.Stack();
        return !stack.empty() && stack.back() == window;
    };
    ASSERT_TRUE(WaitUntil([&] { return onTop(cover); }, std::chrono::seconds(30)));

    auto second = Start({Program()}, {"DISPLAY=" + screen.Name()});
    EXPECT_EQ(second->Wait(), 255) << second->Output();
    EXPECT_TRUE(WaitUntil([&] { return onTop(frontEnd); }, std::chrono::seconds(30)));

    ASSERT_TRUE(WriteFile(ReleasePath(), ""));
    EXPECT_EQ(first->Wait(), 0) << first->Output();
    EXPECT_NE(LogText().find("Second start of ZORVA: the window manager offers no activation; raised"),
              std::string::npos)
        << LogText();
}

// The box of a second launcher waits for a person; SIGTERM still ends it.
TEST_F(LauncherTest, TermEndsTheLauncherWhileItsBoxIsUp) {
    VirtualDisplay screen("320x240x24");
    if (!screen.Ready()) GTEST_SKIP() << "no Xvfb";
    ScopedEnv runtime("XDG_RUNTIME_DIR", root.Join("run"));
    InstanceLock held(kLockName);
    ASSERT_EQ(held.TryTake(), InstanceLock::Outcome::kTaken);
    auto second = Start({Program()}, {"DISPLAY=" + screen.Name(), "SDL_VIDEODRIVER="});
    ASSERT_TRUE(WaitUntil([&] { return !screen.Stack().empty(); }, std::chrono::seconds(60))) << second->Output();
    ASSERT_EQ(::kill(second->Pid(), SIGTERM), 0);
    EXPECT_EQ(second->Wait(std::chrono::seconds(30)), 1000 + SIGTERM) << second->Output();
    EXPECT_TRUE(WaitUntil([&] { return screen.Stack().empty(); }, std::chrono::seconds(30)));
}

// With no display the real front-end library cannot show its window: the
// start ends instead of running where nobody sees it.
TEST_F(LauncherTest, WithoutADisplayTheStartEnds) {
    fs::copy_file(BinaryDir() + "/libZExtenderLib_GL.so", root.Join("bin/libZExtenderLib_GL.so"));
    auto run = Start({Program()}, {"SDL_VIDEODRIVER="});
    EXPECT_EQ(run->Wait(), 250) << run->Output();
    EXPECT_NE(LogText().find("Failed to launch ZORVA, hardware capabilities not met."), std::string::npos) << LogText();
}

// The killed launcher also leaves its log queue behind, its log server
// waiting on it: the next one must not hang on that queue.
TEST_F(LauncherTest, KilledLauncherLeavesNoLockBehind) {
    Install("blocks");
    auto first = Start();
    ASSERT_TRUE(WaitUntil([&] { return Record().find("run\n") != std::string::npos; }, std::chrono::seconds(60)));
    ::kill(first->Pid(), SIGKILL);
    EXPECT_EQ(first->Wait(), 1000 + SIGKILL);

    ASSERT_TRUE(WriteFile(ReleasePath(), ""));
    auto next = Start();
    EXPECT_EQ(next->Wait(), 0) << next->Output();
    EXPECT_EQ(next->Output().find(kAlreadyOpen), std::string::npos);
}

// --- Where libraries come from ------------------------------------------------------

TEST_F(LauncherTest, LibrariesOnlyComeFromTheProgramFolder) {
    // Decoys of the same name in the working folder and on the search path.
    Install("marker", "GL", "work");
    Install("marker", "GL", "elsewhere");
    const std::vector<std::string> searchPath{"LD_LIBRARY_PATH=" + root.Join("elsewhere") + ":" + root.Join("work")};

    auto none = Start({Program()}, searchPath);
    EXPECT_EQ(none->Wait(), 253) << none->Output();
    EXPECT_EQ(Record(), "");

    Install("ok");
    auto beside = Start({Program()}, searchPath);
    EXPECT_EQ(beside->Wait(), 0) << beside->Output();
    EXPECT_EQ(Record().find("marker"), std::string::npos) << Record();
    EXPECT_EQ(Record().rfind("load ok\n", 0), 0u) << Record();
}

// --- Command lines without a usable word ----------------------------------------------

TEST_F(LauncherTest, NoUsableFirstWordEndsQuietly) {
    Install("ok");
    for (const bool noArgv : {false, true}) {
        SCOPED_TRACE(noArgv ? "argc 0" : "argv[0] blank");
        auto run = Start({" \t"}, {}, noArgv);
        EXPECT_EQ(run->Wait(), 255) << run->Output();
        EXPECT_EQ(run->Output(), "");
    }
    EXPECT_EQ(Record(), "");
    EXPECT_FALSE(LogsExist());
    EXPECT_FALSE(fs::exists(ConfPath())) << "stopped before the configuration";
}

}  // namespace
