// scripts/run, the README's first command, played in a copy of the source
// tree whose setup, build and programs are stand-ins that write down how
// they were started: with a display it starts the launcher (which starts the
// server itself), without one the server with its log on the console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace ZORVA {
namespace {

struct RunCase {
    const char* name;
    std::vector<std::string> environment;  // NAME=value for `env`; DISPLAY and WAYLAND_DISPLAY start unset
    std::vector<std::string> arguments;
    bool launcherBuilt;
    int exitCode;
    const char* started;  // what the stand-in programs wrote; "" for none
};

class RunScript : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directories(tree.Join("scripts"));
        fs::create_directories(tree.Join("build/debug"));
        fs::copy_file(std::string(ZORVA_SOURCE_DIR) + "/scripts/run", tree.Join("scripts/run"));
        // Installing and building are not this test's business: they only say they ran.
        Program("scripts/setup", "echo setup >> '" + tree.Join("steps") + "'");
        Program("scripts/build", "echo \"build $*\" >> '" + tree.Join("steps") + "'");
        Program("build/debug/ZMediaServer", "echo \"ZMediaServer $*\" >> '" + tree.Join("started") + "'");
        if (GetParam().launcherBuilt) {
            Program("build/debug/ZORVA", "echo \"ZORVA $*\" >> '" + tree.Join("started") + "'");
        }
    }
    void Program(const std::string& relative, const std::string& body) {
        const std::string path = tree.Join(relative);
        ASSERT_TRUE(test::WriteFile(path, "#!/bin/sh\n" + body + "\n"));
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }

    test::TempDir tree{"zorva-run-script"};
};

TEST_P(RunScript, StartsWhatTheDisplayAllows) {
    const RunCase& c = GetParam();
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    argv.push_back(tree.Join("scripts/run"));
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const test::CommandResult result = test::RunCommand(argv);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(test::ReadFile(tree.Join("steps")), "setup\nbuild build/debug -DCMAKE_BUILD_TYPE=Debug\n");
    EXPECT_EQ(test::ReadFile(tree.Join("started")), c.started);
    if (!c.launcherBuilt && c.exitCode != 0) {
        EXPECT_NE(result.output.find("The launcher program is not built yet."), std::string::npos) << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunScript,
    ::testing::Values(
        RunCase{"X11Display", {"DISPLAY=:7"}, {}, true, 0, "ZORVA \n"},
        RunCase{"WaylandDisplay", {"WAYLAND_DISPLAY=wayland-3"}, {}, true, 0, "ZORVA \n"},
        RunCase{"NoDisplay", {}, {}, true, 0, "ZMediaServer -d\n"},
        RunCase{"EmptyDisplayCountsAsNone", {"DISPLAY=", "WAYLAND_DISPLAY="}, {}, true, 0, "ZMediaServer -d\n"},
        RunCase{"ArgumentsGoToTheServer", {}, {"-c", "/tmp/x"}, true, 0, "ZMediaServer -d -c /tmp/x\n"},
        RunCase{"LauncherNotBuilt", {"DISPLAY=:7"}, {}, false, 1, ""}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZORVA
