// A handler can tell that its client has given up: the client closes its
// connection while the handler still works, and the handler's check turns
// true (and stays false while the client waits).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "services/HttpServer.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Runs a handler on an HTTP server and records, at its start and end, whether its client looks
// gone. The handler gets a Seen through its user pointer and shares it with the test, so its
// fields are atomic. A test waits for started, then either drops its connection or sets release,
// and reads goneAtEnd only after ended is set.
struct Seen {
    std::atomic<bool> started{false};
    std::atomic<bool> goneAtStart{true};
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> goneAtEnd{false};
};

// Works until the client has gone, or the test releases it.
void WaitForTheClient(HttpConnection* connection, const HttpRequest*, void* user)
{
    Seen& seen = *static_cast<Seen*>(user);
    const std::function<bool()> gone = HttpServer::ClientGoneCheck(connection);
    seen.goneAtStart = !gone || gone();
    // Set after goneAtStart, so a test that sees started reads the measured value and not the
    // initial true.
    seen.started = true;
    // Longer than the tests' 30 s waits, so a check that never turns true fails the test before
    // the loop gives up.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!gone() && !seen.release.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    seen.goneAtEnd = gone();
    seen.ended = true;
}

class ClientGoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.AddHandler("/work", &WaitForTheClient, &seen));
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        // A failed assertion can leave the handler looping; this ends its loop within about one 2
        // ms sleep.
        seen.release = true;
        server.Stop();
    }

    HttpServer server{"127.0.0.1", 0};
    Seen seen;
};

TEST_F(ClientGoneTest, AClosedConnectionIsSeenByItsHandler)
{
    auto client = std::make_unique<HeldConnection>(server.GetPort(), MakeGetRequest(server.GetPort(), "/work"));
    ASSERT_TRUE(client->Connected());
    ASSERT_TRUE(WaitUntil([&] { return seen.started.load(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(seen.goneAtStart.load());
    // With release still false, only this close can end the loop before its limit.
    client.reset();
    ASSERT_TRUE(WaitUntil([&] { return seen.ended.load(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(seen.goneAtEnd.load());
}

TEST_F(ClientGoneTest, AWaitingClientIsStillThere)
{
    HeldConnection client(server.GetPort(), MakeGetRequest(server.GetPort(), "/work"));
    ASSERT_TRUE(WaitUntil([&] { return seen.started.load(); }, std::chrono::seconds(30)));
    seen.release = true;
    ASSERT_TRUE(WaitUntil([&] { return seen.ended.load(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(seen.goneAtStart.load());
    EXPECT_FALSE(seen.goneAtEnd.load());
}

}  // namespace
