#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogQueue.h"
#include "Logger.h"
#include "PendingLogLines.h"
#include "platform/IpcName.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using test::ReadFile;
using test::TempDir;

// Records what the logger hands to its stream.
class CaptureStream : public LogStream {
public:
    void Write(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
    }
    std::vector<std::string> lines;
};

// Points the process-wide logger at a stream for one test.
class ScopedLogger {
public:
    ScopedLogger(LogStream* stream, int level) {
        Logger::Instance().level = level;
        Logger::Instance().stream = stream;
    }
    ~ScopedLogger() {
        Logger::Instance().stream = nullptr;
        Logger::Instance().level = LogLevelTrace;
    }
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The message of a log line after its "[YYYY-mm-dd HH:MM:SS]: " stamp.
std::string Body(const std::string& line) {
    const std::string shape = "[0000-00-00 00:00:00]: ";
    bool stamped = line.size() >= shape.size();
    for (std::size_t i = 0; stamped && i < shape.size(); ++i) {
        stamped = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
    }
    if (!stamped) {
        ADD_FAILURE() << "line without time stamp: " << line.substr(0, 80);
        return line;
    }
    return line.substr(shape.size());
}

TEST(ParseLogLevel, NamesAnyCaseAndDefault) {
    const struct {
        const char* name;
        int level;
    } cases[] = {
        {"TRACE", 5}, {"trace", 5}, {"DEBUG", 4}, {"debug", 4}, {"Log", 3}, {"WARN", 2},
        {"error", 1}, {"Fatal", 0}, {"", 3},      {"INFO", 3},  {" DEBUG", 3}, {"WARNING", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLogLevel(c.name), c.level) << '"' << c.name << '"';
    }
}

TEST(Logger, DropsByLevelNullFormatAndMissingStream) {
    CaptureStream capture;
    Logger::Instance().stream = nullptr;
    Logger::Instance().Log(LogLevelError, "before any stream");
    {
        ScopedLogger scoped(&capture, LogLevelWarn);
        Logger::Instance().Log(LogLevelLog, "too detailed");
        Logger::Instance().Log(LogLevelError, nullptr);
        Logger::Instance().Log(LogLevelWarn, "[Tag] kept %d %s", 42, "x");
        Logger::Instance().Log(LogLevelFatal, "%s", "also kept");
    }
    Logger::Instance().Log(LogLevelError, "after the stream went");
    EXPECT_EQ(capture.lines, (std::vector<std::string>{"[Tag] kept 42 x", "also kept"}));
}

TEST(Logger, CutsMessagesLongerThanItsBuffer) {
    CaptureStream capture;
    ScopedLogger scoped(&capture, LogLevelTrace);
    std::string text(20000, 'x');
    Logger::Instance().Log(LogLevelError, "%s", text.c_str());
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0], std::string(8191, 'x'));
}

TEST(Logger, EscapesControlCharactersOfLoggedValues) {
    CaptureStream capture;
    ScopedLogger scoped(&capture, LogLevelTrace);
    const struct {
        const char* value;
        const char* logged;
    } cases[] = {
        {"plain name.mp3", "[Tag] file plain name.mp3"},
        {"evil\r\x1b[2Jname", "[Tag] file evil\\x0d\\x1b[2Jname"},
        {"a\nb", "[Tag] file a\n    b"},
        {"tab\there", "[Tag] file tab\there"},
        {"del\x7f", "[Tag] file del\\x7f"},
        {"trailing\n", "[Tag] file trailing"},
    };
    for (const auto& c : cases) {
        capture.lines.clear();
        Logger::Instance().Log(LogLevelError, "[Tag] file %s", c.value);
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_EQ(capture.lines[0], c.logged) << c.value;
    }
}

TEST(LogStream, StampsEachLineAndIgnoresNullOrMissingTarget) {
    LogStream noTarget;
    noTarget.Write("nowhere");  // must not crash

    std::ostringstream out;
    LogStream stream(&out);
    stream.Write("first");
    stream.Write(nullptr);
    stream.Write("second");
    std::vector<std::string> lines = SplitLines(out.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Body(lines[0]), "first");
    EXPECT_EQ(Body(lines[1]), "second");
}

TEST(IpcName, QualifiesByUserAndDataHomeAndKeepsNamesPlain) {
    test::TempDir home;
    std::string first;
    {
        test::ScopedEnv appData("APPDATA", home.Join("one"));
        first = QualifyIpcName("ZMediaServer");
        std::string prefix = "zorva-" + std::to_string(geteuid()) + "-";
        ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
        // "<8 hex digits>-" of the data home follows.
        ASSERT_EQ(first.size(), prefix.size() + 9 + std::string("ZMediaServer").size()) << first;
        EXPECT_EQ(first.substr(prefix.size() + 8), "-ZMediaServer");
        EXPECT_EQ(QualifyIpcName("ZMediaServer"), first);  // stable
        EXPECT_EQ(QualifyIpcName("a/b c\\..d"), first.substr(0, prefix.size() + 9) + "a_b_c_..d");
    }
    test::ScopedEnv appData("APPDATA", home.Join("two"));
    EXPECT_NE(QualifyIpcName("ZMediaServer"), first);  // another home, another queue
}

// Every test has its own queue (pid + counter) so that test programs that
// run in parallel never share one; the queue is removed afterwards.
class SharedLog : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        name = "test-log-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        SharedLogStream::RemoveQueue(name);
        logPath = dir.Join("server.log");
        file.open(logPath, std::ios::app);
        ASSERT_TRUE(file.is_open());
    }
    void TearDown() override {
        Logger::Instance().stream = nullptr;
        SharedLogStream::RemoveQueue(name);
    }
    // The log file's messages, without their time stamps.
    std::vector<std::string> Messages() {
        file.flush();
        std::vector<std::string> bodies;
        for (const std::string& line : SplitLines(ReadFile(logPath))) {
            bodies.push_back(Body(line));
        }
        return bodies;
    }

    TempDir dir;
    std::string name;
    std::string logPath;
    std::ofstream file;
};

TEST_F(SharedLog, CutsAtQueueLimitAndMarksFullSizeMessages) {
    SharedLogStream stream(name, file);
    StartLogServer(&stream);
    ScopedLogger scoped(&stream, LogLevelTrace);

    const struct {
        std::size_t length;
        std::string expected;
    } cases[] = {
        {10000, std::string(4096, 'a') + " ..."},
        {4096, std::string(4096, 'b') + " ..."},
        {4095, std::string(4095, 'c')},
        {5, "ddddd"},
    };
    char fill = 'a';
    for (const auto& c : cases) {
        std::string text(c.length, fill++);
        Logger::Instance().Log(LogLevelLog, "%s", text.c_str());
    }
    StopLogServer(&stream);

    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), std::size(cases));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i], cases[i].expected) << "case " << i;
    }
}

TEST_F(SharedLog, StopPrintsEveryQueuedMessage) {
    SharedLogStream stream(name, file);
    // A server that ran once leaves its queue behind; messages wait there.
    StartLogServer(&stream);
    StopLogServer(&stream);
    stream.ReopenQueue();
    for (int i = 0; i < 300; ++i) {
        stream.Write(("queued " + std::to_string(i)).c_str());
    }
    StartLogServer(&stream);
    StopLogServer(&stream);

    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(messages[i], "queued " + std::to_string(i));
    }
}

// Lines of every length, from several threads at once, travel several to a
// queue message: none is lost, none changes its place among its thread's
// lines, and a line of the queue's full size still goes alone and is marked.
TEST_F(SharedLog, ManyThreadsLoseNothingWhileTheServerRuns) {
    SharedLogStream stream(name, file);
    StartLogServer(&stream);
    ScopedLogger scoped(&stream, LogLevelTrace);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 3000;
    auto padding = [](int t, int i) { return static_cast<std::size_t>((i * 37 + t * 11) % 300 == 0 ? 5000 : (i * 7) % 200); };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, padding] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string pad(padding(t, i), 'x');
                Logger::Instance().Log(LogLevelLog, "t%d m%d %s", t, i, pad.c_str());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    StopLogServer(&stream);

    std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const std::string& message : messages) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(message.c_str(), "t%d m%d", &t, &i), 2) << message.substr(0, 80);
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
        const std::string head = "t" + std::to_string(t) + " m" + std::to_string(i) + " ";
        const std::size_t length = head.size() + padding(t, i);
        if (length >= SharedLogStream::kMaxMessageSize) {
            EXPECT_EQ(message, head + std::string(SharedLogStream::kMaxMessageSize - head.size(), 'x') + " ...");
        } else {
            EXPECT_EQ(message, head + std::string(padding(t, i), 'x'));
        }
        ++next[t];
    }
}

TEST_F(SharedLog, WithoutAQueueLoggingNeitherBlocksNorFails) {
    SharedLogStream stream(name, file);
    ScopedLogger scoped(&stream, LogLevelTrace);
    for (int i = 0; i < 2000; ++i) {
        Logger::Instance().Log(LogLevelError, "lost %d", i);
    }
    EXPECT_FALSE(SharedLogStream::RemoveQueue(name)) << "a sender must never create the queue";
    EXPECT_TRUE(Messages().empty());
}

// Nobody drains the queue: lines wait in the queue and then in the stream's
// own buffer; when both are full a write waits once, for a bounded time, and
// drops, later writes drop at once. A server that comes prints every kept
// line in order, then the number of dropped ones.
TEST_F(SharedLog, FullQueueWithoutReaderDropsAfterBoundedWait) {
    SharedLogStream stream(name, file);
    StartLogServer(&stream);
    StopLogServer(&stream);
    stream.ReopenQueue();

    auto begin = std::chrono::steady_clock::now();
    // Lines of 2,000 bytes: more than the queue and the buffer hold together.
    const int total = static_cast<int>(2 * SharedLogStream::kMaxMessages +
                                       PendingLogLines::kMaxBytes / 2000) + 300;
    const std::string pad(1990, 'p');
    for (int i = 0; i < total; ++i) {
        stream.Write(("m" + std::to_string(i) + " " + pad).c_str());
    }
    // One bounded wait for the first message that found no room, none after.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));

    StartLogServer(&stream);
    StopLogServer(&stream);
    StartLogServer(&stream);
    stream.Write("after");
    StopLogServer(&stream);

    std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.back(), "after");
    const std::string notice = messages[messages.size() - 2];
    unsigned dropped = 0;
    ASSERT_EQ(std::sscanf(notice.c_str(), "[Logger] %u messages dropped: the log queue was full", &dropped), 1)
        << notice;
    const std::size_t kept = messages.size() - 2;
    EXPECT_GE(kept, SharedLogStream::kMaxMessages + PendingLogLines::kMaxBytes / 2000 - 1);
    EXPECT_EQ(kept + dropped, static_cast<std::size_t>(total));
    for (std::size_t i = 0; i < kept; ++i) {
        ASSERT_EQ(messages[i], "m" + std::to_string(i) + " " + pad);
    }
}

// A reader slower than a writer's patience that still takes messages now
// and then (the log server on a busy machine): the writer waits for room as
// long as that goes on, however many times its patience, and its line is
// kept, after every line that was there before it.
TEST_F(SharedLog, AWriterWaitsForAReaderThatKeepsTaking) {
    auto queue = LogQueue::OpenOrCreate(name, SharedLogStream::kMaxMessages, SharedLogStream::kMaxMessageSize);
    ASSERT_NE(queue, nullptr);
    PendingLogLines lines(SharedLogStream::kMaxMessageSize);
    const std::string line(63, 'x');
    const std::size_t held = PendingLogLines::kMaxBytes / (line.size() + 1);
    for (std::size_t i = 0; i < held; ++i) {
        ASSERT_TRUE(lines.Add(line.data(), line.size(), std::chrono::milliseconds(0))) << i;
    }

    const auto patience = std::chrono::milliseconds(500);
    std::atomic<bool> returned{false};
    bool kept = false;
    const auto begin = std::chrono::steady_clock::now();
    std::thread writer([&] {
        kept = lines.Add("late", 4, patience);
        returned = true;
    });
    while (std::chrono::steady_clock::now() - begin < 4 * patience) {
        lines.NoteReaderProgress();
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned.load()) << "no room was made: the writer cannot have gone on";
    lines.Send(*queue);
    writer.join();
    EXPECT_TRUE(kept);

    lines.Send(*queue);
    std::vector<std::string> received;
    std::vector<char> buffer(queue->MaxMessageSize() + 1);
    for (long size; (size = queue->TryReceive(buffer.data(), buffer.size())) >= 0;) {
        PendingLogLines::ForEachLine(buffer.data(), static_cast<std::size_t>(size),
                                     [&](const char* text, std::size_t length) { received.emplace_back(text, length); });
    }
    ASSERT_EQ(received.size(), held + 1);
    EXPECT_EQ(received.front(), line);
    EXPECT_EQ(received.back(), "late");
}

TEST_F(SharedLog, WithoutTargetPrintsPlainLinesToStandardOutput) {
    SharedLogStream stream(name);
    testing::internal::CaptureStdout();
    StartLogServer(&stream);
    stream.Write("plain line");
    StopLogServer(&stream);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain line\n");
}

TEST_F(SharedLog, QueueIsPrivateAndAForeignOneIsRefused) {
    SharedLogStream stream(name, file);
    StartLogServer(&stream);
    StopLogServer(&stream);
    std::string shm = "/dev/shm/" + QualifyIpcName(name);
    auto perms = std::filesystem::status(shm).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A queue others may read (as one planted by another user would be)
    // never receives messages.
    std::filesystem::permissions(shm, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    stream.ReopenQueue();
    stream.Write("secret");
    std::filesystem::permissions(shm, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::remove);
    StartLogServer(&stream);
    StopLogServer(&stream);
    EXPECT_TRUE(Messages().empty());
}

// An empty object under the queue's name (as another user can plant one
// before the server starts) made the queue library wait for ever. It is
// refused at once; the stream then writes to its file itself.
TEST_F(SharedLog, AnEmptyQueueObjectIsRefusedAndTheStreamWritesItsFileItself) {
    const std::string shm = "/dev/shm/" + QualifyIpcName(name);
    const int fd = ::open(shm.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << shm;
    // Running as root, the object is made another user's, as it would be.
    if (geteuid() == 0) {
        ASSERT_EQ(0, ::fchown(fd, 65534, 65534));
    }
    ::close(fd);

    const auto begin = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_EQ(LogQueue::Open(name, &error), nullptr);
    EXPECT_NE(error.find(geteuid() == 0 ? "belongs to user 65534" : "is empty"), std::string::npos) << error;
    EXPECT_EQ(LogQueue::OpenOrCreate(name, 10, 100, &error), nullptr);

    const std::string direct = dir.Join("direct.log");
    SharedLogStream stream(name);
    stream.SetTargetFile(direct);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(StartLogServer(&stream));
    const std::string errors = testing::internal::GetCapturedStderr();
    stream.Write("still logged");
    StopLogServer(&stream);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));

    EXPECT_EQ(1u, SplitLines(errors).size()) << errors;
    EXPECT_EQ(errors.rfind("ERROR: [Logger] cannot open the log queue", 0), 0u) << errors;
    const std::string written = ReadFile(direct);
    EXPECT_NE(written.find("]: still logged\n"), std::string::npos) << written;
    struct stat info {};
    ASSERT_EQ(0, ::stat(direct.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    // Another user's object is not ours to remove; our own empty one is.
    EXPECT_EQ(geteuid() != 0, SharedLogStream::RemoveQueue(name));
    ::unlink(shm.c_str());
}

}  // namespace
}  // namespace ZORVA
