// The real ZMediaServer against oversized and slow requests, careless watch
// folders, files whose names or contents are hostile, and starts that fail;
// each on its own home and free port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "Utils.h"
#include "support/MediaFixtures.h"
#include "support/MediaServerProcess.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// ThreadSanitizer's shadow memory makes resident sizes meaningless.
#ifdef __SANITIZE_THREAD__
constexpr bool kMemoryMeasurable = false;
#else
// When this is false, the tests skip only their memory limits; the other checks still run.
constexpr bool kMemoryMeasurable = true;
#endif

// Resident memory of a process in KiB; 0 when unknown.
long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the six characters of the label. atol skips the blanks before it and
        // stops at the unit, so "VmRSS:   1234 kB" gives 1234.
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Counts matches that do not overlap, as each search resumes behind the last match: "aa" is found
// twice in "aaaa". The needle must not be empty, or the search would never move on.
int CountOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Needs ffmpeg on the path. The picture comes from its built-in test source, so no input file is
// required: one second at 5 frames a second, 64 by 48 pixels.
bool MakeVideo(const std::string& path)
{
    return RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                       "testsrc=duration=1:size=64x48:rate=5", "-pix_fmt", "yuv420p", path})
               .exitCode == 0;
}

class UntrustedInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.Ready()); }

    std::unique_ptr<MediaServerProcess> StartServing(const std::string& name) { return home_.StartServing(name); }
    void Stop(MediaServerProcess& server) { home_.StopServing(server); }

    // The caller supplies the remaining headers, the blank line and the body. Nothing is computed
    // from the body, so a test can announce more bytes than it sends.
    std::string Post(const std::string& target, const std::string& headersAndBody)
    {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(home_.Port()) + "\r\n" +
               headersAndBody;
    }

    bool AnswersWithin(std::chrono::milliseconds limit)
    {
        const auto begin = std::chrono::steady_clock::now();
        const RawHttpReply reply = home_.Get("/zorva/Browser/BrowseServices", 5000);
        return reply.status == 200 && std::chrono::steady_clock::now() - begin < limit;
    }

    // Waits until the library holds `count` objects.
    bool WaitForObjects(int count)
    {
        // A reply that does not parse or lacks a field counts as "not yet" and is asked for again,
        // every 200 ms for up to a minute. More objects than asked for also end the wait, so this
        // gives a lower bound and not an exact count.
        return WaitUntil(
            [&] {
                JsonObject status = JsonObject::FromValue(JsonValue::Parse(home_.Get("/zorva/Status/GetMediaStatus").body));
                JsonObject data, counts;
                int total = -1;
                return status.GetObject("data", data) && data.GetObject("counts", counts) &&
                       counts.GetInt("total", total) && total >= count;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(200));
    }

    // One home serves a whole test, so a second start in the same test meets the port, database
    // folder and media settings of the first.
    MediaServerHome home_;
};

TEST_F(UntrustedInput, LargeAndTricklingBodiesCostNeitherMemoryNorWorkers)
{
    auto server = StartServing("bodies");
    const long before = ResidentKiB(server->Pid());
    // Each request announces 20 MiB (20971520 bytes) but sends little more than 256 KiB, so the
    // 413 has to come without waiting for the full body. The connection must then close, because
    // the unsent rest could not be told from a next request.
    for (int i = 0; i < 5; ++i) {
        const RawHttpReply large = SendRawHttp(
            home_.Port(), Post("/zorva/Controller/AddWatchFolder", "Content-Length: 20971520\r\n\r\n{\"path\": \"") +
                              std::string(256 * 1024, 'x'));
        EXPECT_EQ(413, large.status) << large.bytes;
        EXPECT_TRUE(large.closed);
    }
    // The five announced bodies add up to 100 MiB, while resident memory may grow by less than 20
    // MiB over the figure taken before the first one.
    if (kMemoryMeasurable)
        EXPECT_LT(ResidentKiB(server->Pid()) - before, 20 * 1024);

    // Five clients that send a byte now and then hold nothing up, and are cut off.
    std::vector<std::unique_ptr<HeldConnection>> trickling;
    // Each connection has promised 100 bytes and delivered one. The vector keeps them open until
    // the test ends, so they still compete with the requests that follow.
    for (int i = 0; i < 5; ++i)
        trickling.push_back(std::make_unique<HeldConnection>(
            home_.Port(), Post("/zorva/Controller/AddWatchFolder", "Content-Length: 100\r\n\r\n{")));
    EXPECT_TRUE(AnswersWithin(std::chrono::seconds(1)));
    const auto begin = std::chrono::steady_clock::now();
    const RawHttpReply cut =
        SendRawHttp(home_.Port(), Post("/zorva/Controller/AddWatchFolder", "Content-Length: 100\r\n\r\n{"), 20000);
    EXPECT_TRUE(cut.closed);
    // Cut off at the body's deadline, or at once when the silent clients hold
    // every slow-body turn.
    EXPECT_TRUE(cut.status == 408 || cut.status == 503) << cut.bytes;
    // The clock started before the sixth unfinished request was sent, so the limit covers its
    // whole life, from connecting to being cut off.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(12));
    Stop(*server);
}

TEST_F(UntrustedInput, CarelessWatchFoldersAreRefused)
{
    auto server = StartServing("folders");
    // The list mixes relative paths, spellings of the root and kernel file systems. "/proc/.." is
    // the root once resolved, so comparing the plain text with "/" would not catch it.
    for (const char* path : {".", "relative/folder", "/", "//", "/proc/..", "/proc", "/proc/self", "/sys",
                             "/sys/kernel"}) {
        SCOPED_TRACE(path);
        const RawHttpReply reply = home_.Get(std::string("/zorva/Controller/AddWatchFolder?path=") + path);
        EXPECT_NE(std::string::npos, reply.body.find("Invalid path!")) << reply.body;
    }
    // An error reply alone does not prove that nothing was stored, so the list must also still be
    // empty.
    const std::string list = home_.Get("/zorva/Controller/GetWatchFolderList").body;
    EXPECT_NE(std::string::npos, list.find("\"data\": [ ]")) << list;
    Stop(*server);
}

TEST_F(UntrustedInput, AFailedStartEndsWithANonZeroStatus)
{
    // The port is taken: the listener cannot start.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(home_.Port()));
    // The test holds the port itself before the server starts, so the server's own bind has to
    // fail.
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(fd, 1));
    auto busy = home_.Start("busy-port");
    EXPECT_EQ(1, busy->Wait()) << busy->Output();
    EXPECT_NE(std::string::npos, busy->Output().find("Cannot initialize ZMediaServer!"));
    ::close(fd);

    // A database file that is no database.
    ASSERT_TRUE(WriteFile(home_.AppDir() + "/db/zorva.db", std::string(4096, 'x')));
    // The port has been released by now, which leaves the unreadable database as the reason for
    // this start to fail.
    auto corrupt = home_.Start("corrupt-db");
    EXPECT_EQ(1, corrupt->Wait()) << corrupt->Output();
    EXPECT_NE(std::string::npos, corrupt->Output().find("Cannot initialize ZMediaServer!"));
}

// A name that is not UTF-8 would put raw bytes into every listing that holds
// it and make the whole reply unreadable for a strict client.
TEST_F(UntrustedInput, AFileNameThatIsNotUtf8IsNotImportedAndRepliesStayUtf8)
{
    TempDir media("zorva-media");
    ASSERT_TRUE(MakeTone(media.Join("good.mp3"), ToneTags{"Good", "Artist", "Album", "", "", ""}));
    // A hard link gives the same contents a second name, so only the name can make the server
    // treat the two files differently. The bytes ff and fe never occur in valid UTF-8.
    ASSERT_EQ(0, ::link(media.Join("good.mp3").c_str(), media.Join("bad\xff\xfe.mp3").c_str()));

    auto server = StartServing("utf8");
    EXPECT_NE(std::string::npos,
              home_.Get("/zorva/Controller/AddWatchFolder?path=" + media.Path()).body.find("\"success\""));
    ASSERT_TRUE(WaitForObjects(1));
    JsonObject folder;
    // Waits for exactly one, as a count of two would mean that the badly named link was taken in
    // as well. The folder lives outside the lambda so that a timeout can print the last state
    // seen.
    EXPECT_TRUE(WaitUntil(
        [&] {
            JsonObject list = JsonObject::FromValue(JsonValue::Parse(home_.Get("/zorva/Controller/GetWatchFolderList").body));
            JsonArray data;
            int unknown = 0;
            return list.GetArray("data", data) && data.GetObject(0, folder) && folder.GetInt("num_unknown", unknown) &&
                   unknown == 1;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100)))
        << folder.AsString();

    // The last target sends the same two bytes percent-encoded, which catches a reply that repeats
    // its search keyword unchecked.
    for (const char* target : {"/zorva/Controller/GetWatchFolderList", "/zorva/Media/Music", "/zorva/Media/browse/",
                               "/zorva/Status/GetMediaStatus", "/zorva/Media/search/?keyword=%ff%fe"}) {
        SCOPED_TRACE(target);
        const RawHttpReply reply = home_.Get(target);
        EXPECT_EQ(200, reply.status);
        EXPECT_TRUE(IsValidUtf8(reply.body)) << reply.body;
        EXPECT_FALSE(JsonValue::Parse(reply.body).IsNull()) << reply.body;
        EXPECT_EQ(std::string::npos, reply.body.find("bad")) << reply.body;
    }
    Stop(*server);
    const std::string log = ReadFile(home_.LogFilePath());
    // The doubled backslashes stand for literal text: the log must show \xff as four characters
    // and not as a raw byte. The count of one also rules out a repeat of the message. The server
    // is stopped before its log is read.
    EXPECT_EQ(1, CountOf(log, "not importing " + media.Path() + "/bad\\xff\\xfe.mp3")) << log;
}

// An identifier file of 200,000 nested elements overflowed the stack on every
// start; a wide one of 40 MB cost gigabytes.
TEST_F(UntrustedInput, HostileDvdIdentifierFilesAreSkipped)
{
    TempDir media("zorva-media");
    ASSERT_TRUE(MakeVideo(media.Join("movie.mkv")));
    {
        // The inner block closes both streams, so the files are fully written before the server
        // can see them. The deep file is 200,000 times 3 plus 4 bytes, or 1.4 MB.
        std::ofstream deep(media.Join("deep.dvdid.xml"), std::ios::binary);
        for (int i = 0; i < 200000; ++i)
            deep << "<a>";
        for (int i = 0; i < 200000; ++i)
            deep << "</a>";
        std::ofstream wide(media.Join("x.dvdid.xml"), std::ios::binary);
        wide << "<Disc>";
        const std::string element = "<ID>0123456789abcdef</ID>";
        // An element is 25 bytes long, so passing 40 MiB takes about 1.68 million of them.
        for (size_t written = 0; written < 40u * 1024 * 1024; written += element.size())
            wide << element;
        wide << "</Disc>";
    }

    auto server = StartServing("dvdid");
    EXPECT_NE(std::string::npos,
              home_.Get("/zorva/Controller/AddWatchFolder?path=" + media.Path()).body.find("\"success\""));
    // The video is the only media file in the folder, so one object shows that the import got past
    // the identifier files beside it.
    ASSERT_TRUE(WaitForObjects(1)) << server->Output();
    EXPECT_TRUE(server->Running());
    if (kMemoryMeasurable)
        EXPECT_LT(ResidentKiB(server->Pid()), 200 * 1024);
    Stop(*server);
    EXPECT_NE(std::string::npos, ReadFile(home_.LogFilePath()).find("x.dvdid.xml is larger than 65536 bytes; skipped"));

    // The start-up scan meets the files again.
    auto again = StartServing("dvdid-again");
    // The wait also ends when the process exits, so a crash is noticed at once instead of after 30
    // seconds. The check that follows tells the two outcomes apart.
    EXPECT_TRUE(WaitUntil([&] { return !again->Running() || ReadFile(home_.LogFilePath()).find("start-up scan finished") != std::string::npos; },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(again->Running());
    Stop(*again);
}

}  // namespace
