// The online API client against a stand-in online service on loopback: reply
// handling, the reply cache, the address rule, the limits of every call and
// abort, and logs that never show a query string.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "JsonValue.h"
#include "Logger.h"
#include "services/api/ServiceResponse.h"
#include "services/OnlineApiHelper.h"
#include "services/ServiceDelegate.h"
#include "support/LogCapture.h"
#include "support/StandInOnlineApi.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;
using Clock = std::chrono::steady_clock;
using Failure = StandInOnlineApi::Failure;

namespace {

constexpr const char* kToken = "42|s3cr3t-t0ken";
constexpr const char* kSuccess = R"({"status":"success","data":{"id":7,"title":"Alien"}})";

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Member(const ServiceResponse& response, const std::string& key)
{
    JsonValue value;
    return response.body.GetValue(key, value) ? value.AsString() : "<none>";
}

// ---------------------------------------------------------------- DataHandler

struct DataCase {
    const char* name;
    const char* reply;
    int result;
    const char* status;  // "<none>": the response was left as it was
    const char* error;
    const char* data;
};

class OnlineDataHandler : public ::testing::TestWithParam<DataCase> {};

TEST_P(OnlineDataHandler, GivesItsResultAndEnvelope)
{
    const DataCase& c = GetParam();
    LogCapture quiet;
    ServiceResponse response;
    const std::string reply = c.reply;
    EXPECT_EQ(c.result, OnlineApiHelper::DataHandler(&reply, &response));
    EXPECT_EQ(c.status, Member(response, "status"));
    EXPECT_EQ(c.error, Member(response, "error"));
    EXPECT_EQ(c.data, Member(response, "data"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OnlineDataHandler,
    ::testing::Values(
        DataCase{"False", "false", 0, "error", "online api return false", "<none>"},
        DataCase{"LeadingBlanksAndTabs", " \t\t {\"status\":\"success\",\"data\":\"x\"}", 0, "success", "<none>",
                 "x"},
        DataCase{"Array", "[{\"status\":\"success\"}]", -201, "error", "Invalid data received!",
                 "[{\"status\":\"success\"}]"},
        DataCase{"Empty", "", -201, "<none>", "<none>", "<none>"},
        DataCase{"OnlyBlanks", " \t ", -201, "<none>", "<none>", "<none>"},
        DataCase{"NotJson", "<html>busy</html>", -201, "<none>", "<none>", "<none>"},
        DataCase{"BrokenObject", "{\"status\":", -201, "error", "Invalid data received!", "{\"status\":"},
        DataCase{"FalseWithBlank", " false", -201, "<none>", "<none>", "<none>"},
        DataCase{"Object", "{\"status\":\"error\",\"error\":\"Not login!\"}", 0, "error", "Not login!", "<none>"}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return info.param.name; });

TEST(OnlineDataHandlerArguments, MissingTextOrResponseIsInvalid)
{
    ServiceResponse response;
    const std::string text = kSuccess;
    EXPECT_EQ(-201, OnlineApiHelper::DataHandler(nullptr, &response));
    EXPECT_EQ(-201, OnlineApiHelper::DataHandler(&text, nullptr));
}

// A malformed reply may echo the token of the call (or a Facebook token): the
// log shows its length and a masked beginning, never the token.
TEST(OnlineDataHandlerArguments, MalformedRepliesLeaveNoTokenInTheLog)
{
    const std::string replies[] = {
        std::string("{\"token\": \"") + kToken + "\", \"status\":",
        std::string("[\"") + kToken + "\"]",
        "{\"access_token\": \"EAABwzLixnjYBAOZCZCsecretFacebookToken0123\"",
        std::string("{ 42|SECRETTOKEN"),
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        LogCapture log;
        ServiceResponse online;
        EXPECT_EQ(-201, OnlineApiHelper::DataHandler(&reply, &online));
        ServiceResponse graph;
        EXPECT_EQ(-201, ServiceDelegate::DataHandler(&reply, &graph));
        EXPECT_FALSE(JsonValue::Parse(reply).IsObject());
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(log.Contains(std::to_string(reply.size()) + " bytes: ")) << ::testing::PrintToString(lines);
        for (const char* secret : {"s3cr3t", "SECRETTOKEN", "secretFacebook", "EAAB"})
            EXPECT_FALSE(log.Contains(secret)) << secret << " in " << ::testing::PrintToString(lines);
    }
}

// ---------------------------------------------------------------- address rule

struct AddressCase {
    const char* url;
    bool allowed;
};

class OnlineAddressRule : public ::testing::TestWithParam<AddressCase> {};

TEST_P(OnlineAddressRule, HttpsOrLoopbackHttpOnly)
{
    EXPECT_EQ(GetParam().allowed, OnlineApiHelper::IsAllowedUrl(GetParam().url)) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OnlineAddressRule,
    ::testing::Values(AddressCase{"https://api.zorva.invalid/api/getToken", true},
                      AddressCase{"HTTPS://192.0.2.1/api/", true},
                      AddressCase{"http://127.0.0.1:8080/api/x?token=1", true},
                      AddressCase{"http://127.200.3.4/api/", true},
                      AddressCase{"http://LocalHost:81/api/", true},
                      AddressCase{"http://[::1]:81/api/", true},
                      AddressCase{"http://192.0.2.1/api/", false},
                      AddressCase{"http://api.zorva.invalid/api/", false},
                      AddressCase{"http://127.0.0.1.example.org/api/", false},
                      AddressCase{"http://localhost.example.org/api/", false},
                      AddressCase{"http://127.0.0.1@192.0.2.1/api/", false},
                      AddressCase{"http://[::ffff:c000:201]/api/", false},
                      AddressCase{"ftp://127.0.0.1/api/", false},
                      AddressCase{"file:///etc/passwd", false},
                      AddressCase{"127.0.0.1/api/", false},
                      AddressCase{"", false}));

// ---------------------------------------------------------------- against the stand-in

class OnlineApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api_.IsRunning());
        Logger::Instance().level = LogLevelTrace;
        ASSERT_TRUE(config_.Init());
        OnlineApiHelper::SetBaseUrl(api_.BaseUrl());
        OnlineApiHelper::ClearCache();
        OnlineApiHelper::ResumeAll();
    }

    void TearDown() override
    {
        OnlineApiHelper::ResumeAll();
        api_.ReleaseStalled();
        // No line of any case shows a query string, and so no token.
        for (const std::string& line : log_.Lines()) {
            EXPECT_EQ(std::string::npos, line.find("s3cr3t")) << line;
            EXPECT_EQ(std::string::npos, line.find("token=")) << line;
            EXPECT_EQ(std::string::npos, line.find('?')) << line;
        }
        config_.Release();
    }

    // A method's address with the token and one more parameter as a query.
    std::string Url(const std::string& method, const std::string& title = "Alien")
    {
        JsonObject params;
        params.SetString("token", kToken);
        params.SetString("title", title);
        return OnlineApiHelper::MakeUrl(method) + "?" + JsonToFormData(params);
    }

    int Get(const std::string& url, bool cached, ServiceResponse* out = nullptr)
    {
        ServiceResponse local;
        return OnlineApiHelper::SendRequest(url, out ? *out : local, cached);
    }

    LogCapture log_;  // first, so that it outlives the stand-in's last words
    StandInOnlineApi api_;
    ConfigManager& config_ = ConfigManager::Instance();
};

TEST_F(OnlineApi, MethodUrlsJoinTheBase)
{
    OnlineApiHelper::SetBaseUrl("  https://api.example.org/api ");
    EXPECT_EQ("  https://api.example.org/api ", OnlineApiHelper::GetBaseUrl());
    EXPECT_EQ("https://api.example.org/api/getToken", OnlineApiHelper::MakeUrl("getToken"));
    OnlineApiHelper::SetBaseUrl(api_.BaseUrl());
    EXPECT_EQ(api_.MethodUrl("searchMovie"), OnlineApiHelper::MakeUrl("searchMovie"));
}

TEST_F(OnlineApi, IdenticalCachedGetsReachTheServiceOnce)
{
    api_.SetReply("searchMovie", kSuccess);
    ServiceResponse first;
    ServiceResponse second;
    ASSERT_EQ(0, Get(Url("searchMovie"), true, &first));
    ASSERT_EQ(0, Get(Url("searchMovie"), true, &second));
    EXPECT_EQ(1, api_.CallCount("searchMovie"));
    EXPECT_EQ(first.body.AsString(), second.body.AsString());
    EXPECT_EQ("success", second.GetStatus());
    EXPECT_EQ(1, log_.Count("[cached "));

    // The service received the parameters as sent.
    auto calls = api_.Calls("searchMovie");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("GET", calls[0].httpMethod);
    EXPECT_EQ(kToken, calls[0].Param("token"));
    EXPECT_EQ("Alien", calls[0].Param("title"));

    // Another query, a request without the cache, and a cleared cache all go out.
    EXPECT_EQ(0, Get(Url("searchMovie", "Aliens"), true));
    EXPECT_EQ(0, Get(Url("searchMovie"), false));
    OnlineApiHelper::ClearCache();
    EXPECT_EQ(0, Get(Url("searchMovie"), true));
    EXPECT_EQ(4, api_.CallCount("searchMovie"));
}

struct UncachedCase {
    const char* name;
    Failure failure;      // kNone: the reply below
    const char* reply;
    int result;
};

class OnlineApiUncached : public OnlineApi, public ::testing::WithParamInterface<UncachedCase> {};

TEST_P(OnlineApiUncached, NextRequestGoesOut)
{
    const UncachedCase& c = GetParam();
    if (c.failure == Failure::kNone)
        api_.SetReply("getMetaTree", c.reply);
    else
        api_.SetFailure("getMetaTree", c.failure);
    EXPECT_EQ(c.result, Get(Url("getMetaTree"), true));
    EXPECT_EQ(c.result, Get(Url("getMetaTree"), true));
    EXPECT_EQ(2, api_.CallCount("getMetaTree"));
    EXPECT_EQ(0, log_.Count("[cached "));

    // Once the service answers, its answer is kept.
    api_.SetFailure("getMetaTree", Failure::kNone);
    api_.SetReply("getMetaTree", kSuccess);
    EXPECT_EQ(0, Get(Url("getMetaTree"), true));
    EXPECT_EQ(0, Get(Url("getMetaTree"), true));
    EXPECT_EQ(3, api_.CallCount("getMetaTree"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OnlineApiUncached,
    ::testing::Values(UncachedCase{"False", Failure::kFalse, "", 0},
                      UncachedCase{"ErrorEnvelope", Failure::kNone, R"({"status":"error","error":"Not login!"})", 0},
                      UncachedCase{"NotJson", Failure::kNotJson, "", -201},
                      UncachedCase{"JsonArray", Failure::kJsonArray, "", -201},
                      UncachedCase{"EmptyBody", Failure::kEmptyBody, "", -201},
                      UncachedCase{"Http500", Failure::kHttp500, "", -101}),
    [](const ::testing::TestParamInfo<UncachedCase>& info) { return info.param.name; });

TEST_F(OnlineApi, EmptyOrRefusedAddressMakesNoRequest)
{
    EXPECT_EQ(-205, Get("", true));
    EXPECT_EQ(1, log_.Count("No online API address"));

    // Plain http off this machine would carry the token in the clear.
    log_.Clear();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(-205, Get("http://192.0.2.1/api/searchMovie?token=s3cr3t", true));
    std::string reply;
    EXPECT_EQ(-205, OnlineApiHelper::PostForm("http://192.0.2.1/api/getToken", {{"password", "pw"}}, reply));
    ServiceResponse response;
    EXPECT_EQ(-205, OnlineApiHelper::SendRequest("http://192.0.2.1/api/recognizeAlbum", "token=s3cr3t", response));
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(3, log_.Count("[OnlineApiHelper] Refused to send to http://192.0.2.1/api/"));
    int errors = 0;
    for (const std::string& line : log_.Lines())
        errors += line.find("Refused") != std::string::npos || line.find("HttpClient") != std::string::npos;
    EXPECT_EQ(3, errors);  // one line each, none from a transfer
    EXPECT_EQ(0, api_.TotalCalls());
}

TEST_F(OnlineApi, SelfSignedHttpsServiceFails)
{
    TempDir dir;
    const std::string pem = dir.Join("api.pem");
    ASSERT_TRUE(MakeSelfSignedPem(pem));
    StandInServer::Options options;
    options.tlsCertificatePem = pem;
    StandInOnlineApi secure(options);
    ASSERT_TRUE(secure.IsRunning());
    secure.SetReply("searchMovie", kSuccess);
    OnlineApiHelper::SetBaseUrl(secure.BaseUrl());
    EXPECT_EQ(-100, Get(Url("searchMovie"), true));
    std::string reply;
    EXPECT_EQ(-100, OnlineApiHelper::PostForm(OnlineApiHelper::MakeUrl("getToken"), {{"username", "u"}}, reply));
    EXPECT_EQ(0, secure.TotalCalls());  // nothing got past the handshake
}

TEST_F(OnlineApi, StalledServiceEndsAtTheTimeLimit)
{
    config_.SetInt(OnlineApiHelper::kTimeoutKey, 1);
    api_.SetFailure("", Failure::kStall);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(-100, Get(Url("searchMovie"), true));
    ServiceResponse response;
    EXPECT_EQ(-100, OnlineApiHelper::SendRequest(OnlineApiHelper::MakeUrl("recognizeAlbum"), "a=1", response));
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 1.8);
    EXPECT_LT(elapsed, 20.0);
    EXPECT_EQ(2, api_.TotalCalls());
}

TEST_F(OnlineApi, DefaultTimeLimitAndReplyCap)
{
    HttpClient::Limits limits = OnlineApiHelper::RequestLimits();
    EXPECT_EQ(30, limits.totalTimeout);
    EXPECT_EQ(8u << 20, limits.maxReplyBytes);
    config_.SetInt(OnlineApiHelper::kTimeoutKey, 0);  // never "no limit"
    EXPECT_EQ(30, OnlineApiHelper::RequestLimits().totalTimeout);
    config_.SetInt(OnlineApiHelper::kTimeoutKey, 5);
    EXPECT_EQ(5, OnlineApiHelper::RequestLimits().totalTimeout);
    EXPECT_LE(OnlineApiHelper::RequestLimits().connectTimeout, 5);
}

TEST_F(OnlineApi, AbortAllEndsCallsInFlightAndRefusesNewOnes)
{
    api_.SetFailure("searchMovie", Failure::kStall);
    api_.SetFailure("getToken", Failure::kStall);
    auto get = std::async(std::launch::async, [this] { return Get(Url("searchMovie"), true); });
    auto post = std::async(std::launch::async, [] {
        std::string reply;
        return OnlineApiHelper::PostForm(OnlineApiHelper::MakeUrl("getToken"), {{"password", "pw"}}, reply);
    });
    ASSERT_TRUE(WaitUntil([&] { return api_.TotalCalls() == 2; }, std::chrono::seconds(60)));

    const Clock::time_point start = Clock::now();
    OnlineApiHelper::AbortAll();
    ASSERT_EQ(std::future_status::ready, get.wait_for(std::chrono::seconds(10)));
    ASSERT_EQ(std::future_status::ready, post.wait_for(std::chrono::seconds(10)));
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_EQ(-100, get.get());
    EXPECT_EQ(-100, post.get());

    api_.SetFailure("searchMovie", Failure::kNone);
    api_.SetReply("searchMovie", kSuccess);
    EXPECT_EQ(-100, Get(Url("searchMovie"), true));
    EXPECT_EQ(2, api_.TotalCalls());  // refused before connecting

    OnlineApiHelper::ResumeAll();
    EXPECT_EQ(0, Get(Url("searchMovie"), true));
}

TEST_F(OnlineApi, HugeReplyIsRefused)
{
    api_.SetFailure("getMetaTree", Failure::kHugeBody);
    ServiceResponse response;
    EXPECT_EQ(-100, Get(Url("getMetaTree"), true, &response));
    EXPECT_FALSE(response.body.HasKey("data"));
    EXPECT_EQ(1, log_.Count("reply larger than 8388608 bytes refused"));

    // An announced length beyond the cap is refused before the body is read.
    api_.SetFailure("getMetaTree", Failure::kNone);
    api_.SetReply("getMetaTree", "{\"data\":\"" + std::string(9u << 20, 'x') + "\"}");
    EXPECT_EQ(-100, Get(Url("getMetaTree"), true));
    EXPECT_EQ(2, log_.Count("reply larger than 8388608 bytes refused"));
}

TEST_F(OnlineApi, PostsSendTheirBodyAndAreNeverCached)
{
    api_.SetReply("recognizeAlbum", kSuccess);
    const std::string body = "token=42%7Cs3cr3t-t0ken&filename%5B%5D=a%20b.mp3&filename%5B%5D=c.mp3";
    ServiceResponse response;
    ASSERT_EQ(0, OnlineApiHelper::SendRequest(OnlineApiHelper::MakeUrl("recognizeAlbum"), body, response));
    EXPECT_EQ("success", response.GetStatus());
    ASSERT_EQ(0, OnlineApiHelper::SendRequest(OnlineApiHelper::MakeUrl("recognizeAlbum"), body.data(),
                                              static_cast<int>(body.size()), response));
    auto calls = api_.Calls("recognizeAlbum");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("POST", calls[1].httpMethod);
    EXPECT_EQ(body, calls[1].body);
    EXPECT_EQ(kToken, calls[1].Param("token"));
    EXPECT_EQ((std::vector<std::string>{"a b.mp3", "c.mp3"}), calls[1].FormValues("filename[]"));

    // A form post hands the raw reply back.
    api_.SetReply("getToken", R"({"status":"success","data":"42|abc"})");
    std::string reply;
    ASSERT_EQ(0, OnlineApiHelper::PostForm(OnlineApiHelper::MakeUrl("getToken"),
                                           {{"username", "me"}, {"password", "p&w=d"}}, reply));
    EXPECT_EQ(R"({"status":"success","data":"42|abc"})", reply);
    auto tokens = api_.Calls("getToken");
    ASSERT_EQ(1u, tokens.size());
    EXPECT_EQ("p&w=d", tokens[0].Param("password"));
    EXPECT_EQ("", tokens[0].query);

    // A POST answered 500 still hands its reply to the data handler; nothing is kept.
    api_.SetFailure("recognizeAlbum", Failure::kHttp500);
    EXPECT_EQ(0, OnlineApiHelper::SendRequest(OnlineApiHelper::MakeUrl("recognizeAlbum"), body, response));
    EXPECT_EQ(3, api_.CallCount("recognizeAlbum"));
    EXPECT_EQ(0, log_.Count("[cached "));
}

TEST_F(OnlineApi, ScriptedRepliesComeInOrderThenTheHandler)
{
    api_.Script("queryMediaQueue", {{200, R"({"status":"pending"})"}, {200, R"({"status":"ready"})"}});
    api_.SetHandler("queryMediaQueue", [](const OnlineApiCall& call) {
        return OnlineApiReply{200, "{\"status\":\"success\",\"data\":\"" + call.Param("title") + "\"}"};
    });
    ServiceResponse response;
    ASSERT_EQ(0, Get(Url("queryMediaQueue"), false, &response));
    EXPECT_EQ("pending", response.GetStatus());
    ASSERT_EQ(0, Get(Url("queryMediaQueue"), false, &response));
    EXPECT_EQ("ready", response.GetStatus());
    ASSERT_EQ(0, Get(Url("queryMediaQueue", "Heat"), false, &response));
    EXPECT_EQ("Heat", Member(response, "data"));
    EXPECT_EQ(-101, Get(Url("noSuchMethod"), false));  // unknown methods get 404
}

TEST_F(OnlineApi, ConcurrentCallsShareTheCache)
{
    api_.SetReply("searchSeries", kSuccess);
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async,
                                   [this, i] { return Get(Url("searchSeries", std::to_string(i % 4)), true); }));
    for (auto& call : calls)
        EXPECT_EQ(0, call.get());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, Get(Url("searchSeries", std::to_string(i)), true));
    EXPECT_LE(api_.CallCount("searchSeries"), 8);
    EXPECT_GE(log_.Count("[cached "), 4);
}

}  // namespace
