// The Account service and its manager over real HTTP on loopback and through
// the typed client on the in-process API, against a stand-in online service.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "SecretStore.h"
#include "Utils.h"
#include "library/manager/MediaManager.h"
#include "services/AccountManager.h"
#include "services/AccountService.h"
#include "services/OnlineApiHelper.h"
#include "services/ZService.h"
#include "services/ZServiceNativeApi.h"
#include "services/api/AccountServiceApi.h"
#include "support/LogCapture.h"
#include "support/RawHttp.h"
#include "support/StandInOnlineApi.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

constexpr const char* kUser = "alice";
constexpr const char* kEmail = "alice@example.org";
// The fixture searches every captured log line for this text, and other tests search reply bytes
// and database files, so it has to be too unusual to turn up by chance. Several tests also paste
// it straight into a JSON string, so it must hold no quote or backslash.
constexpr const char* kPassword = "Pa55-w0rd!xyzzy";

// The id is the run of digits at the start of the token, and 0 stands for no account. The bar is
// not required: "7" gives 7, and "12ab|x" stops at the first letter and gives 12. A sign is not a
// digit, so "-3|x" gives 0, and a number too big for an int gives 0 rather than a cut-off value.
TEST(AccountIdFromToken, ReadsTheDigitsBeforeTheBar)
{
    struct Case {
        const char* token;
        int id;
    };
    for (const Case& c : {Case{"42|x", 42}, Case{"|x", 0}, Case{"abc", 0}, Case{"7", 7}, Case{"", 0},
                          Case{"12ab|x", 12}, Case{"99999999999|x", 0}, Case{"-3|x", 0}})
        EXPECT_EQ(c.id, AccountManager::AccountIdFromToken(c.token)) << c.token;
}

// Builds the whole chain for each test: the manager works on the media database and a key file,
// the service wraps the manager, the host serves the service over HTTP, and the native API calls
// the same host in-process. A test can therefore act through one entrance and check the result
// through another. Members are declared in order of dependence, so they are destroyed from the
// client side back to the log capture. client_ is a plain pointer obtained from api_ and is not
// deleted here.
class AccountServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The most detailed level is switched on so that the search for secrets in TearDown also
        // covers trace lines.
        Logger::Instance().level = LogLevelTrace;
        ASSERT_TRUE(online_.IsRunning());
        online_.ServeAccounts();
        online_.AddAccount(kUser, kEmail, kPassword);
        OnlineApiHelper::SetBaseUrl(online_.BaseUrl());
        ASSERT_TRUE(media_.Initialize(appData_.Join("zorva.db")));
        media_.PauseBackgroundTasks();
        manager_ = std::make_unique<AccountManager>(media_, SecretStore(appData_.Join("secret.key")));
        service_ = std::make_unique<AccountService>(*manager_);
        ASSERT_TRUE(host_.AddService("Account", service_.get()));
        // Port 0 lets the system choose a free port, which is why the request helpers ask the host
        // for its port instead of using a constant.
        ASSERT_TRUE(host_.Init("127.0.0.1", 0));
        api_ = std::make_unique<ZServiceNativeApi>(&host_);
        client_ = api_->GetAccountServiceApi();
        ASSERT_NE(nullptr, client_);
    }

    // Takes the chain down from the front: first the native API that points to the host, then the
    // host itself, and the database last, so that no request is still being served when the
    // database closes. The log is searched after that, which includes lines written during the
    // shutdown.
    void TearDown() override
    {
        api_.reset();
        host_.Stop();
        media_.ResumeBackgroundTasks();
        media_.Shutdown();
        // Neither the password nor any token the service handed out was logged.
        std::vector<std::string> secrets = online_.IssuedTokens();
        secrets.push_back(kPassword);
        // Only ids 100 to 109 are looked up, so a test that creates profiles beyond that range
        // needs a wider loop. Ids without a token are left out because an empty string is found at
        // position 0 of every line and would fail the check each time.
        for (int id = 100; id < 110; ++id) {
            if (!online_.ProfileAccessToken(id).empty())
                secrets.push_back(online_.ProfileAccessToken(id));
        }
        for (const std::string& line : log_.Lines()) {
            for (const std::string& secret : secrets)
                EXPECT_EQ(std::string::npos, line.find(secret)) << line;
        }
    }

    RawHttpReply Get(const std::string& target) { return SendRawHttp(host_.GetPort(), MakeGetRequest(host_.GetPort(), target)); }

    RawHttpReply Post(const std::string& command, const std::string& body)
    {
        return SendRawHttp(host_.GetPort(), MakePostRequest(host_.GetPort(), "/zorva/Account/" + command, body));
    }

    static JsonObject Body(const RawHttpReply& reply) { return JsonObject::FromValue(JsonValue::Parse(reply.body)); }

    // The result of GetString is dropped, so an absent key and an empty value look the same to the
    // caller. A test that cares about the difference has to ask HasKey as well.
    static std::string Text(const JsonObject& body, const char* key)
    {
        std::string text;
        body.GetString(key, text);
        return text;
    }

    // Reads through the database object and not through the manager, so it shows what was stored,
    // whatever the manager holds in memory.
    std::string StoredSetting(const char* key)
    {
        std::string value;
        media_.GetSetting(key, value);
        return value;
    }

    LogCapture log_;
    TempAppData appData_;
    StandInOnlineApi online_;
    MediaManager media_;
    std::unique_ptr<AccountManager> manager_;
    std::unique_ptr<AccountService> service_;
    ZService host_;
    std::unique_ptr<ZServiceNativeApi> api_;
    AccountServiceApi* client_ = nullptr;
};

TEST_F(AccountServiceTest, LoginByUserNameOrEmail)
{
    ASSERT_TRUE(client_->Login(kUser, kPassword));
    EXPECT_TRUE(manager_->IsLoggedIn());
    Account held = client_->GetAccount();
    EXPECT_EQ(41, held.id);
    EXPECT_EQ(kUser, held.username);
    EXPECT_EQ(online_.IssuedTokens().back(), held.token);
    EXPECT_EQ("", held.password);
    EXPECT_EQ(held.token, manager_->CurrentToken());
    EXPECT_EQ(kUser, StoredSetting(AccountManager::kUserNameKey));

    // The e-mail reaches the service as the login name, and is what is stored.
    ASSERT_TRUE(client_->LoginWithEmail(kEmail, kPassword));
    auto calls = online_.Calls("getToken");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(kUser, calls[0].Param("username"));
    EXPECT_EQ(kEmail, calls[1].Param("username"));
    EXPECT_EQ(kPassword, calls[1].Param("password"));
    EXPECT_EQ("POST", calls[1].httpMethod);
    // With an empty query, the parameters checked above can only have come in the POST body, so
    // the password was not part of the URL.
    EXPECT_EQ("", calls[1].query);
    EXPECT_EQ(kEmail, StoredSetting(AccountManager::kUserNameKey));
    Account current;
    ASSERT_TRUE(client_->GetCurrentAccount(current));
    EXPECT_EQ(online_.IssuedTokens().back(), current.token);
    EXPECT_EQ(41, current.id);

    // The password is stored sealed, never as given or scrambled.
    const std::string stored = StoredSetting(AccountManager::kPasswordKey);
    // rfind with position 0 can match only at the very start, so this is a prefix test: 0 when the
    // value begins with "zs1:", npos otherwise.
    EXPECT_EQ(0u, stored.rfind("zs1:", 0)) << stored;
    std::string opened;
    // A second SecretStore on the same key file opens the value, so what is needed to read it back
    // lies in the file and not in the manager's own store object. The setting's key is passed
    // along as well.
    ASSERT_TRUE(SecretStore(appData_.Join("secret.key")).Open(stored, AccountManager::kPasswordKey, opened));
    EXPECT_EQ(kPassword, opened);
}

TEST_F(AccountServiceTest, RefusedLoginsDoNotKeepTheEarlierToken)
{
    ASSERT_TRUE(client_->Login(kUser, kPassword));
    // Kept for the comparison after the loop, which shows that this login held a real token and
    // not the "-1" that stands for none.
    const std::string first = manager_->CurrentToken();

    // A wrong password.
    EXPECT_FALSE(client_->Login(kUser, "wrong"));
    EXPECT_EQ(AccountServiceApi::LoginFailure::Credentials, client_->LastLoginFailure());
    EXPECT_FALSE(client_->IsLoggedIn());
    EXPECT_EQ("", client_->GetAccount().token);
    EXPECT_FALSE(manager_->IsLoggedIn());
    EXPECT_EQ("-1", manager_->CurrentToken());

    // "success" without a token, or with "-1", is no login either.
    for (const char* reply : {R"({"status":"success"})", R"({"status":"success","data":""})",
                              R"({"status":"success","data":{"token":"x"}})", R"({"status":"success","data":"-1"})"}) {
        // Each round starts from a good login. Without it there would be no earlier token for the
        // bad answer to leave behind, and the checks below would pass trivially. The reply is
        // scripted only afterwards, so this login still gets the normal answer.
        ASSERT_TRUE(client_->Login(kUser, kPassword));
        online_.Script("getToken", {OnlineApiReply{200, reply}});
        ServiceResponse response;
        JsonObject data;
        data.SetString("username", kUser);
        data.SetString("password", kPassword);
        // Goes through CallService instead of the typed client because the error text and the
        // "reason" field are to be read from the response itself.
        EXPECT_NE(0, api_->CallService(ServiceRequest("Account", "Login", data, "POST"), response)) << reply;
        EXPECT_EQ("Login failed", response.GetError());
        // An answer without a usable token is the service's fault, not the password's.
        std::string reason;
        response.body.GetString("reason", reason);
        EXPECT_EQ("service", reason) << reply;
        EXPECT_FALSE(manager_->IsLoggedIn()) << reply;
        EXPECT_EQ("-1", manager_->CurrentToken());
        Account account;
        EXPECT_FALSE(manager_->GetCurrentAccount(account));
    }
    EXPECT_NE(first, "-1");
    EXPECT_EQ(0, log_.Count("Can't access online API!"));  // none of these was a transport failure

    // An unreachable service.
    online_.SetFailure("getToken", StandInOnlineApi::Failure::kEmptyBody);
    EXPECT_FALSE(client_->Login(kUser, kPassword));
    EXPECT_EQ(AccountServiceApi::LoginFailure::Service, client_->LastLoginFailure());
    EXPECT_EQ(1, log_.Count("Can't access online API!"));
}

// The HTTP reply of a failed login says why, so the person is told whether
// to check the password or to try again later.
TEST_F(AccountServiceTest, FailedLoginReplySaysWhetherTheServiceRefusedOrDidNotAnswer)
{
    struct Case {
        const char* password;
        StandInOnlineApi::Failure failure;
        const char* reason;
    };
    // The last three rows use the right password, so only the state of the online service can
    // decide the reason. "credentials" is expected only where the service works and turns the
    // password down.
    for (const Case& c : {Case{"wrong", StandInOnlineApi::Failure::kNone, "credentials"},
                          Case{kPassword, StandInOnlineApi::Failure::kHttp500, "service"},
                          Case{kPassword, StandInOnlineApi::Failure::kNotJson, "service"},
                          Case{kPassword, StandInOnlineApi::Failure::kEmptyBody, "service"}}) {
        online_.SetFailure("getToken", c.failure);
        const RawHttpReply reply =
            Post("Login", std::string(R"({"username":"alice","password":")") + c.password + "\"}");
        const JsonObject body = Body(reply);
        EXPECT_EQ("error", Text(body, "status")) << c.reason;
        EXPECT_EQ(c.reason, Text(body, "reason")) << reply.body;
        EXPECT_FALSE(manager_->IsLoggedIn());
    }
    online_.SetFailure("getToken", StandInOnlineApi::Failure::kNone);
    ASSERT_TRUE(client_->Login(kUser, kPassword));
    EXPECT_EQ(AccountServiceApi::LoginFailure::None, client_->LastLoginFailure());
}

// Whatever token the online service hands out, the Login reply, the login
// state used by the online calls, the stored credentials and GetCurrentAccount
// tell the same story.
TEST_F(AccountServiceTest, LoginReplyStateStoredCredentialsAndCurrentAccountAgree)
{
    struct Case {
        const char* token;
        int id;  // 0: no login
    };
    // "|x" and "abc" are neither empty nor "-1", yet they have no leading digits and so give
    // account id 0. They must be treated as no login everywhere, not just in the reply.
    for (const Case& c : {Case{"|x", 0}, Case{"abc", 0}, Case{"-1", 0}, Case{"", 0}, Case{"42|x", 42}}) {
        SCOPED_TRACE(c.token);
        // Logout keeps the stored user name, so both settings are emptied by hand. What is found
        // in them afterwards was then written by this row's login.
        manager_->Logout();
        media_.SetSetting(AccountManager::kUserNameKey, "");
        media_.SetSetting(AccountManager::kPasswordKey, "");
        online_.Script("getToken", {OnlineApiReply{200, std::string(R"({"status":"success","data":")") + c.token + "\"}"}});

        const JsonObject login =
            Body(Post("Login", std::string("{\"username\":\"") + kUser + "\",\"password\":\"" + kPassword + "\"}"));
        const JsonObject current = Body(Get("/zorva/Account/GetCurrentAccount"));
        if (c.id > 0) {
            EXPECT_EQ("success", Text(login, "status"));
            EXPECT_EQ("success", Text(current, "status"));
            JsonObject data;
            ASSERT_TRUE(current.GetObject("data", data));
            int id = 0;
            EXPECT_TRUE(data.GetInt("id", id));
            EXPECT_EQ(c.id, id);
            EXPECT_TRUE(manager_->IsLoggedIn());
            EXPECT_EQ(c.token, manager_->CurrentToken());
            EXPECT_EQ(kUser, StoredSetting(AccountManager::kUserNameKey));
            EXPECT_NE("", StoredSetting(AccountManager::kPasswordKey));
        } else {
            EXPECT_EQ("error", Text(login, "status"));
            EXPECT_EQ("Not login", Text(current, "error"));
            EXPECT_FALSE(manager_->IsLoggedIn());
            EXPECT_EQ("-1", manager_->CurrentToken());
            EXPECT_EQ("", StoredSetting(AccountManager::kUserNameKey));
            EXPECT_EQ("", StoredSetting(AccountManager::kPasswordKey));
        }
    }
}

TEST_F(AccountServiceTest, RepliesOverHttpCarryNoPasswordAndNoJsonp)
{
    const RawHttpReply login =
        Post("Login", std::string("{\"username\":\"") + kUser + "\",\"password\":\"" + kPassword + "\"}");
    ASSERT_EQ(200, login.status) << login.bytes;
    EXPECT_EQ(std::string::npos, login.bytes.find(kPassword));
    JsonObject body = Body(login);
    EXPECT_EQ("success", Text(body, "status"));
    JsonObject data;
    ASSERT_TRUE(body.GetObject("data", data));
    EXPECT_EQ(online_.IssuedTokens().back(), Text(data, "token"));
    // Text gives an empty string for a missing key too, so this line is what shows that the field
    // is still part of the reply, only without a value.
    EXPECT_TRUE(data.HasKey("password"));
    EXPECT_EQ("", Text(data, "password"));

    // The second target carries an escaped question mark as the callback name. In both cases the
    // body must start with a brace, meaning the parameter was ignored and plain JSON came back.
    for (const char* target : {"/zorva/Account/GetCurrentAccount?jsoncallback=f",
                               "/zorva/Account/GetCurrentAccount?jsoncallback=%3F"}) {
        const RawHttpReply current = Get(target);
        ASSERT_EQ(200, current.status);
        ASSERT_FALSE(current.body.empty());
        EXPECT_EQ('{', current.body.front()) << current.body;
        EXPECT_EQ(std::string::npos, current.bytes.find(kPassword));
        JsonObject account;
        ASSERT_TRUE(Body(current).GetObject("data", account)) << current.body;
        EXPECT_EQ(online_.IssuedTokens().back(), Text(account, "token"));
    }
    // The host's own Browser service still answers JSONP.
    EXPECT_EQ(0u, Get("/zorva/Browser/BrowseServices?jsoncallback=f").body.rfind("f(", 0));
}

TEST_F(AccountServiceTest, ProfilesAreCreatedReadListedAndDeleted)
{
    ASSERT_TRUE(client_->Login(kUser, kPassword));
    const int first = client_->CreateProfile("Living room");
    // The quotes in the name have to survive being written to and read from JSON on the way to the
    // online service and back.
    const int second = client_->CreateProfile("Kids \"den\"");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    EXPECT_EQ(manager_->CurrentToken(), online_.Calls("createProfile")[0].Param("token"));

    UserProfile profile;
    ASSERT_TRUE(client_->GetProfile(second, profile));
    EXPECT_EQ(second, profile.id);
    EXPECT_EQ("Kids \"den\"", profile.name);
    // The Facebook access token travels to the front-end (never into a log).
    EXPECT_EQ(online_.ProfileAccessToken(second), profile.facebook.accessToken);

    std::vector<UserProfile> profiles;
    EXPECT_EQ(2, client_->GetAllProfiles(profiles));
    ASSERT_EQ(2u, profiles.size());
    EXPECT_EQ("Living room", profiles[0].name);

    EXPECT_TRUE(client_->DeleteProfile(first));
    // Emptied so that the entry used below comes from the new listing alone.
    profiles.clear();
    EXPECT_EQ(1, client_->GetAllProfiles(profiles));
    EXPECT_FALSE(client_->GetProfile(first, profile));

    // The current profile is the client's own choice.
    EXPECT_TRUE(client_->SetCurrentProfile(profiles[0]));
    UserProfile chosen;
    EXPECT_TRUE(client_->GetCurrentProfile(chosen));
    EXPECT_EQ(second, chosen.id);
    client_->Logout();
    EXPECT_FALSE(client_->GetCurrentProfile(chosen));
}

// Sends each command over HTTP and through the native API and compares both with the table. In the
// rows with result -11 the specific text reaches only the native caller, while HTTP answers
// "Internal error!". In the rows with result 0 the call itself counts as handled, and both routes
// carry the same error text.
TEST_F(AccountServiceTest, LoggedOutCommandsAnswerAsTheirRowsSay)
{
    struct Row {
        const char* command;
        const char* httpBody;   // POST body
        const char* httpError;  // over HTTP
        const char* nativeError;
        int nativeResult;
    };
    const Row rows[] = {
        {"CreateProfile", R"({"name":"x"})", "Cannot create profile", "Cannot create profile", 0},
        {"GetProfile", R"({"id":100})", "Internal error!", "Error to get profile!", -11},
        {"GetAllProfiles", "{}", "Internal error!", "Cannot get all profile!", -11},
        {"DeleteProfile", R"({"id":100})", "Internal error!", "Cannot to delete profile", -11},
        {"GetCurrentAccount", "{}", "Not login", "Not login", 0},
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Never logged in, then logged in and out again.
        if (pass == 1) {
            ASSERT_TRUE(client_->Login(kUser, kPassword));
            client_->Logout();
        }
        for (const Row& row : rows) {
            JsonObject body = Body(Post(row.command, row.httpBody));
            EXPECT_EQ(row.httpError, Text(body, "error")) << row.command;
            ServiceResponse response;
            ServiceRequest request("Account", row.command, JsonValue::Parse(row.httpBody), "POST");
            EXPECT_EQ(row.nativeResult, api_->CallService(request, response)) << row.command;
            EXPECT_EQ(row.nativeError, response.GetError()) << row.command;
        }
    }
    // Four of the commands ran by two routes in two passes, 16 calls in all. A sum of 0 means that
    // not one of them reached the online service, so the login check comes before any request.
    EXPECT_EQ(0, online_.CallCount("createProfile") + online_.CallCount("getProfile") +
                     online_.CallCount("getProfiles") + online_.CallCount("deleteProfile"));

    // The typed client does not even ask while logged out.
    UserProfile profile;
    std::vector<UserProfile> profiles;
    EXPECT_FALSE(client_->GetProfile(1, profile));
    EXPECT_EQ(-1, client_->GetAllProfiles(profiles));
    EXPECT_EQ(-1, client_->CreateProfile("x"));
    EXPECT_FALSE(client_->DeleteProfile(1));
    EXPECT_GE(log_.Count("Not login!"), 1);
}

TEST_F(AccountServiceTest, LogoutEndsTheStoredLogin)
{
    ASSERT_TRUE(client_->Login(kUser, kPassword));
    const Account before = client_->GetAccount();
    client_->Logout();
    EXPECT_FALSE(manager_->IsLoggedIn());
    EXPECT_EQ("-1", manager_->CurrentToken());
    // The name outlives the logout while the stored password is emptied.
    EXPECT_EQ(kUser, StoredSetting(AccountManager::kUserNameKey));
    EXPECT_EQ("", StoredSetting(AccountManager::kPasswordKey));
    const Account after = client_->GetAccount();
    // The client's own copy keeps the id and the name too and loses only its token, so a filled-in
    // account is no sign of a login.
    EXPECT_EQ(before.id, after.id);
    EXPECT_EQ(before.username, after.username);
    EXPECT_EQ("", after.token);
    Account current;
    EXPECT_FALSE(client_->GetCurrentAccount(current));
}

// Calls the manager directly to see its own result codes. An empty body gives -100, the same as a
// service that cannot be reached; text that is not JSON gives -1 for the profile list; and JSON of
// the wrong kind, an array or a bare false, gives -1000 in the two calls tried here.
TEST_F(AccountServiceTest, BrokenOnlineRepliesAreFailures)
{
    ASSERT_TRUE(client_->Login(kUser, kPassword));
    // Starts with one element so that the size check below can show that a failed call leaves the
    // caller's list as it was.
    std::vector<UserProfile> profiles(1);
    online_.SetFailure("getProfiles", StandInOnlineApi::Failure::kEmptyBody);
    EXPECT_EQ(-100, manager_->GetAllProfiles(profiles));
    EXPECT_EQ(1u, profiles.size());
    EXPECT_EQ(1, log_.Count("Error access online API"));
    online_.SetFailure("getProfiles", StandInOnlineApi::Failure::kNotJson);
    EXPECT_EQ(-1, manager_->GetAllProfiles(profiles));

    online_.SetFailure("deleteProfile", StandInOnlineApi::Failure::kEmptyBody);
    EXPECT_EQ(-100, manager_->DeleteProfile(1));
    online_.SetFailure("getProfile", StandInOnlineApi::Failure::kJsonArray);
    UserProfile profile;
    EXPECT_EQ(-1000, manager_->GetProfile(1, profile));
    online_.SetFailure("createProfile", StandInOnlineApi::Failure::kFalse);
    EXPECT_EQ(-1000, manager_->CreateProfile(profile));

    // A stopped service: the HTTP client's code.
    online_.Stop();
    EXPECT_EQ(-100, manager_->GetAllProfiles(profiles));
    // Login reports the same dead connection with a code of its own, -10, and not with the -100 of
    // the profile call.
    EXPECT_EQ(-10, manager_->Login(Account(0, kUser, "", kPassword)));
}

// The online reply for one profile is read as far as it goes: a "data"
// object is a profile even without a name; only a missing "data" fails.
TEST_F(AccountServiceTest, GetProfileReadsWhateverTheDataObjectHolds)
{
    ASSERT_TRUE(client_->Login(kUser, kPassword));
    struct Case {
        const char* reply;
        int result;
        int id;
    } cases[] = {
        {R"({"status":"success","data":{"id":5}})", 0, 5},
        {R"({"status":"success","data":{"id":6,"name":"Den"}})", 0, 6},
        {R"({"status":"success","data":{}})", 0, -7},
        {R"({"status":"success"})", -1, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        online_.Script("getProfile", {OnlineApiReply{200, c.reply}});
        log_.Clear();
        UserProfile profile;
        // No reply in the table contains -7, so finding it afterwards means the id was not
        // written. That is expected even for the empty "data" object, which still counts as
        // success.
        profile.id = -7;
        // The call asks for id 5 in every row, but the second row expects 6: the id in the reply
        // is used, not the one that was requested.
        EXPECT_EQ(c.result, manager_->GetProfile(5, profile));
        EXPECT_EQ(c.id, profile.id);
        // The log was cleared for this row, so the count is 1 for the row that fails and 0 for the
        // others.
        EXPECT_EQ(c.result == 0 ? 0 : 1, log_.Count("[AccountManager::GetProfile] Missing data"));
    }
}

TEST_F(AccountServiceTest, AccountsAreCreatedWithTheEmailAsNameWhenThereIsNone)
{
    JsonObject data;
    data.SetString("email", "bob@example.org");
    data.SetString("password", "b0b-pw");
    ServiceResponse response;
    ASSERT_EQ(0, api_->CallService(ServiceRequest("Account", "CreateAccount", data, "POST"), response));
    EXPECT_EQ("success", response.GetStatus());
    EXPECT_FALSE(response.body.HasKey("data"));
    auto calls = online_.Calls("createAccount");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("bob@example.org", calls[0].Param("username"));
    ServiceResponse again;
    // Sending the same data again must be refused. The login that follows shows that the first
    // account still works after the refusal.
    EXPECT_EQ(-1000, api_->CallService(ServiceRequest("Account", "CreateAccount", data, "POST"), again));
    EXPECT_EQ("Cannot create account", again.GetError());
    EXPECT_TRUE(client_->LoginWithEmail("bob@example.org", "b0b-pw"));
}

TEST_F(AccountServiceTest, DatabaseFilesHoldNoPassword)
{
    ASSERT_TRUE(client_->Login(kUser, kPassword));
    const std::string scrambled = ScrambleString(kPassword);
    // SQLite in write-ahead mode puts new changes into the -wal file first and moves them to the
    // main file later, so the password could be in either of them.
    for (const char* file : {"zorva.db", "zorva.db-wal"}) {
        const std::string bytes = ReadFile(appData_.Join(file));
        EXPECT_EQ(std::string::npos, bytes.find(kPassword)) << file;
        EXPECT_EQ(std::string::npos, bytes.find(scrambled)) << file;
    }
    const std::string files = ReadFile(appData_.Join("zorva.db-wal")) + ReadFile(appData_.Join("zorva.db"));
    // Guards the checks above against passing for nothing: if the files had been read as empty or
    // the login not yet written, no password would be found, but neither would this prefix.
    EXPECT_NE(std::string::npos, files.find("zs1:"));  // the sealed form is what was stored
}

// One thread logs in and out 15 times while three others keep reading. A reader may see either
// state, but not a mixture: with an account it must find a matching id, token and name, and the
// bare token must be "-1" or belong to account 41.
TEST_F(AccountServiceTest, LoginAndLogoutRaceWithReaders)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                Account account;
                if (manager_->GetCurrentAccount(account)) {
                    // The token always belongs to the account it is read with.
                    EXPECT_EQ(account.id, AccountManager::AccountIdFromToken(account.token));
                    EXPECT_EQ(kUser, account.username);
                }
                const std::string token = manager_->CurrentToken();
                EXPECT_TRUE(token == "-1" || AccountManager::AccountIdFromToken(token) == 41) << token;
                ServiceResponse response;
                // The response is not checked, since success and "Not login" are both right
                // depending on the moment. The call is there to take the path through the host
                // during the race.
                api_->CallService(ServiceRequest("Account", "GetCurrentAccount", JsonObject(), "GET"), response);
            }
        });
    }
    std::thread writer([&] {
        for (int i = 0; i < 15; ++i) {
            manager_->Login(Account(0, kUser, "", kPassword));
            manager_->Logout();
        }
    });
    // The writer has to finish before the flag is set, or the readers could stop while logins are
    // still going on. The readers are joined before the function ends because they use done by
    // reference.
    writer.join();
    done = true;
    for (auto& reader : readers)
        reader.join();
    // One token request per login and no more, so neither the logouts nor the readers ask the
    // online service for a token.
    EXPECT_EQ(15, online_.CallCount("getToken"));
}

}  // namespace
