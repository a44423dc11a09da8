// The front-end's connection to the media server: requests as a stand-in
// server receives them, time limits against a server that never answers, the
// endpoint read from the server's configuration, the real server, and the
// service request helper with its attempts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "services/api/ServerEndpoint.h"
#include "support/LogCapture.h"
#include "support/MediaServerProcess.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Turns literal JSON text into the JsonObject that ServiceRequest takes, so the tables and tests
// can write request data as plain strings.
JsonObject Object(const std::string& text) { return JsonObject::FromValue(JsonValue::Parse(text)); }

// ------------------------------------------------------------------ requests

struct RequestCase {
    // Becomes the last part of the generated test name, so it has to be unique within the table
    // and hold only letters, digits and underscores.
    const char* name;
    const char* method;
    const char* service;
    const char* command;
    const char* data;  // JSON text
    // What CallService must return: 0 for a request that was answered, -1 for one refused before
    // anything is sent.
    int result;
    // What the stand-in received; path null: no request at all.
    const char* path;
    // Null together with path in the refused rows. The test leaves before comparing them, because
    // comparing a std::string with a null pointer is undefined.
    const char* query;
    const char* body;
};

class RequestTest : public ::testing::TestWithParam<RequestCase> {
protected:
    void SetUp() override {
        // Handlers match by path prefix, so this one answers every service and command in the
        // table. The 7 is there for the test to find again in the parsed response.
        server.Handle("/zorva/", [](test::StandInExchange& exchange) {
            exchange.Send(200, "{\"status\": \"success\", \"data\": 7}", {}, "application/json");
        });
    }
    test::TempAppData home;
    test::StandInServer server;
};

TEST_P(RequestTest, ReachesTheServerAsBuilt) {
    const RequestCase& c = GetParam();
    // Without the trailing "/", which the API adds.
    ZServiceRemoteApi api(server.Url("/zorva"));
    EXPECT_EQ(api.GetBaseUrl(), server.Url("/zorva/"));
    const ServiceRequest request(c.service, c.command, Object(c.data), c.method);
    ServiceResponse response;
    EXPECT_EQ(api.CallService(request, response), c.result);
    // A refused request must not touch the network at all, so the total over all paths is checked.
    // Returning here also keeps the null path, query and body from being used below.
    if (c.path == nullptr) {
        EXPECT_EQ(server.TotalRequests(), 0);
        return;
    }
    const auto received = server.Requests(c.path);
    // Fatal on purpose, since the next lines index the first element. Exactly one also shows that
    // CallService itself does not repeat a request; the attempts belong to SendServiceRequest.
    ASSERT_EQ(received.size(), 1u) << c.path;
    EXPECT_EQ(received[0].method, c.method);
    EXPECT_EQ(received[0].query, c.query);
    EXPECT_EQ(received[0].body, c.body);
    // Starts at 0 so that the 7 can only have come from the server's reply.
    int data = 0;
    EXPECT_TRUE(response.body.GetInt("data", data));
    EXPECT_EQ(data, 7);
}

// The method decides where the data goes. GET makes it a query with sorted keys and
// percent-escaped values: q "a b&c" and limit 5 become limit=5&q=a%20b%26c. POST sends it as
// compact JSON, with "{}" for an empty object, and DELETE drops it, so force=1 shows up in neither
// query nor body. Methods are compared with case, which is why "get" is refused with -1, just like
// an empty service or command.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestTest,
    ::testing::Values(
        RequestCase{"GetWithData", "GET", "Media", "browse/12", "{\"limit\": -1}", 0, "/zorva/Media/browse/12",
                    "limit=-1", ""},
        RequestCase{"GetKeysSortedAndEscaped", "GET", "Media", "search", "{\"q\": \"a b&c\", \"limit\": 5}", 0,
                    "/zorva/Media/search", "limit=5&q=a%20b%26c", ""},
        RequestCase{"GetWithoutData", "GET", "Status", "GetStatus", "{}", 0, "/zorva/Status/GetStatus", "", ""},
        RequestCase{"PostCarriesJson", "POST", "Controller", "AddWatchFolder", "{\"path\": \"/m\"}", 0,
                    "/zorva/Controller/AddWatchFolder", "", "{\"path\":\"/m\"}"},
        RequestCase{"PostEmptyObject", "POST", "Controller", "PauseBackgroundTasks", "{}", 0,
                    "/zorva/Controller/PauseBackgroundTasks", "", "{}"},
        RequestCase{"DeleteHasNoQuery", "DELETE", "Media", "12", "{\"force\": 1}", 0, "/zorva/Media/12", "", ""},
        RequestCase{"LowerCaseMethod", "get", "Media", "12", "{}", -1, nullptr, nullptr, nullptr},
        RequestCase{"EmptyService", "GET", "", "12", "{}", -1, nullptr, nullptr, nullptr},
        RequestCase{"EmptyCommand", "GET", "Media", "", "{}", -1, nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// Has no default handler, unlike RequestTest: each test sets up the replies it needs and builds
// its own API object, so limits and addresses changed in one test do not carry over.
class ConnectionTest : public ::testing::Test {
protected:
    test::TempAppData home;
    test::StandInServer server;
};

// A reply that is no JSON still counts as an answered request: the result is 0 and the code 200,
// and only the log tells of the problem. Callers therefore can't take 0 to mean that the body was
// filled.
TEST_F(ConnectionTest, NonJsonReplyLeavesTheBodyAndWarns) {
    server.ServeStatus("/zorva/Media/1", 200, "<html>not json</html>");
    ZServiceRemoteApi api(server.Url("/zorva/"));
    ServiceResponse response;
    // Put in before the call to show that a failed parse neither clears nor replaces the caller's
    // body.
    response.body.SetString("mine", "kept");
    test::LogCapture log;
    EXPECT_EQ(api.CallService(ServiceRequest("Media", "1", JsonValue()), response), 0);
    EXPECT_EQ(response.code, 200);
    std::string kept;
    EXPECT_TRUE(response.body.GetString("mine", kept));
    EXPECT_TRUE(log.Contains("Expecting JSON response data!"));
}

// GET data travels in the URL, here as token=secret, so an error line that printed the full URL
// would write the value to the log. The address may be logged, the query may not.
TEST_F(ConnectionTest, FailedGetPassesTheClientCodeAndKeepsTheQueryOutOfTheLog) {
    server.ServeStatus("/zorva/Meta/search", 500, "{}");
    ZServiceRemoteApi api(server.Url("/zorva/"));
    ServiceResponse response;
    test::LogCapture log;
    EXPECT_EQ(api.CallService(ServiceRequest("Meta", "search", Object("{\"token\": \"secret\"}")), response),
              HttpClient::kBadStatus);
    EXPECT_TRUE(log.Contains("Error to request zservice at"));
    EXPECT_FALSE(log.Contains("secret"));
}

// Plain http is taken only for loopback hosts, https for other hosts too. A refused address leaves
// the former one in force, which is why GetBaseUrl is read again after each refusal.
TEST_F(ConnectionTest, OnlyLoopbackHttpOrHttpsBaseUrlsAreTaken) {
    ZServiceRemoteApi api(server.Url("/zorva/"));
    test::LogCapture log;
    EXPECT_FALSE(api.SetBaseUrl("http://192.0.2.7:8898/zorva/"));
    EXPECT_TRUE(log.Contains("Refused base URL"));
    EXPECT_EQ(api.GetBaseUrl(), server.Url("/zorva/"));
    // SetHost builds a plain http URL from the bare name, so a host that is not loopback is
    // refused here although the https form of such a host passes below.
    EXPECT_FALSE(api.SetHost("example.com"));
    EXPECT_EQ(api.GetBaseUrl(), server.Url("/zorva/"));
    EXPECT_TRUE(api.SetBaseUrl("https://media.example.com/zorva"));
    EXPECT_EQ(api.GetBaseUrl(), "https://media.example.com/zorva/");
    EXPECT_TRUE(api.SetBaseUrl("http://[::1]:9/zorva/"));
    // SetHost does not keep the port of the former URL: after port 9 the address is back on 8898,
    // the port used when nothing is configured.
    EXPECT_TRUE(api.SetHost("localhost"));
    EXPECT_EQ(api.GetBaseUrl(), "http://localhost:8898/zorva/");
}

// The answer is -999, a value apart from the -1 that CallService gives for a request it refuses to
// send.
TEST_F(ConnectionTest, NotImplementedAnswersNotAvailable) {
    ZServiceRemoteApi api(server.Url("/zorva/"));
    ServiceResponse response;
    EXPECT_EQ(api.NotImplemented(ServiceRequest(), response), -999);
}

// A listener whose connections the kernel accepts but nobody ever answers.
class SilentListener {
public:
    // The address is zeroed, so port 0 asks the kernel for any free port and getsockname reads
    // back which one it gave. If a step fails, port stays 0, and the test checks for that before
    // using it. accept is never called: the kernel completes the handshake for up to the backlog
    // of waiting connections, so a client connects without trouble and then waits for a reply that
    // never comes.
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 16) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~SilentListener() { ::close(fd); }
    int fd = -1;
    int port = 0;
};

TEST_F(ConnectionTest, AServerThatNeverAnswersEndsAtTheTimeLimits) {
    SilentListener silent;
    ASSERT_GT(silent.port, 0);
    // Written before the API object is built. That object gets no URL, so the configuration is its
    // only way to the silent port.
    ASSERT_TRUE(test::WriteFile(ServerEndpoint::ConfigPath(),
                                "{\"ZService\": {\"ServerPort\": " + std::to_string(silent.port) + "}}"));
    ZServiceRemoteApi api;
    Clock::time_point start = Clock::now();
    // The bound of 1000 ms is twice the limit passed in, which leaves room for a busy machine and
    // still catches a wait that ignores the limit.
    EXPECT_FALSE(api.Connect(500));
    EXPECT_LT(Clock::now() - start, milliseconds(1000));

    // The connection itself succeeds at once, so the 300 ms limit has to end the request. Taking
    // between 250 and 1500 ms proves that it was this limit and not the 2000 ms one.
    api.SetTimeLimits(2000, 300);
    ServiceResponse response;
    start = Clock::now();
    EXPECT_EQ(api.CallService(ServiceRequest("Status", "GetStatus", JsonValue()), response),
              HttpClient::kRequestFailed);
    const auto took = Clock::now() - start;
    // Guards against a pass for the wrong reason: a refused connection would also give
    // kRequestFailed, but at once. The 50 ms below the limit allow for timer rounding.
    EXPECT_GE(took, milliseconds(250));
    EXPECT_LT(took, milliseconds(1500));
}

// Threads that share the API send side by side, each on a transfer of its
// own, also while the address is set anew.
TEST_F(ConnectionTest, SeveralThreadsRequestWhileTheHostChanges) {
    // Counted inside the handler, before the answer goes out: the stand-in's own
    // count ends only after the client has its reply.
    std::atomic<int> inHandler{0};
    std::atomic<int> mostAtOnce{0};
    // Runs on several server threads at once, hence the atomics. It keeps the highest number of
    // requests seen inside it at the same time.
    server.Handle("/zorva/", [&](test::StandInExchange& exchange) {
        const int now = ++inHandler;
        int most = mostAtOnce.load();
        // Raises the maximum without a lock. When the exchange fails, most is reloaded with the
        // current value, so the loop ends once this thread has stored its number or another has
        // stored one at least as high. With now 2 and most 1 it stores 2; with now 1 and most 2 it
        // stores nothing.
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
        // Holds the request long enough for the other caller's to overlap with it.
        std::this_thread::sleep_for(milliseconds(20));
        // Has to come before Send. Once a client has its reply it may start the next request, and
        // with this one still counted two callers could show up as three.
        --inHandler;
        exchange.Send(200, "{\"status\": \"success\"}");
    });
    ZServiceRemoteApi api(server.Url("/zorva/"));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto caller = [&] {
        for (int i = 0; i < 10; ++i) {
            ServiceResponse response;
            // Failures are only counted here and checked on the main thread after the joins.
            if (api.CallService(ServiceRequest("Status", "GetStatus", JsonValue()), response) != 0) ++failures;
        }
    };
    std::thread hostChanger([&] {
        while (!done.load()) {
            // The same server by name and by address, set while requests run.
            api.SetBaseUrl(server.Url("/zorva/"));
            api.SetBaseUrl("http://localhost:" + std::to_string(server.Port()) + "/zorva/");
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    std::thread first(caller);
    std::thread second(caller);
    // The callers are joined first so that the address keeps changing for as long as requests run.
    // Only then is done set, without which the join of hostChanger would never return.
    first.join();
    second.join();
    done = true;
    hostChanger.join();
    EXPECT_EQ(failures.load(), 0);
    // Two callers with ten requests each, none lost and none sent twice.
    EXPECT_EQ(server.TotalRequests(), 20);
    // Overlap depends on scheduling, so one at a time is accepted as well. More than two is
    // impossible with two callers that each wait for their reply.
    EXPECT_GE(mostAtOnce.load(), 1);
    EXPECT_LE(mostAtOnce.load(), 2);
}

// ------------------------------------------------------------------ endpoint

struct EndpointCase {
    const char* name;
    const char* config;  // null: no file
    int port;
    // Whether a line tagged [ServerEndpoint] is expected. A missing file or setting is an ordinary
    // state and stays silent; a setting or file that can't be used is reported.
    bool warns;
};

class EndpointTest : public ::testing::TestWithParam<EndpointCase> {
protected:
    test::TempAppData home;
};

// The port and the base URL have to agree, and the log is captured across both calls, so a warning
// from either one counts.
TEST_P(EndpointTest, PortComesFromTheServersConfiguration) {
    const EndpointCase& c = GetParam();
    if (c.config != nullptr) ASSERT_TRUE(test::WriteFile(ServerEndpoint::ConfigPath(), c.config));
    test::LogCapture log;
    EXPECT_EQ(ServerEndpoint::Port(), c.port);
    EXPECT_EQ(ServerEndpoint::BaseUrl(), "http://127.0.0.1:" + std::to_string(c.port) + "/zorva/");
    EXPECT_EQ(log.Contains("[ServerEndpoint]"), c.warns);
}

// Every unusable value falls back to 8898 as a whole and is never repaired: 9000.5 is not cut to
// 9000, and 70000, beyond the highest port 65535, is not wrapped or clamped. Text, zero and a file
// that ends in the middle are treated the same way.
INSTANTIATE_TEST_SUITE_P(
    Table, EndpointTest,
    ::testing::Values(EndpointCase{"NoFile", nullptr, 8898, false},
                      EndpointCase{"Configured", "{\"ZService\": {\"ServerPort\": 18931}}", 18931, false},
                      EndpointCase{"NoSetting", "{\"LogLevel\": \"LOG\"}", 8898, false},
                      EndpointCase{"Text", "{\"ZService\": {\"ServerPort\": \"abc\"}}", 8898, true},
                      EndpointCase{"Zero", "{\"ZService\": {\"ServerPort\": 0}}", 8898, true},
                      EndpointCase{"TooLarge", "{\"ZService\": {\"ServerPort\": 70000}}", 8898, true},
                      EndpointCase{"Fraction", "{\"ZService\": {\"ServerPort\": 9000.5}}", 8898, true},
                      EndpointCase{"DoesNotParse", "{\"ZService\": {\"ServerPort\": ", 8898, true}),
    [](const ::testing::TestParamInfo<EndpointCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ real server

TEST(RealServerTest, ManagerReachesTheServerOfThisDataHome) {
    test::MediaServerHome home("LOG");
    ASSERT_TRUE(home.Ready());
    auto server = home.Start("server");
    // The server has to be answering before the manager is used, or Connect with its 500 ms could
    // fail merely because the process is still starting.
    ASSERT_TRUE(home.WaitUntilServing(*server));

    ZServiceApiManager& manager = ZServiceApiManager::Instance();
    ASSERT_TRUE(manager.Init());
    std::shared_ptr<ZServiceApi> api = manager.GetApi();
    ASSERT_TRUE(api);
    EXPECT_TRUE(api->Connect(500));
    std::vector<std::string> services;
    // A lower bound, so that further services do not break the test; the four that must be there
    // are looked up by name below.
    EXPECT_GE(api->ListServices(services), 4);
    for (const char* name : {"browser", "controller", "media", "status"}) {
        EXPECT_NE(std::find(services.begin(), services.end(), name), services.end()) << name;
    }
    JsonValue folders;
    EXPECT_TRUE(SendControllerRequest(kGetWatchFolderList, nullptr, &folders));
    EXPECT_TRUE(folders.IsArray());

    // The manager is one instance for the whole process, so it has to be shut down before other
    // tests use it. Afterwards it hands out an empty pointer and the helper returns false without
    // an API to send through. The local api still holds its own reference.
    manager.Shutdown();
    EXPECT_FALSE(manager.GetApi());
    EXPECT_FALSE(SendControllerRequest(kGetWatchFolderList, nullptr, nullptr));
}

// ------------------------------------------------------------------ request helper

class SendRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZServiceApiManager::Instance().Init();
        auto api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
        ASSERT_TRUE(api);
        ASSERT_TRUE(api->SetBaseUrl(server.Url("/zorva/")));
    }
    void TearDown() override { ZServiceApiManager::Instance().Shutdown(); }

    test::TempAppData home;
    test::StandInServer server;
};

// The HTTP status is 200 both times, so it is the "error" status inside the body that makes a
// request fail. A GET is then repeated up to three attempts in all, while a POST, which changes
// something on the server, goes out once.
TEST_F(SendRequestTest, GetIsTriedThreeTimesAndChangesOnce) {
    server.ServeStatus("/zorva/Media/browse", 200, "{\"status\": \"error\", \"error\": \"busy\"}");
    server.ServeStatus("/zorva/Media/5/rating", 200, "{\"status\": \"error\", \"error\": \"busy\"}");
    test::LogCapture log;
    EXPECT_FALSE(SendServiceRequest("Media", "GET", "browse", nullptr, nullptr));
    EXPECT_EQ(server.RequestCount("/zorva/Media/browse"), 3);
    EXPECT_EQ(log.Count("Request 'browse'[GET] did not succeed."), 3);
    // With the server's own reason.
    EXPECT_EQ(log.Count("Request 'browse'[GET] did not succeed. (busy)"), 3);
    JsonObject rating;
    rating.SetInt("rating", 4);
    EXPECT_FALSE(SendMediaUpdateRequest(kUpdateRating, 5, rating));
    const auto posts = server.Requests("/zorva/Media/5/rating");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].body, "{\"rating\":4}");
}

// Only a reply that reports an error is worth another attempt. One with no status at all ends the
// GET after its first request.
TEST_F(SendRequestTest, AnswerWithoutStatusEndsAtOnce) {
    server.ServeStatus("/zorva/Media/7", 200, "{\"data\": {}}");
    test::LogCapture log;
    EXPECT_FALSE(SendServiceRequest("Media", "GET", "7", nullptr, nullptr));
    EXPECT_EQ(server.RequestCount("/zorva/Media/7"), 1);
    EXPECT_TRUE(log.Contains("Request returned invalid response!"));
}

// The caller gets the content of "data" alone, without the status around it, so title is found at
// the top level.
TEST_F(SendRequestTest, SuccessHandsOverTheData) {
    server.ServeStatus("/zorva/Media/7", 200, "{\"status\": \"success\", \"data\": {\"title\": \"Song\"}}");
    JsonValue data;
    EXPECT_TRUE(SendServiceRequest("Media", "GET", "7", nullptr, &data));
    std::string title;
    EXPECT_TRUE(JsonObject::FromValue(data).GetString("title", title));
    EXPECT_EQ(title, "Song");
}

TEST_F(SendRequestTest, ShortcutsSendTheirCommands) {
    server.Handle("/zorva/", [](test::StandInExchange& exchange) {
        exchange.Send(200, "{\"status\": \"success\", \"data\": []}");
    });
    EXPECT_TRUE(PauseBackgroundTasks(true));
    EXPECT_TRUE(PauseBackgroundTasks(false));
    EXPECT_TRUE(UpdatePlayDate(9));
    EXPECT_TRUE(SendDeleteMediaObjectRequest(9));
    EXPECT_EQ(server.RequestCount("/zorva/Controller/PauseBackgroundTasks", "POST"), 1);
    EXPECT_EQ(server.RequestCount("/zorva/Controller/ResumeBackgroundTasks", "POST"), 1);
    const auto played = server.Requests("/zorva/Media/9/play_date");
    ASSERT_EQ(played.size(), 1u);
    // Matches only up to the opening quote: the value has to be a JSON string, but its content is
    // left open.
    EXPECT_NE(played[0].body.find("\"data\":\""), std::string::npos);
    EXPECT_EQ(server.RequestCount("/zorva/Media/9", "DELETE"), 1);

    // Ids that are no positive number never reach a command path.
    EXPECT_FALSE(SendDeleteMediaObjectRequest(0));
    EXPECT_FALSE(SendMediaUpdateRequest(kUpdateRating, -4, JsonObject()));
    // 7 is no known update and 3, below, no known controller command; both are refused although
    // the id 9 is valid.
    EXPECT_FALSE(SendMediaUpdateRequest(7, 9, JsonObject()));
    EXPECT_FALSE(SendControllerRequest(3, nullptr, nullptr));
    // Still the four from above: pause, resume, play date and delete. None of the refused calls
    // added one.
    EXPECT_EQ(server.TotalRequests(), 4);
}

TEST_F(SendRequestTest, AbortEndsTheRunningTransferUntilResumed) {
    server.Handle("/zorva/Status/", [](test::StandInExchange& exchange) {
        exchange.Stall(std::chrono::seconds(20));
        exchange.Send(200, "{\"status\": \"success\"}");
    });
    auto api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
    // Starts at 1, which is neither success nor the expected failure.
    std::atomic<int> result{1};
    std::thread caller([&] {
        ServiceResponse response;
        result = api->CallService(ServiceRequest("Status", "GetStatus", JsonValue()), response);
    });
    // Abort acts on a running transfer, so the test waits until the server really holds the
    // request. Aborting earlier could miss it.
    ASSERT_TRUE(server.WaitFor([&] { return server.InFlight() == 1; }));
    const Clock::time_point start = Clock::now();
    api->Abort();
    caller.join();
    // Far below the 20 seconds of the stall, so only the abort can have ended the call.
    EXPECT_LT(Clock::now() - start, milliseconds(3000));
    EXPECT_EQ(result.load(), HttpClient::kRequestFailed);
    server.ReleaseStalled();
    // Undoes the abort; the request at the end shows that the same API object can send again. The
    // handler is replaced first because the old one would stall that request too.
    api->Resume();
    server.Handle("/zorva/Status/", [](test::StandInExchange& exchange) {
        exchange.Send(200, "{\"status\": \"success\"}");
    });
    EXPECT_TRUE(SendServiceRequest("Status", "GET", "GetStatus", nullptr, nullptr));
}

// A server that holds every request (as a busy one takes seconds): the posted
// pause and resume return at once, run in order on the request worker, and a
// shutdown cuts the one still running short and drops the queued ones.
TEST_F(SendRequestTest, PostedRequestsNeverWaitForASlowServer) {
    server.Handle("/zorva/", [](test::StandInExchange& exchange) {
        exchange.Stall(std::chrono::seconds(60));
        exchange.Send(200, "{\"status\": \"success\", \"data\": []}");
    });
    // Each returns while the server still holds the first request.
    EXPECT_TRUE(PostPauseBackgroundTasks(true));
    // With the first request held by the server, the worker is busy and everything posted from
    // here on has to queue.
    ASSERT_TRUE(server.WaitFor([&] { return server.InFlight() == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(PostUpdatePlayDate(9));
    EXPECT_TRUE(PostPauseBackgroundTasks(false));
    // The id is checked when posting, so the caller learns of it at once and nothing is queued.
    EXPECT_FALSE(PostUpdatePlayDate(0));
    // The play date and the resume are accepted but not sent: the worker handles one request at a
    // time.
    EXPECT_EQ(server.TotalRequests(), 1);
    EXPECT_EQ(server.RequestCount("/zorva/Controller/PauseBackgroundTasks", "POST"), 1);
    EXPECT_FALSE(ZServiceApiManager::Instance().PostedRequestsDone());

    // Released, the rest follow in the order posted.
    server.Handle("/zorva/", [](test::StandInExchange& exchange) {
        exchange.Send(200, "{\"status\": \"success\", \"data\": []}");
    });
    server.ReleaseStalled();
    ASSERT_TRUE(test::WaitUntil([] { return ZServiceApiManager::Instance().PostedRequestsDone(); },
                                std::chrono::seconds(60)));
    // Pause, play date and resume; the refused id 0 left no trace.
    ASSERT_EQ(server.TotalRequests(), 3);
    EXPECT_EQ(server.RequestCount("/zorva/Media/9/play_date", "POST"), 1);
    EXPECT_EQ(server.RequestCount("/zorva/Controller/ResumeBackgroundTasks", "POST"), 1);

    // A shutdown while the server holds a request does not wait for it.
    server.Handle("/zorva/", [](test::StandInExchange& exchange) {
        exchange.Stall(std::chrono::seconds(60));
        exchange.Send(200, "{\"status\": \"success\", \"data\": []}");
    });
    EXPECT_TRUE(PostPauseBackgroundTasks(true));
    EXPECT_TRUE(PostPauseBackgroundTasks(false));
    // The count is 2 because the pause from the first part is included. Together with one request
    // in flight it shows that the new pause is being held and the resume is still queued, which is
    // the state the shutdown has to meet.
    ASSERT_TRUE(server.WaitFor([&] {
        return server.RequestCount("/zorva/Controller/PauseBackgroundTasks", "POST") == 2 && server.InFlight() == 1;
    }, std::chrono::seconds(60)));
    test::LogCapture log;
    ZServiceApiManager::Instance().Shutdown();
    // Counts the queued resume only; the pause already under way is cut short and not reported as
    // dropped.
    EXPECT_TRUE(log.Contains("Dropped 1 server request(s) at shutdown"));
    EXPECT_FALSE(PostPauseBackgroundTasks(false));
    server.ReleaseStalled();
    // Still the one resume from the first part, so the dropped one never reached the server, not
    // even after the release.
    EXPECT_EQ(server.RequestCount("/zorva/Controller/ResumeBackgroundTasks", "POST"), 1);
}

}  // namespace
}  // namespace ZORVA
