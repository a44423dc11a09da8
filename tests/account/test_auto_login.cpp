// The real ZMediaServer logs into the online account by itself at start with
// the credentials of its last login, against a stand-in online service.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "Utils.h"
#include "support/MediaServerProcess.h"
#include "support/StandInOnlineApi.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "carol";
constexpr const char* kPassword = "s3cret-Pa55phrase";
constexpr const char* kRunning = "[ZMediaServer] ZORVA Media Server is running";
constexpr const char* kCannotLogin = "[ZMediaServer] Cannot login!";

class AutoLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.Ready());
        ASSERT_TRUE(online_.IsRunning());
        online_.ServeAccounts();
        online_.AddAccount(kUser, "carol@example.org", kPassword);
        ASSERT_TRUE(WriteFile(home_.ConfigPath(), "{ \"ZService\": { \"ServerPort\": " + std::to_string(home_.Port()) +
                                                      " }, \"LogLevel\": \"TRACE\", \"Online\": { \"BaseUrl\": \"" +
                                                      online_.BaseUrl() + "\" } }\n"));
    }

    void TearDown() override
    {
        // Neither the password nor a token reached an output or a log file.
        std::vector<std::string> secrets = online_.IssuedTokens();
        secrets.push_back(kPassword);
        std::string everything;
        for (const std::string& output : outputs_)
            everything += output;
        // Two levels up from the config file, then down again: /h/conf/a.json leads to /h/logs.
        const fs::path logs = fs::path(home_.ConfigPath()).parent_path().parent_path() / "logs";
        // With an error code a missing log directory gives an empty loop instead of an exception.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(logs, error))
            everything += ReadFile(entry.path().string());
        // Proves that there was real output to search; with nothing collected the checks below
        // would pass without meaning.
        EXPECT_NE(std::string::npos, everything.find("Trying to login automatically"));
        for (const std::string& secret : secrets)
            EXPECT_EQ(std::string::npos, everything.find(secret)) << secret;
    }

    std::string KeyPath() const
    {
        return (fs::path(home_.ConfigPath()).parent_path() / "secret.key").string();
    }

    // Starts the server and waits until it has tried its automatic login.
    std::unique_ptr<MediaServerProcess> StartAndSettle(const std::string& name)
    {
        auto server = home_.Start(name);
        EXPECT_TRUE(home_.WaitUntilServing(*server)) << server->Output();
        // Serving requests is not enough: the tests read call counts and log lines right after
        // this returns, so it also waits for the line that follows the login attempt.
        EXPECT_TRUE(WaitUntil([&] { return server->Output().find(kRunning) != std::string::npos; },
                              std::chrono::seconds(30)))
            << server->Output();
        return server;
    }

    void StopServer(std::unique_ptr<MediaServerProcess>& server)
    {
        server->Signal(SIGTERM);
        EXPECT_EQ(0, server->Wait()) << server->Output();
        // Read after Wait, so that the lines written during shutdown are included.
        outputs_.push_back(server->Output());
        server.reset();
    }

    JsonObject Call(const std::string& command, const std::string& body)
    {
        RawHttpReply reply = SendRawHttp(home_.Port(), MakePostRequest(home_.Port(), "/zorva/Account/" + command, body));
        EXPECT_EQ(200, reply.status) << reply.bytes;
        return JsonObject::FromValue(JsonValue::Parse(reply.body));
    }

    std::string StoredPassword()
    {
        // Reads the database from outside the server. A missing row and an empty value both come
        // back as "".
        CommandResult result = RunCommand(
            {"sqlite3", home_.DatabasePath(), "SELECT value FROM settings WHERE key='mediaserver.account.password'"});
        EXPECT_EQ(0, result.exitCode) << result.output;
        std::string value = result.output;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        return value;
    }

    bool LogIn()
    {
        // The JSON is joined without escaping, so user and password must hold no quotes or
        // backslashes.
        JsonObject reply = Call("Login", std::string("{\"username\":\"") + kUser + "\",\"password\":\"" + kPassword + "\"}");
        std::string status;
        return reply.GetString("status", status) && status == "success";
    }

    MediaServerHome home_{"TRACE"};
    StandInOnlineApi online_;
    std::vector<std::string> outputs_;
};

TEST_F(AutoLogin, LogsInAgainAfterARestartUntilLoggedOut)
{
    auto server = StartAndSettle("first");
    EXPECT_EQ(0, online_.CallCount("getToken"));  // nothing stored yet
    ASSERT_TRUE(LogIn());
    // rfind with position 0 tries only the start of the string, so 0 means that the value begins
    // with the prefix.
    EXPECT_EQ(0u, StoredPassword().rfind("zs1:", 0));
    StopServer(server);

    server = StartAndSettle("second");
    // One call from LogIn in the first run and one from the automatic login of this run.
    EXPECT_EQ(2, online_.CallCount("getToken"));
    EXPECT_EQ(std::string::npos, server->Output().find(kCannotLogin)) << server->Output();
    JsonObject current = Call("GetCurrentAccount", "{}");
    JsonObject account;
    ASSERT_TRUE(current.GetObject("data", account)) << current.AsString();
    std::string token;
    EXPECT_TRUE(account.GetString("token", token));
    // The newest token belongs to the second login, so the account in use is not a leftover of the
    // first run.
    EXPECT_EQ(online_.IssuedTokens().back(), token);

    Call("Logout", "{}");
    StopServer(server);
    EXPECT_EQ("", StoredPassword());

    server = StartAndSettle("third");
    // Still the two calls from before: after the logout the server has nothing to send and gives
    // up without asking the service.
    EXPECT_EQ(2, online_.CallCount("getToken"));
    EXPECT_NE(std::string::npos, server->Output().find(kCannotLogin));
    StopServer(server);
}

TEST_F(AutoLogin, OldScrambledPasswordLogsInAndIsStoredSealed)
{
    // This run only creates the database with its settings table; the old-style account is written
    // while no server is running.
    auto server = StartAndSettle("first");
    StopServer(server);
    const std::string scrambled = ScrambleString(kPassword);
    CommandResult stored = RunCommand(
        {"sqlite3", home_.DatabasePath(),
         "INSERT OR REPLACE INTO settings (key, value) VALUES ('mediaserver.account.username', '" + std::string(kUser) +
             "'), ('mediaserver.account.password', '" + scrambled + "')"});
    ASSERT_EQ(0, stored.exitCode) << stored.output;

    server = StartAndSettle("second");
    // LogIn is not used in this test, so the single call is the automatic login.
    EXPECT_EQ(1, online_.CallCount("getToken"));
    EXPECT_EQ(std::string::npos, server->Output().find(kCannotLogin)) << server->Output();
    StopServer(server);
    const std::string now = StoredPassword();
    EXPECT_EQ(0u, now.rfind("zs1:", 0)) << now;
    EXPECT_EQ(std::string::npos, now.find(scrambled));
}

// What is taken away between a good login and the next start: the key that opens the stored
// password, or the service that would check it.
struct FailureCase {
    const char* name;
    bool deleteKey;
    bool stopService;
};

class AutoLoginFails : public AutoLogin, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AutoLoginFails, LogsCannotLoginAndKeepsServing)
{
    auto server = StartAndSettle("first");
    ASSERT_TRUE(LogIn());
    StopServer(server);
    if (GetParam().deleteKey)
        ASSERT_TRUE(fs::remove(KeyPath()));
    if (GetParam().stopService)
        online_.Stop();

    server = StartAndSettle("second");
    EXPECT_NE(std::string::npos, server->Output().find(kCannotLogin)) << server->Output();
    EXPECT_EQ(1, online_.CallCount("getToken"));  // no second login reached the service
    // The failed login must not take the rest of the server down, so an unrelated request still
    // gets its answer.
    RawHttpReply browse = home_.Get("/zorva/Browser/BrowseServices");
    EXPECT_EQ(200, browse.status);
    StopServer(server);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoLoginFails,
                         ::testing::Values(FailureCase{"KeyFileDeleted", true, false},
                                           FailureCase{"ServiceStopped", false, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
