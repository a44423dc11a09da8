// libZExtenderLib_DX9.so, _DX10.so and _DX11.so whole, as a user who sets the
// renderer "DX9", "DX10" or "DX11" runs them: the test host loads each with
// the shipped movie in an SDL window (offscreen video) showing the software
// device's frames; the frame the library captures shows the start screen,
// and the Direct3D 10 and 11 frames match the Direct3D 9 one. The PNGs are
// kept in the build tree's frames folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "FileSystem.h"
#include "ImageLibrary.h"
#include "frontend/common/ApplicationConfig.h"
#include "support/FrontEndHostProcess.h"
#include "support/FrontEndTest.h"
#include "support/MediaServerProcess.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

constexpr int kFrame = 30;

// The frame the library of that renderer captured; false when it did not
// run or capture.
bool RunAndCapture(const std::string& renderer, const TempDir& outputs, DecodedPicture& shot) {
    const std::string folder = outputs.Join(renderer);
    const std::string debug = "{\"CaptureFrames\": {\"Use\": true, \"Value\": {\"frames\": [" + std::to_string(kFrame) +
                              "], \"folder\": \"" + folder + "\"}}}";
    EXPECT_TRUE(WriteFile(JoinPath(GetConfDir("ZORVA"), "debug.conf"), debug));
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%06d.png", kFrame);
    const std::string png = folder + name;
    HostProcess host(outputs.Join("host-" + renderer + ".txt"), renderer);
    EXPECT_TRUE(host.Started());
    const bool captured = WaitUntil([&] { return Exists(png); }, std::chrono::seconds(60));
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(std::chrono::seconds(30)), 0) << ReadFile(outputs.Join("host-" + renderer + ".txt"));
    if (!captured) {
        ADD_FAILURE() << renderer << " captured no frame: " << ReadFile(outputs.Join("host-" + renderer + ".txt"));
        return false;
    }
    // Kept where CI shows what the user sees.
    const std::string kept = BinaryDir() + "/frames";
    CheckCreateDirectory(kept);
    WriteFile(kept + "/ZExtenderLib_" + renderer + ".png", ReadFile(png));
    std::string error;
    const bool read = DecodePictureFile(png, {"PNG"}, 3, shot, error);
    EXPECT_TRUE(read) << error;
    return read;
}

std::array<int, 3> At(const DecodedPicture& shot, int x, int y) {
    const uint8_t* p = &shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 3];
    return {p[0], p[1], p[2]};
}

void ExpectNear(const std::array<int, 3>& shown, const std::array<int, 3>& expected, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], expected[c], 2) << what << " channel " << c;
}

TEST(Direct3DLibraries, EachShowsTheStartScreenAndTenAndElevenMatchNine) {
    UseOffscreenVideo();
    // The host unloads the library before a sanitizer build's leak report,
    // so what the system libraries it brought keep (fontconfig, FreeType)
    // carries no module a suppression could name: the hosts run without the
    // leak check; every other check stays.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    ScopedEnv hostsWithoutLeakCheck("LSAN_OPTIONS", std::string(lsan != nullptr ? lsan : "") + ":detect_leaks=0");
    MediaServerHome home("LOG");
    ASSERT_TRUE(home.Ready());
    ApplicationConfig config;
    ASSERT_TRUE(config.Load("", true));
    config.FullScreen = false;
    config.InitialWidth = 960;
    ASSERT_TRUE(config.Save(""));
    TempDir outputs("zorva-d3d-library");

    DecodedPicture dx9;
    ASSERT_TRUE(RunAndCapture("DX9", outputs, dx9));
    ASSERT_EQ(dx9.width, 960);
    ASSERT_EQ(dx9.height, 540);
    // The 1280 x 720 stage at 0.75: the band (#101C30 at alpha B0) from row
    // 188 to 352, the close button (#FF4040 at alpha 60) and the full-screen
    // button (white at alpha 60) at the top, black elsewhere.
    ExpectNear(At(dx9, 100, 200), {11, 19, 33}, "band");
    ExpectNear(At(dx9, 900, 340), {11, 19, 33}, "band");
    ExpectNear(At(dx9, 37, 30), {96, 24, 24}, "close button");
    ExpectNear(At(dx9, 922, 30), {96, 96, 96}, "full-screen button");
    ExpectNear(At(dx9, 480, 100), {0, 0, 0}, "above the band");
    ExpectNear(At(dx9, 480, 450), {0, 0, 0}, "below the band");
    int lightInBand = 0;
    for (int y = 188; y < 352; ++y)
        for (int x = 0; x < 960; ++x) lightInBand += At(dx9, x, y)[0] > 200;
    EXPECT_GT(lightInBand, 500) << "the title's letters";

    for (const char* renderer : {"DX10", "DX11"}) {
        SCOPED_TRACE(renderer);
        DecodedPicture shot;
        ASSERT_TRUE(RunAndCapture(renderer, outputs, shot));
        ASSERT_EQ(shot.width, dx9.width);
        ASSERT_EQ(shot.height, dx9.height);
        double difference[3] = {0, 0, 0};
        for (size_t i = 0; i < shot.pixels.size(); ++i)
            difference[i % 3] += std::abs(static_cast<int>(shot.pixels[i]) - static_cast<int>(dx9.pixels[i]));
        for (double& channel : difference) {
            channel /= static_cast<double>(shot.width) * shot.height;
            EXPECT_LE(channel, 3.0);
        }
    }
    StopServerOf(home);
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
