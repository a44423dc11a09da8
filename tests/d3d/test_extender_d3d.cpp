// libZExtenderLib_DX9.so, _DX10.so and _DX11.so whole, as a user who sets the
// renderer "DX9", "DX10" or "DX11" runs them: the test host loads each with
// the shipped movie in an SDL window (offscreen video) showing the software
// device's frames; the frame the library captures shows the first screen
// after the start (no account yet: the first-boot choices), and the Direct3D
// 10 and 11 frames match the Direct3D 9 one. The PNGs are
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

// Frames are paced, so this is seconds after the start: long past the start
// screen, which gives way once the server answers the first probe.
constexpr int kFrame = 240;

// The frame the library of that renderer captured; false when it did not
// run or capture.
bool RunAndCapture(const std::string& renderer, const TempDir& outputs, DecodedPicture& shot) {
    const std::string png = CaptureFrameOfNextStart(outputs.Join(renderer), kFrame);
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

TEST(Direct3DLibraries, EachShowsTheFirstScreenAndTenAndElevenMatchNine) {
    UseOffscreenVideo();
    // The host unloads the library before a sanitizer build's leak report,
    // so what the system libraries it brought keep (fontconfig, FreeType)
    // carries no module a suppression could name: the hosts run without the
    // leak check; every other check stays.
    const ScopedEnv hostsWithoutLeakCheck = WithoutLeakCheck("LSAN_OPTIONS");
    MediaServerHome home("LOG");
    ASSERT_TRUE(home.Ready());
    // The server the first front-end started goes also when a check fails.
    struct ServerStop {
        MediaServerHome& home;
        ~ServerStop() { StopServerOf(home); }
    } serverStop{home};
    TempDir outputs("zorva-d3d-library");
    // A background video of one colour: the runs capture their frame at
    // different moments of it (how far it has played depends on the
    // machine's load), so only a still one leaves the renderers' own
    // difference to compare.
    const std::string still = outputs.Join("still.mp4");
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "color=c=0x163c46:s=320x180:r=30:d=2",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an", still});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ApplicationConfig config;
    ASSERT_TRUE(config.Load("", true));
    config.FullScreen = false;
    config.InitialWidth = 960;
    config.BGVideo = still;
    ASSERT_TRUE(config.Save(""));

    DecodedPicture dx9;
    ASSERT_TRUE(RunAndCapture("DX9", outputs, dx9));
    ASSERT_EQ(dx9.width, 960);
    ASSERT_EQ(dx9.height, 540);
    // The 1280 x 720 stage at 0.75: the first-boot screen's title in light
    // letters at the top left, its focused first choice ("Sign in") in the
    // focus colour, and the window's close button at the top right, over the
    // background video.
    ExpectNear(At(dx9, 300, 140), {242, 169, 59}, "focused choice");
    ExpectNear(At(dx9, 500, 170), {242, 169, 59}, "focused choice");
    int lightInTitle = 0;
    for (int y = 20; y < 62; ++y)
        for (int x = 40; x < 480; ++x) lightInTitle += At(dx9, x, y)[0] > 200;
    EXPECT_GT(lightInTitle, 500) << "the title's letters";
    int lightInCloseButton = 0;
    for (int y = 14; y < 40; ++y)
        for (int x = 920; x < 946; ++x) lightInCloseButton += At(dx9, x, y)[0] > 200;
    EXPECT_GT(lightInCloseButton, 10) << "the close button's cross";

    for (const char* renderer : {"DX10", "DX11"}) {
        SCOPED_TRACE(renderer);
        DecodedPicture shot;
        ASSERT_TRUE(RunAndCapture(renderer, outputs, shot));
        ASSERT_EQ(shot.width, dx9.width);
        ASSERT_EQ(shot.height, dx9.height);
        double difference[3] = {0, 0, 0};
        for (size_t i = 0; i < shot.pixels.size(); ++i)
            difference[i % 3] += std::abs(static_cast<int>(shot.pixels[i]) - static_cast<int>(dx9.pixels[i]));
        // Over a still background the three draw the same picture; rounding
        // may differ here and there.
        for (double& channel : difference) {
            channel /= static_cast<double>(shot.width) * shot.height;
            EXPECT_LE(channel, 1.0);
        }
        ExpectNear(At(shot, 300, 140), {242, 169, 59}, "focused choice");
    }
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
