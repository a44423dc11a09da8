// Container metadata of real files made with ffmpeg.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>

#include "library/readers/MediaContainer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// Renders small clips with ffmpeg, reads them back through ReadMediaContainerInfo and compares the
// record with what was put in. Other tests feed it noise, an empty file, a missing path and names
// that lead to a server, and expect false. The library is initialised once for the suite, while
// each test gets its own folder in dir_.
class MediaContainerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InitMediaContainers()); }

    // The fixed options come first so that no call can wait for input: -nostdin keeps ffmpeg off
    // the terminal and -y overwrites without asking.
    static test::CommandResult Ffmpeg(std::vector<std::string> args) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunCommand(argv);
    }

    test::TempDir dir_;
};

TEST_F(MediaContainerTest, ReadsDurationBitRateAndTextsOfAClip) {
    // The name holds a colon and blanks: it must still be read as a local file.
    const std::string path = dir_.Join("clip: take one.mp4");
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2.5", "-f", "lavfi", "-i",
                      "sine=duration=2.5", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-metadata", "title=Clip",
                      "-metadata", "comment=Made for a test", "-metadata", "album=Reels", "-metadata",
                      "genre=Documentary", "-metadata", "copyright=Nobody", "-metadata", "date=2004",
                      "-metadata", "track=7/9", path})
                  .exitCode,
              0);
    MediaContainerInfo info;
    ASSERT_TRUE(ReadMediaContainerInfo(path, info));
    EXPECT_EQ(info.duration, 2);  // 2.5 s, truncated
    const int64_t size = static_cast<int64_t>(test::ReadFile(path).size());
    EXPECT_GT(info.bitrate, 0);
    // The average rate in bits per second, within 20%: a file of 50,000 bytes would give 160,000
    // and pass from 128,000 to 192,000.
    EXPECT_NEAR(info.bitrate, size * 8 / 2.5, size * 8 / 2.5 * 0.2);
    EXPECT_EQ(info.title, "Clip");
    EXPECT_EQ(info.comment, "Made for a test");
    EXPECT_EQ(info.album, "Reels");
    EXPECT_EQ(info.genre, "Documentary");
    EXPECT_EQ(info.rights, "Nobody");
    EXPECT_EQ(info.year, 2004);
    // Of "7/9" only the number before the slash counts.
    EXPECT_EQ(info.track, 7);
}

TEST_F(MediaContainerTest, UnknownDurationGivesZero) {
    // A bare Motion-JPEG stream has no duration in its container.
    const std::string path = dir_.Join("stream.mjpeg");
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mjpeg", "-f",
                      "mjpeg", path})
                  .exitCode,
              0);
    MediaContainerInfo info;
    ASSERT_TRUE(ReadMediaContainerInfo(path, info));
    EXPECT_EQ(info.duration, 0);
    EXPECT_GE(info.bitrate, 0);
}

TEST_F(MediaContainerTest, UnreadableFilesFailAndLeaveTheRecordAlone) {
    // The fixed seed yields the same noise on every run, so a failure can be repeated.
    std::mt19937 generator(42);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(generator() & 0xFF);
    ASSERT_TRUE(test::WriteFile(dir_.Join("noise.avi"), noise));
    ASSERT_TRUE(test::WriteFile(dir_.Join("empty.mkv"), ""));

    for (const char* name : {"noise.avi", "empty.mkv", "missing.mp4"}) {
        SCOPED_TRACE(name);
        MediaContainerInfo info;
        // Values set beforehand show whether a failing read cleared or partly filled the record.
        info.duration = 33;
        info.title = "kept";
        EXPECT_FALSE(ReadMediaContainerInfo(dir_.Join(name), info));
        EXPECT_EQ(info.duration, 33);
        EXPECT_EQ(info.title, "kept");
    }
}

TEST_F(MediaContainerTest, OnlyLocalFilesAreOpened) {
    // A listening loopback socket stands for any server a name could point to.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one; getsockname then reads it back
    // for the URL.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // A playlist disguised as a video, naming a remote segment.
    const std::string playlist = dir_.Join("movie.mp4");
    ASSERT_TRUE(test::WriteFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + base +
                                              "/segment.ts\n#EXT-X-ENDLIST\n"));
    for (const std::string& path : {playlist, base + "/movie.mp4"}) {
        SCOPED_TRACE(path);
        MediaContainerInfo info;
        EXPECT_FALSE(ReadMediaContainerInfo(path, info));
        // The kernel completes a loopback connection and queues it without accept being called, so
        // an attempt made during the read is still found here. Checking inside the loop ties it to
        // the path that caused it.
        const int connection = ::accept(listener, nullptr, nullptr);
        EXPECT_LT(connection, 0) << "a connection reached " << base;
        if (connection >= 0) ::close(connection);
    }
    ::close(listener);
}

}  // namespace
}  // namespace ZORVA
