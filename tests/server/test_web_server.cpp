// The web server under the service host, on its own: the path a handler sees,
// clients that ask before sending a body, clients that hold connections
// without finishing a request (they hold no thread), and the stop.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "services/HttpServer.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Answers with the decoded path and the body it was sent.
void EchoHandler(HttpConnection* connection, const HttpRequest* request, void*)
{
    std::string body;
    if (request->method == "POST" && HttpServer::ReadBody(connection, 1024, &body) != HttpServer::BodyResult::Complete)
        return;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npath=" + request->path + "\nbody=" + body;
    HttpServer::Write(connection, reply.data(), reply.size());
}

// Threads of this process whose name starts with "http-".
int WebServerThreads()
{
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.compare(0, 5, "http-") == 0)
            ++count;
    }
    ::closedir(tasks);
    return count;
}

class WebServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.AddHandler("^/.*", &EchoHandler, nullptr));
        ASSERT_TRUE(server.Start());
        port = server.GetPort();
        ASSERT_GT(port, 0);
    }

    std::string Head(const std::string& method, const std::string& target)
    {
        return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }

    HttpServer server{"127.0.0.1", 0};
    int port = 0;
};

struct PathCase {
    const char* target;
    int status;
    const char* path;  // as the handler sees it (status 200)
};

class WebServerPaths : public WebServer, public ::testing::WithParamInterface<PathCase> {};

TEST_P(WebServerPaths, HandlersSeeTheDecodedPathWithoutDotSegments)
{
    const PathCase& c = GetParam();
    const RawHttpReply reply = SendRawHttp(port, Head("GET", c.target) + "\r\n");
    EXPECT_EQ(c.status, reply.status) << reply.bytes;
    if (c.status == 200)
        EXPECT_EQ(std::string("path=") + c.path + "\nbody=", reply.body);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WebServerPaths,
    ::testing::Values(PathCase{"/zorva/Status/Get?x=%2F", 200, "/zorva/Status/Get"},
                      PathCase{"/zorva/a%20b/%7A", 200, "/zorva/a b/z"},
                      PathCase{"/zorva/../../etc/passwd", 200, "/etc/passwd"},
                      PathCase{"/%7A%6Frva/%2e%2e/db", 200, "/db"},
                      PathCase{"/zorva/./x/./y/..", 200, "/zorva/x/"},
                      PathCase{"/zorva/x/..", 200, "/zorva/"},
                      PathCase{"/a/%zz/%4", 200, "/a/%zz/%4"},
                      PathCase{"/zorva/x%00y", 400, ""},
                      PathCase{"/bad path", 400, ""}));

// libcurl asks before it sends a body of more than a kilobyte, and waits a
// while for the answer before it sends the body anyway.
TEST_F(WebServer, AClientThatAsksBeforeSendingItsBodyIsToldToGoOn)
{
    HeldConnection client(port, Head("POST", "/echo") + "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(WaitUntil([&] { return client.Received().find("\r\n\r\n") != std::string::npos; },
                          std::chrono::seconds(20)));
    EXPECT_EQ(0u, client.Received().find("HTTP/1.1 100 Continue\r\n\r\n")) << client.Received();
    ASSERT_TRUE(client.Send("hello"));
    bool closed = false;
    ASSERT_TRUE(WaitUntil([&] { return client.Received(&closed), closed; }, std::chrono::seconds(20)));
    EXPECT_NE(std::string::npos, client.Received().find("HTTP/1.1 200 OK")) << client.Received();
    EXPECT_NE(std::string::npos, client.Received().find("body=hello")) << client.Received();
}

// However many clients hold connections with half a head or a trickling body,
// the web server runs on its fixed threads and answers everyone else.
TEST_F(WebServer, ClientsThatNeverFinishHoldNoThread)
{
    const int threads = HttpServer::kIoThreads + HttpServer::kHandlerThreads;
    // The threads name themselves as they start.
    ASSERT_TRUE(WaitUntil([&] { return WebServerThreads() == threads; }, std::chrono::seconds(20)))
        << WebServerThreads();
    std::vector<std::unique_ptr<HeldConnection>> held;
    for (int i = 0; i < 100; ++i)
        held.push_back(std::make_unique<HeldConnection>(port, Head("GET", "/half")));
    for (int i = 0; i < 50; ++i)
        held.push_back(std::make_unique<HeldConnection>(port, Head("POST", "/body") + "Content-Length: 900\r\n\r\n{"));
    for (auto& connection : held)
        ASSERT_TRUE(connection->Connected());
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 100; i < held.size(); ++i)
            held[i]->Send(" ");
        const RawHttpReply reply = SendRawHttp(port, Head("GET", "/normal") + "\r\n");
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ(threads, WebServerThreads());
    }
}

// The stop closes connections still being read, at once and without a reply.
// One that has sent nothing was never handed over by the listener (it waits
// for data); its client learns that it has gone once it sends.
TEST_F(WebServer, StopClosesConnectionsStillBeingRead)
{
    HeldConnection idle(port, "");
    HeldConnection half(port, Head("GET", "/half"));
    HeldConnection body(port, Head("POST", "/body") + "Content-Length: 100\r\n\r\n{");
    ASSERT_TRUE(idle.Connected() && half.Connected() && body.Connected());
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(0, server.GetPort());
    EXPECT_EQ(0, WebServerThreads());
    for (HeldConnection* connection : {&idle, &half, &body}) {
        bool closed = false;
        EXPECT_TRUE(WaitUntil(
            [&] {
                connection->Received(&closed);
                if (!closed && connection == &idle)
                    connection->Send(" ");
                return closed;
            },
            std::chrono::seconds(20)));
        EXPECT_EQ("", connection->Received());
    }
    EXPECT_FALSE(SendRawHttp(port, Head("GET", "/after") + "\r\n").connected);
}

}  // namespace
