// The HTTP service host on a real loopback port: wire format, JSONP, the requests
// that reach no service, and the refusal of requests made on behalf of web pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZNetwork/HttpClient.h"
#include "services/HttpServer.h"
#include "services/LogText.h"
#include "services/RequestGuard.h"
#include "services/ServiceDelegate.h"
#include "services/ZService.h"
#include "support/LogCapture.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// Records every call so the tests can tell whether a request reached a service.
class ProbeService : public ServiceDelegate {
public:
    // Holds plain text and not the request itself: the JSON data is shared between copies and
    // could still change after the call, while the text keeps what the handler saw.
    struct Call {
        std::string command;
        std::string method;
        std::string uri;
        std::string data;  // JSON text of the request data
    };

    // Returns a copy made under the lock, because the handlers add calls on the host's threads
    // while the test reads them.
    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    size_t CallCount() const { return Calls().size(); }

    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    // Both flags begin as true although the tests expect false, so a Start or Stop that was never
    // called cannot look like a correct one.
    std::atomic<bool> listeningWhenStarted{true};
    std::atomic<bool> listeningWhenStopped{true};
    // Set before Init, which calls Start, where it is read. Without a host the listening flags
    // simply become false.
    ZService* host = nullptr;

    bool Start() override
    {
        // Noted before the commands are registered: the port must not be open while a request
        // could still find the service half ready.
        listeningWhenStarted = host != nullptr && host->IsListening();
        started = true;
        return ServiceDelegate::Start();
    }
    void Stop() override
    {
        listeningWhenStopped = host != nullptr && host->IsListening();
        stopped = true;
    }

protected:
    void RegisterCommands() override
    {
        RegisterHandler("Echo", &ProbeService::Echo);
        RegisterHandler("recent/added", &ProbeService::Echo);
        RegisterHandler("Fail", &ProbeService::Fail);
        RegisterHandler("Throw", &ProbeService::Throw);
        RegisterHandler("Missing", &ProbeService::Missing);
    }

    // Called first in every handler, so a call is counted even when the handler then fails or
    // throws.
    void Record(const ServiceRequest& request)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({request.command, request.method, request.uri, request.data.AsString()});
    }

    // Sends the request data back as it is, which lets a test read from the reply how the host
    // understood a query or a body.
    int Echo(const ServiceRequest& request, ServiceResponse& response)
    {
        Record(request);
        response.SetStatus("success");
        response.SetData(request.data);
        return 0;
    }
    int Fail(const ServiceRequest& request, ServiceResponse& response)
    {
        Record(request);
        // The data is set before the error, and the host is expected to keep this member while it
        // replaces the error text.
        response.SetData(std::string("partial"));
        response.SetError("disk on fire");
        return -5;
    }
    int Throw(const ServiceRequest& request, ServiceResponse&)
    {
        Record(request);
        // Leaves the handler as an exception; the host has to catch it and turn it into an error
        // reply, or the whole test program would end.
        throw std::runtime_error("boom");
    }
    // A handler may report "command not found" itself (as a router does).
    int Missing(const ServiceRequest& request, ServiceResponse&)
    {
        Record(request);
        return -203;
    }

private:
    // Mutable so that the const Calls can lock it.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// What the server sent on `connection` until it closed it, or for 20 s.
std::string ReceivedUntilClosed(HeldConnection& connection, bool* closed)
{
    // 400 rounds of 50 ms make the 20 seconds. Each round takes the whole text received so far and
    // does not append, and the caller must pass a valid pointer, as it is read in every round.
    std::string received;
    for (int i = 0; i < 400; ++i) {
        received = connection.Received(closed);
        if (*closed)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return received;
}

class ServiceHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order is fixed: the probe needs its host before Init starts it, and a host that is
        // up takes no more services.
        probe.host = &host;
        ASSERT_TRUE(host.AddService("Probe", &probe));
        // Port 0 lets the system pick a free port, so tests can run side by side; GetPort then
        // tells which one it is.
        ASSERT_TRUE(host.Init("127.0.0.1", 0));
        port = host.GetPort();
        ASSERT_GT(port, 0);
    }
    // A worker may still be finishing a request when a test ends: the host
    // stops (and waits for it) before the service it calls goes away.
    void TearDown() override { host.Stop(); }

    RawHttpReply Get(const std::string& target, const std::vector<std::string>& headers = {})
    {
        return SendRawHttp(port, MakeGetRequest(port, target, headers));
    }

    // Each extra header must bring its own line end, since only the blank line after the head is
    // added here. Content-Length is not worked out from the body either, which lets a caller
    // announce something else than it sends.
    RawHttpReply Send(const std::string& method, const std::string& target, const std::string& extraHeaders,
                      const std::string& body = "")
    {
        return SendRawHttp(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                     "\r\n" + extraHeaders + "\r\n" + body);
    }

    // Used for successes and errors alike, because the host reports a service's failure in the
    // body and keeps status 200.
    static void ExpectEnvelope(const RawHttpReply& reply, const std::string& body)
    {
        EXPECT_EQ(200, reply.status) << reply.bytes;
        EXPECT_EQ("text/javascript", reply.Header("Content-Type"));
        EXPECT_EQ("no-cache", reply.Header("Cache"));
        EXPECT_FALSE(reply.HasHeader("Content-Length"));  // the reply ends with the connection
        // Without a length only the end of the connection marks the end of the reply, so a body
        // from a connection still open might be incomplete.
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(body, reply.body);
    }

    // Members are destroyed in reverse order, the probe before the host, which is why TearDown has
    // to stop the host beforehand.
    ZService host;
    ProbeService probe;
    int port = 0;
};

// The test adds the probe alone; the host brings the browser service along itself. Names appear
// sorted and in lower case.
const char kServices[] = "{ \"success\": true, \"data\": [ \"browser\", \"probe\" ] }";

}  // namespace

TEST_F(ServiceHost, BrowseServicesInAnyCaseAndWithTrailingSlash)
{
    // Case, a slash at the end and a query that means nothing to the command all make no
    // difference.
    for (const char* path : {"/zorva/Browser/BrowseServices", "/zorva/browser/browseservices/",
                             "/zorva/BROWSER/BrowseServices?x=1"}) {
        SCOPED_TRACE(path);
        ExpectEnvelope(Get(path), kServices);
    }
    // The project's own client, as the single-instance probe uses it.
    HttpClient client;
    std::string body;
    ASSERT_EQ(0, client.Get("http://127.0.0.1:" + std::to_string(port) + "/zorva/browser/browseservices", &body));
    EXPECT_NE(std::string::npos, body.find("\"success\": true"));

    // The service is found in any case here too. The slash in a command name is written as \/,
    // which JSON allows and a parser reads as a plain slash.
    ExpectEnvelope(Get("/zorva/Browser/BrowseCommands?serviceName=PROBE"),
                   "{ \"success\": true, \"data\": [ \"echo\", \"fail\", \"missing\", \"recent\\/added\", \"throw\" ] }");
    ExpectEnvelope(Get("/zorva/Browser/BrowseCommands?serviceName=none"),
                   "{ \"status\": \"error\", \"error\": \"Service not found\" }");
    // A missing parameter gives another reply than a name that is not known.
    ExpectEnvelope(Get("/zorva/Browser/BrowseCommands"), "{ \"status\": \"error\", \"error\": \"Internal error!\" }");
}

TEST_F(ServiceHost, ErrorEnvelopes)
{
    // "/zorva/" has no service name and "/zorva/Probe" no command, and both are answered like
    // unknown ones. A handler that returns -203 gets the same reply as a command that does not
    // exist.
    struct Case {
        const char* path;
        const char* body;
    } cases[] = {
        {"/zorva/Nothing/X", "{ \"status\": \"error\", \"error\": \"Service not found!\" }"},
        {"/zorva/", "{ \"status\": \"error\", \"error\": \"Service not found!\" }"},
        {"/zorva/Probe/Nothing", "{ \"status\": \"error\", \"error\": \"Command not found!\" }"},
        {"/zorva/Probe", "{ \"status\": \"error\", \"error\": \"Command not found!\" }"},
        {"/zorva/Probe/Missing", "{ \"status\": \"error\", \"error\": \"Command not found!\" }"},
        // The handler's own text is replaced, its other members stay.
        {"/zorva/Probe/Fail", "{ \"data\": \"partial\", \"status\": \"error\", \"error\": \"Internal error!\" }"},
        {"/zorva/Probe/Throw", "{ \"status\": \"error\", \"error\": \"Internal error!\" }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ExpectEnvelope(Get(c.path), c.body);
    }
    // After the failing and throwing handlers the host must still answer normally.
    ExpectEnvelope(Get("/zorva/Probe/Echo"), "{ \"status\": \"success\", \"data\": { } }");
}

TEST_F(ServiceHost, RequestDataByMethod)
{
    // Values from a query stay strings, so limit arrives as "20" and not as a number. In a JSON
    // body, as below, 12 stays a number.
    ExpectEnvelope(Get("/zorva/probe/Recent/Added/?limit=20&keyword=a%20b"),
                   "{ \"status\": \"success\", \"data\": { \"keyword\": \"a b\", \"limit\": \"20\" } }");
    const std::string json = "{\"id\": 12, \"tags\": [\"x\"]}";
    ExpectEnvelope(Send("POST", "/zorva/Probe/Echo", "Content-Length: " + std::to_string(json.size()) + "\r\n", json),
                   "{ \"status\": \"success\", \"data\": { \"id\": 12, \"tags\": [ \"x\" ] } }");
    // The eight bytes are not JSON, yet the service is still called, with an empty object as its
    // data.
    ExpectEnvelope(Send("POST", "/zorva/Probe/Echo", "Content-Length: 8\r\n", "not json"),
                   "{ \"status\": \"success\", \"data\": { } }");
    // The query of a DELETE is not passed on: id=3 does not appear in the data.
    ExpectEnvelope(Send("DELETE", "/zorva/Probe/Echo?id=3", ""), "{ \"status\": \"success\", \"data\": { } }");

    // A large body from the project's HTTP client (curl may ask for "100 Continue").
    const std::string text(300000, 'x');
    std::string reply;
    HttpClient client;
    // 300000 letters are far more than one read is likely to deliver, yet below the length at
    // which bodies are refused, so the host has to put the body together from pieces.
    ASSERT_EQ(0, client.PostString("http://127.0.0.1:" + std::to_string(port) + "/zorva/Probe/Echo",
                                   "{\"text\": \"" + text + "\"}", &reply));
    EXPECT_EQ("{ \"status\": \"success\", \"data\": { \"text\": \"" + text + "\" } }", reply);

    const auto calls = probe.Calls();
    // One call for each of the five requests above, in the order sent; the indexes below rely on
    // that order.
    ASSERT_EQ(5u, calls.size());
    // The command keeps the spelling of the request but loses the slash at its end, while uri
    // keeps that slash and loses only the query.
    EXPECT_EQ("Recent/Added", calls[0].command);
    EXPECT_EQ("/zorva/probe/Recent/Added/", calls[0].uri);
    EXPECT_EQ("GET", calls[0].method);
    EXPECT_EQ("POST", calls[1].method);
    EXPECT_EQ("DELETE", calls[3].method);
    EXPECT_EQ("Echo", calls[3].command);
}

TEST_F(ServiceHost, Jsonp)
{
    const std::string services = kServices;
    // %3F is a question mark, which wraps the reply in brackets without a name. Names of 64
    // characters pass and of 65 do not; %3B is a semicolon and %0A a line feed. With a refused
    // name the reply is plain JSON and no error.
    struct Case {
        std::string callback;
        std::string body;
    } cases[] = {
        {"cb", "cb(" + services + ")"},
        {"%3F", "(" + services + ")"},
        {"", "(" + services + ")"},
        {"jQuery.cb_$1", "jQuery.cb_$1(" + services + ")"},
        {std::string(64, 'a'), std::string(64, 'a') + "(" + services + ")"},
        // Not a plain script name: ignored.
        {std::string(65, 'a'), services},
        {"alert(1)%3B", services},
        {"1cb", services},
        {"cb%0Aevil", services},
        {"%3Cscript%3E", services},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback);
        ExpectEnvelope(Get("/zorva/Browser/BrowseServices?jsoncallback=" + c.callback), c.body);
    }
    // A callback in a POST body counts too.
    const std::string json = "{\"jsoncallback\": \"done\"}";
    // The callback name is not taken out of the data: the service still sees it as a member.
    ExpectEnvelope(Send("POST", "/zorva/Probe/Echo", "Content-Length: " + std::to_string(json.size()) + "\r\n", json),
                   "done({ \"status\": \"success\", \"data\": { \"jsoncallback\": \"done\" } })");
}

TEST_F(ServiceHost, UnsupportedRequestsReachNoServiceAndGetNoReply)
{
    struct Case {
        const char* name;
        std::string request;
        bool endRequest = false;
    } cases[] = {
        {"PUT", "PUT /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 2\r\n\r\n{}"},
        {"HEAD", "HEAD /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
        {"OPTIONS", "OPTIONS /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
        {"POST length 0", "POST /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 0\r\n\r\n"},
        {"POST no length", "POST /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request must carry the right port, or it would be refused with 403 for its Host
        // header and not for what the case is about.
        c.request.replace(c.request.find("PORT"), 4, std::to_string(port));
        const RawHttpReply reply = SendRawHttp(port, c.request, 10000, c.endRequest);
        // Tells a connection closed without a word from one that merely stayed silent until the
        // time ran out.
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ("", reply.bytes);
    }
    // A body larger than any service request is refused before it is read.
    for (const char* length : {"100000000000", "1048577"}) {
        // 1048577 is 1024 * 1024 + 1, and 100000000000 does not fit 32 bits. Only two bytes of
        // body follow, so the reply cannot depend on reading it all.
        const RawHttpReply large = SendRawHttp(port, "POST /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                         std::to_string(port) + "\r\nContent-Length: " + length +
                                                         "\r\n\r\n{}", 10000, true);
        EXPECT_EQ(413, large.status) << length;
    }
    // A client that hangs up before its whole body arrived.
    RawHttpReply cut = SendRawHttp(port, "POST /zorva/Probe/Echo HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                             "\r\nContent-Length: 50\r\n\r\n{\"a\":", 200);
    // Fifty bytes are announced and five sent. What did arrive must not be passed to the service
    // as if it were the whole body.
    EXPECT_EQ("", cut.bytes);
    // Covers every request above at once: none of them reached the probe.
    EXPECT_EQ(0u, probe.CallCount());
    ExpectEnvelope(Get("/zorva/Probe/Echo"), "{ \"status\": \"success\", \"data\": { } }");  // still serving
}

TEST_F(ServiceHost, RequestsOnBehalfOfWebPagesAreRefused)
{
    const std::string p = std::to_string(port);
    // A neighbouring port that is surely not the host's own; at 65535 it steps down, as there is
    // no port 65536.
    const std::string other = std::to_string(port == 65535 ? port - 1 : port + 1);
    struct Case {
        std::string request;
        int status;
    } cases[] = {
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + other + "\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: localhost.evil.example:" + p + "\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.0\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: null\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p +
             "\r\nOrigin: http://127.0.0.1.evil.example\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: cross-site\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: same-site\r\n\r\n", 403},
        {"POST /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p +
             "\r\nOrigin: https://evil.example\r\nContent-Length: 2\r\n\r\n{}", 403},
        // Local programs and pages served from the loopback address pass.
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: LocalHost:" + p + "\r\n\r\n", 200},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: [::1]:" + p + "\r\n\r\n", 200},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://localhost:3000\r\n\r\n", 403},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://localhost:" + p + "\r\n\r\n", 200},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: same-origin\r\n\r\n", 200},
        {"GET /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: none\r\n\r\n", 200},
    };
    // Counted from the table, so that the last check stays right when cases are added.
    size_t allowed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const RawHttpReply reply = SendRawHttp(port, c.request);
        EXPECT_EQ(c.status, reply.status);
        if (c.status == 200)
            ++allowed;
        else
            EXPECT_NE(std::string::npos, reply.body.find("Forbidden")) << reply.body;
    }
    // The status alone would not show whether a refused request had already been carried out; the
    // number of calls does.
    EXPECT_EQ(allowed, probe.CallCount());
}

// Request bodies may hold passwords: a malformed one is logged by its length
// only. Nesting beyond any real request is refused by the parser.
TEST_F(ServiceHost, MalformedOrDeepBodiesReachTheServiceAsEmptyDataAndAreLoggedByLength)
{
    // A hundred opening and a hundred closing brackets make the 200 bytes looked for in the log.
    // The other body nests 60 arrays within an object and must pass, so the parser's limit lies
    // between the two.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const std::string fine = "{\"a\": " + std::string(60, '[') + std::string(60, ']') + "}";
    // The closing brace is missing, which is all that makes this body malformed.
    const std::string secret = "{\"password\": \"hunter2\"";
    // Created before the requests are sent, so that it sees the lines they cause.
    test::LogCapture log;
    for (const std::string* body : {&deep, &secret}) {
        ExpectEnvelope(Send("POST", "/zorva/Probe/Echo", "Content-Length: " + std::to_string(body->size()) + "\r\n", *body),
                       "{ \"status\": \"success\", \"data\": { } }");
    }
    const RawHttpReply nested =
        Send("POST", "/zorva/Probe/Echo", "Content-Length: " + std::to_string(fine.size()) + "\r\n", fine);
    EXPECT_NE(std::string::npos, nested.body.find("\"a\": [ [ [")) << nested.body;
    EXPECT_EQ(1, log.Count("Malformed request body of 200 bytes"));
    EXPECT_EQ(1, log.Count("Malformed request body of " + std::to_string(secret.size()) + " bytes"));
    // The password must not turn up in the log in any line, not just in the one about the
    // malformed body.
    EXPECT_EQ(0, log.Count("hunter2"));
}

// The services have no login: a program of another user on this machine
// gets nothing, whatever headers it sends.
TEST_F(ServiceHost, RequestsFromAnotherUserAreRefused)
{
    // Only root can start a program under another user's id.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    if (test::RunCommand({"setpriv", "--version"}).exitCode != 0 || test::RunCommand({"curl", "--version"}).exitCode != 0)
        GTEST_SKIP() << "needs setpriv and curl";
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/zorva/Probe/Echo";
    // curl drops the body and prints nothing but the status, so the output can be compared as a
    // whole. The groups are cleared as well, so the client keeps none of root's.
    const test::CommandResult other = test::RunCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                        "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", url});
    EXPECT_EQ("403", other.output);
    // The same command without the change of user passes, which shows that the refusal came from
    // the user and not from anything curl sends.
    const test::CommandResult own = test::RunCommand({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", url});
    EXPECT_EQ("200", own.output);
    EXPECT_EQ(1u, probe.CallCount());
}

TEST_F(ServiceHost, NothingOutsideTheServicePathIsServed)
{
    // "/zorva" without its slash is not the service path, while "/zorva/" would get an envelope.
    // %7A%6F decodes to "zo", so the last path starts with the prefix in disguise and then climbs
    // out of it.
    for (const char* path : {"/", "/index.html", "/zorva", "/conf/ZMediaServer.conf", "/zorva/../db/zorva.db",
                             "/%7A%6Frva/../../etc/passwd"}) {
        SCOPED_TRACE(path);
        const RawHttpReply reply = Get(path);
        EXPECT_EQ(404, reply.status);
        EXPECT_NE(std::string::npos, reply.body.find("Not Found")) << reply.body;
    }
    EXPECT_EQ(0u, probe.CallCount());
}

TEST_F(ServiceHost, ConcurrentRequests)
{
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        // The number is captured by value, because the loop goes on changing its variable while
        // the thread runs.
        clients.emplace_back([&, i] {
            for (int j = 0; j < 10; ++j) {
                // Every request has its own number, thread 3 and round 7 giving 307, so a reply
                // that went to the wrong client fails the comparison of the whole body.
                const std::string n = std::to_string(i * 100 + j);
                const RawHttpReply reply = Get("/zorva/Probe/Echo?n=" + n);
                if (reply.body == "{ \"status\": \"success\", \"data\": { \"n\": \"" + n + "\" } }")
                    ++good;
            }
        });
    }
    // All threads are joined before the totals are read.
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(80, good.load());
    EXPECT_EQ(80u, probe.CallCount());
}

// Clients that send their bodies a byte at a time hold only a few of the
// web server's threads, so the server's own user is still answered while they
// trickle; a refused client is closed at once however much body it announces.
TEST_F(ServiceHost, TricklingBodiesDoNotStarveOtherClients)
{
    const std::string p = std::to_string(port);
    const std::string head = "POST /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                             "\r\nContent-Length: 100000\r\n";
    std::vector<std::unique_ptr<HeldConnection>> trickles;
    for (int i = 0; i < 64; ++i) {
        // The added line end completes the head, so each connection is already in its body. At a
        // byte every 100 ms, 100000 bytes would take about 10000 seconds: no trickle can finish
        // during the test.
        trickles.push_back(std::make_unique<HeldConnection>(port, head + "\r\n{"));
        ASSERT_TRUE(trickles.back()->Connected());
    }
    // The same announcement, but with a header that has it refused from the head alone.
    HeldConnection refused(port, head + "Sec-Fetch-Site: cross-site\r\n\r\n{");
    ASSERT_TRUE(refused.Connected());
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        while (!done.load()) {
            for (auto& trickle : trickles)
                trickle->Send(" ");
            // Bytes keep arriving for the refused client too, so its connection can only end
            // because the server closes it, not because the client fell silent.
            refused.Send(" ");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // Sent while all trickles are still going on. From here to the join results are only collected
    // and checked afterwards, since a test that returned early would destroy a running thread and
    // end the program.
    const RawHttpReply answered = Get("/zorva/Probe/Echo?n=1");
    // No trickle has yet been cut off by its time limit: the answer did not
    // wait for a thread that a trickle held.
    int cutOff = 0;
    int waiting = 0;
    for (auto& trickle : trickles) {
        const std::string received = trickle->Received();
        // Status 408 means that the server gave up waiting for the body; a connection without any
        // bytes is still being read or waiting its turn.
        if (received.find(" 408 ") != std::string::npos)
            ++cutOff;
        if (received.empty())
            ++waiting;
    }
    bool closed = false;
    const std::string refusal = ReceivedUntilClosed(refused, &closed);
    done = true;
    trickler.join();

    ExpectEnvelope(answered, "{ \"status\": \"success\", \"data\": { \"n\": \"1\" } }");
    EXPECT_EQ(0, cutOff);
    EXPECT_GT(waiting, 0);  // some are still being read
    EXPECT_TRUE(closed) << "a refused client that keeps sending is still connected";
    EXPECT_EQ(0u, refusal.find("HTTP/1.1 403")) << refusal;
    // Only the ordinary request reached the service; no unfinished body did.
    EXPECT_EQ(1u, probe.CallCount());
}

// A client may pause within its body for longer than the web server waits
// for the rest of a head: the body is still read whole within the body's own
// time limit. A head that pauses so is dropped unanswered.
TEST_F(ServiceHost, PausesWithinABodyAreWaitedForButNotWithinAHead)
{
    const std::string head = "POST /zorva/Probe/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: application/json\r\n";
    // {"n": is six bytes with its blank and "42"} is five, together the 11 announced. The first
    // case stops between these two parts; the second stops before the blank line, so the head
    // itself is incomplete.
    struct Case {
        const char* name;
        std::string first;
        std::string rest;
        bool answered;
    } cases[] = {
        {"by length", head + "Content-Length: 11\r\n\r\n{\"n\": ", "\"42\"}", true},
        {"head", head + "Content-Length: 11\r\n", "\r\n{\"n\": \"42\"}", false},
    };
    size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldConnection client(port, c.first);
        ASSERT_TRUE(client.Connected());
        // Taken from the server's own constant, so the pause stays longer than the wait for a head
        // when that value changes.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * HttpServer::kRequestTimeoutMs));
        client.Send(c.rest);
        bool closed = false;
        const std::string reply = ReceivedUntilClosed(client, &closed);
        EXPECT_TRUE(closed);
        if (c.answered) {
            ++calls;
            EXPECT_NE(std::string::npos, reply.find("{ \"status\": \"success\", \"data\": { \"n\": \"42\" } }"))
                << reply;
        } else {
            // The rest was sent all the same, so a server that had kept the connection would have
            // answered with success.
            EXPECT_EQ(std::string::npos, reply.find("success")) << reply;
        }
    }
    EXPECT_EQ(calls, probe.CallCount());
}

TEST(ServiceHostLifecycle, StartOrderStopOrderAndRefusals)
{
    ZService host;
    ProbeService probe;
    probe.host = &host;
    ASSERT_TRUE(host.AddService("Probe", &probe));
    // This refusal must leave the host as it was, since the next Init on the same object has to
    // work.
    EXPECT_FALSE(host.Init("0.0.0.0", 0));  // the services listen on loopback only
    EXPECT_FALSE(host.IsListening());

    ASSERT_TRUE(host.Init("127.0.0.1", 0));
    EXPECT_TRUE(probe.started);
    EXPECT_FALSE(probe.listeningWhenStarted);  // started before the first request can come
    // A second Init is refused while the host is up, and so is adding a service, because the
    // services are started once, within Init.
    EXPECT_FALSE(host.Init("127.0.0.1", 0));
    ProbeService late;
    EXPECT_FALSE(host.AddService("Late", &late));
    const int port = host.GetPort();

    // Another host cannot take the same port.
    ZService second;
    EXPECT_FALSE(second.Init("127.0.0.1", port));
    // Stop must also be possible after an Init that failed.
    second.Stop();

    const auto begin = std::chrono::steady_clock::now();
    host.Stop();
    // Stopping is expected to be quick when no request is under way, so no long timeout may be
    // waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    EXPECT_TRUE(probe.stopped);
    EXPECT_FALSE(probe.listeningWhenStopped);  // no request reaches a stopped service
    EXPECT_FALSE(host.IsInitialized());
    EXPECT_FALSE(SendRawHttp(port, MakeGetRequest(port, "/zorva/Probe/Echo")).connected);
    // The browser service is the host's own and leaves the table with Stop.
    EXPECT_EQ(nullptr, host.FindService("browser"));

    // A stopped host can be brought up again.
    ASSERT_TRUE(host.Init("127.0.0.1", 0));
    const RawHttpReply reply = SendRawHttp(host.GetPort(), MakeGetRequest(host.GetPort(), "/zorva/browser/browseservices"));
    // The full list again: the probe stayed in the table through the stop, and Init brought the
    // browser service back.
    EXPECT_EQ(kServices, reply.body);
}

TEST(RequestGuard, Rules)
{
    struct HostCase {
        const char* host;
        int port;
        bool allowed;
    } hosts[] = {
        {"127.0.0.1:8898", 8898, true},   {"localhost:8898", 8898, true}, {"LOCALHOST:8898", 8898, true},
        {"[::1]:8898", 8898, true},       {" 127.0.0.1:8898 ", 8898, true}, {"localhost", 80, true},
        {"localhost", 8898, false},       {"127.0.0.1:8899", 8898, false}, {"127.0.0.1:", 8898, false},
        {"127.0.0.1:8898x", 8898, false}, {"127.0.0.2:8898", 8898, false}, {"[::1]8898", 8898, false},
        {"::1:8898", 8898, false},        {"localhost.:8898", 8898, false}, {"", 8898, false},
        {nullptr, 8898, false},           {"127.0.0.1:008898", 8898, false},
    };
    // A null pointer must not be streamed as text, so the message replaces it.
    for (const HostCase& c : hosts)
        EXPECT_EQ(c.allowed, RequestGuard::IsLoopbackHost(c.host, c.port)) << (c.host ? c.host : "(null)");

    struct OriginCase {
        const char* origin;
        int port;
        bool loopback;
    } origins[] = {
        {"http://127.0.0.1:8898", 8898, true}, {"HTTPS://[::1]:8898", 8898, true}, {"https://localhost", 443, true},
        {"http://localhost", 80, true},
        // A page of another local web server.
        {"http://localhost:3000", 8898, false}, {"https://localhost", 8898, false}, {"http://127.0.0.1", 8898, false},
        {"null", 8898, false}, {"", 8898, false}, {"file://", 8898, false}, {"http://evil.example:8898", 8898, false},
        {"http://localhost.evil.example", 80, false}, {"http://127.0.0.1@evil.example", 80, false},
        {"http://127.0.0.1:8898/path", 8898, false}, {"ftp://127.0.0.1", 8898, false},
    };
    for (const OriginCase& c : origins)
        EXPECT_EQ(c.loopback, RequestGuard::IsLoopbackOrigin(c.origin, c.port)) << c.origin << " " << c.port;

    // A name begins with a letter, $ or an underscore; digits and dots may follow. Brackets,
    // blanks and bytes beyond ASCII are refused, as the name is written into the reply as script.
    struct NameCase {
        std::string name;
        bool valid;
    } names[] = {
        {"cb", true}, {"$", true}, {"_a.b$9", true}, {std::string(64, 'x'), true},
        {"", false}, {"9cb", false}, {".cb", false}, {"cb()", false}, {"a b", false}, {"a-b", false},
        {"a[0]", false}, {std::string(65, 'x'), false}, {"caf\xc3\xa9", false},
    };
    for (const NameCase& c : names)
        EXPECT_EQ(c.valid, RequestGuard::IsValidCallbackName(c.name)) << c.name;
}

TEST(LogText, ControlCharactersAreEscapedAndLongTextCut)
{
    EXPECT_EQ("plain /path?x=1", LogText(std::string("plain /path?x=1")));
    // With the line feed escaped, text from a request cannot begin a line of its own in the log.
    // The backslash is doubled, so a \n that was typed as two characters can be told from an
    // escaped line feed.
    EXPECT_EQ("a\\nfake line\\r\\t\\x1b[31m\\x7f\\\\", LogText(std::string("a\nfake line\r\t\x1b[31m\x7f\\")));
    // The limit counts the characters kept and not the mark: with 3 the result is seven characters
    // long.
    EXPECT_EQ("abc ...", LogText(std::string("abcdef"), 3));
    EXPECT_EQ("(null)", LogText(static_cast<const char*>(nullptr)));
}
