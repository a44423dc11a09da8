// libZExtenderLib_DX9.so, _DX10.so and _DX11.so whole, as a user who sets the
// renderer "DX9", "DX10" or "DX11" runs them: the test host loads each with
// the shipped movie in an SDL window (offscreen video) showing the software
// device's frames; the frame the library captures shows the first screen
// after the start (no account yet: the first-boot choices), and the Direct3D
// 10 and 11 frames match the Direct3D 9 one. The PNGs are
// kept in the build tree's frames folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// How far a frame has got depends on the machine's load (the movie's time
// follows the wall clock, the start screen gives way once the server answers
// its first probe, and the background video's first picture comes from its
// decoder whenever that is ready): the host captures every kEvery-th frame,
// and the picture compared is the first screen over the playing background
// video once two captures in a row show it alike, which every renderer draws
// from the same settled movie and video.
constexpr int kEvery = 10;
constexpr int kCaptures = 3000;

std::array<int, 3> At(const DecodedPicture& shot, int x, int y) {
    const uint8_t* p = &shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// The first-boot screen's focused first choice in the focus colour.
bool ShowsFirstScreen(const DecodedPicture& shot) {
    if (shot.width != 960 || shot.height != 540) return false;
    const std::array<int, 3> focus{242, 169, 59};
    const std::array<int, 3> shown = At(shot, 300, 140);
    for (int c = 0; c < 3; ++c)
        if (std::abs(shown[c] - focus[c]) > 2) return false;
    return true;
}

// The mean difference of each channel.
std::array<double, 3> Difference(const DecodedPicture& a, const DecodedPicture& b) {
    std::array<double, 3> difference{0, 0, 0};
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        difference[i % 3] += std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]));
    for (double& channel : difference) channel /= static_cast<double>(a.width) * a.height;
    return difference;
}

bool Alike(const DecodedPicture& a, const DecodedPicture& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (const double channel : Difference(a, b))
        if (channel > 0.1) return false;
    return true;
}

// The settled first screen the library of that renderer drew; false when it
// did not run or capture it.
bool RunAndCapture(const std::string& renderer, const TempDir& outputs, const std::string& log,
                   DecodedPicture& shot) {
    const std::string folder = outputs.Join(renderer);
    std::vector<int> frames;
    for (int i = 1; i <= kCaptures; ++i) frames.push_back(i * kEvery);
    CaptureFramesOfNextStart(folder, frames);
    // The log of an earlier run must not tell of this one's video.
    std::remove(log.c_str());
    const std::string output = outputs.Join("host-" + renderer + ".txt");
    HostProcess host(output, renderer);
    EXPECT_TRUE(host.Started());
    size_t next = 0;
    bool videoPlays = false;
    DecodedPicture previous;
    std::string png, error;
    const bool settled = WaitUntil(
        [&] {
            if (!videoPlays) {
                // The log tells of the video's start after the fact: the
                // captures made until now and the one under way may show
                // the stage without its first picture.
                if (ReadFile(log).find("OnMessageBG(PLAYING_STATE_CHANGED, PLAYING)") == std::string::npos)
                    return false;
                videoPlays = true;
                while (next < frames.size() && Exists(CapturedFramePath(folder, frames[next]))) ++next;
                ++next;
            }
            // Every capture made since the last look, in order.
            while (next < frames.size() && Exists(CapturedFramePath(folder, frames[next]))) {
                const std::string path = CapturedFramePath(folder, frames[next++]);
                DecodedPicture current;
                if (!DecodePictureFile(path, {"PNG"}, 3, current, error)) return false;
                if (ShowsFirstScreen(current) && ShowsFirstScreen(previous) && Alike(previous, current)) {
                    png = path;
                    shot = std::move(current);
                    return true;
                }
                previous = std::move(current);
            }
            return false;
        },
        std::chrono::seconds(240), std::chrono::milliseconds(50));
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(std::chrono::seconds(30)), 0) << ReadFile(output);
    if (!settled) {
        ADD_FAILURE() << renderer << " showed no settled first screen over its video in " << next << " captures "
                      << error << ": " << ReadFile(output) << ReadFile(log);
        return false;
    }
    // Kept where CI shows what the user sees.
    const std::string kept = BinaryDir() + "/frames";
    CheckCreateDirectory(kept);
    WriteFile(kept + "/ZExtenderLib_" + renderer + ".png", ReadFile(png));
    return true;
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
    const std::string log = MakeLogFilePath(GetLogsDir("ZORVA"), config.LogFileDll);

    DecodedPicture dx9;
    ASSERT_TRUE(RunAndCapture("DX9", outputs, log, dx9));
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
        ASSERT_TRUE(RunAndCapture(renderer, outputs, log, shot));
        ASSERT_EQ(shot.width, dx9.width);
        ASSERT_EQ(shot.height, dx9.height);
        // Over a still background the three draw the same picture; rounding
        // may differ here and there.
        for (const double channel : Difference(shot, dx9)) EXPECT_LE(channel, 1.0);
        ExpectNear(At(shot, 300, 140), {242, 169, 59}, "focused choice");
    }
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
