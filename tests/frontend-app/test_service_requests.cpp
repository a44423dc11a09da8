// The front-end's service requests: attempts by method and answer, refused
// ids that would leave their command path, the console's ServiceRequest
// command against the real server, and the text lists its parameters use.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "JsonValue.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "FileSystem.h"
#include "frontend/common/SystemUtils.h"
#include "frontend/common/TextLists.h"
#include "platform/LogonEntries.h"
#include "support/LogCapture.h"
#include "support/MediaServerProcess.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// ------------------------------------------------------------------ text lists

struct SplitCase {
    // The label becomes the test name suffix through the lambda at the instantiation, so it has to
    // be unique in the table and made of characters GoogleTest accepts, without spaces.
    const char* label;
    std::string text;
    char separator;
    bool ok;
    // Compared even when ok is false, so a failing row also states what the output must hold
    // afterwards, here nothing.
    std::vector<std::string> pieces;
};

class SplitStringTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTable, GivesThePieces) {
    const SplitCase& c = GetParam();
    std::vector<std::string> pieces;
    EXPECT_EQ(SplitString(c.text, c.separator, pieces), c.ok);
    EXPECT_EQ(pieces, c.pieces);
}

// Separators end a piece rather than sit between two. "a;;b;" gives "a", "" and "b", with no
// fourth piece after the last ';', and ";;" gives two empty pieces instead of three. A last piece
// without a separator still counts, as "y" in "x&y". The '\0' separator means no splitting, so
// "a;b" stays whole.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitStringTable,
    ::testing::Values(SplitCase{"EmptyPieceKeptTrailingDropped", "a;;b;", ';', true, {"a", "", "b"}},
                      SplitCase{"NoSeparatorInText", "abc", ';', true, {"abc"}},
                      SplitCase{"EmptyTextFails", "", ';', false, {}},
                      SplitCase{"NoSeparatorGiven", "a;b", '\0', true, {"a;b"}},
                      SplitCase{"LeadingSeparator", ";a", ';', true, {"", "a"}},
                      SplitCase{"OnlySeparators", ";;", ';', true, {"", ""}},
                      SplitCase{"LastPieceKept", "x&y", '&', true, {"x", "y"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.label); });

struct KeyValueCase {
    const char* label;
    std::string text;
    char separator;
    bool ok;
    Pairs pairs;
};

class KeyValueTable : public ::testing::TestWithParam<KeyValueCase> {};

// Pairs are compared as an ordered list, so the order of the text is part of the result and a map
// would not do as a replacement.
TEST_P(KeyValueTable, GivesThePairs) {
    const KeyValueCase& c = GetParam();
    Pairs pairs;
    EXPECT_EQ(ParseKeyValueList(c.text, pairs, c.separator), c.ok);
    EXPECT_EQ(pairs, c.pairs);
}

// The text is cut at the separator, then each piece at its first '=', and both halves are trimmed:
// "font = Arial " becomes {"font", "Arial"}, while "a=b=c" keeps "b=c" as its value. Pieces
// without '=' are dropped silently, so "junk;more" returns true with no pairs. A caller that needs
// a pair must check the list as well as the return value.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyValueTable,
    ::testing::Values(
        KeyValueCase{"TrimmedPairsJunkSkipped", "font = Arial ; color=1,2,3,4;junk", ';', true,
                     {{"font", "Arial"}, {"color", "1,2,3,4"}}},
        KeyValueCase{"ValueKeepsLaterEquals", "a=b=c", ';', true, {{"a", "b=c"}}},
        KeyValueCase{"EmptyKeyAndValue", " = ", ';', true, {{"", ""}}},
        KeyValueCase{"QueryParameters", "path=/music&recursive=1", '&', true,
                     {{"path", "/music"}, {"recursive", "1"}}},
        KeyValueCase{"NothingUsable", "junk;more", ';', true, {}},
        KeyValueCase{"EmptyTextFails", "", ';', false, {}}),
    [](const ::testing::TestParamInfo<KeyValueCase>& info) { return std::string(info.param.label); });

// ------------------------------------------------------------------ stand-in server

class RequestAttempts : public ::testing::Test {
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
    test::LogCapture log;
};

TEST_F(RequestAttempts, OnlyReadsAreRepeated) {
    // The answer arrives with HTTP status 200, so the failure is carried by the "status" field of
    // the body alone. A check of the HTTP code would take these requests for successes.
    const char* refused = "{\"status\": \"error\", \"error\": \"busy\"}";
    for (const char* path : {"/zorva/Controller/GetWatchFolderList", "/zorva/Controller/AddWatchFolder",
                             "/zorva/Media/12"}) {
        server.ServeStatus(path, 200, refused);
    }
    EXPECT_FALSE(SendControllerRequest(kGetWatchFolderList, nullptr, nullptr));
    // A refused GET is sent three times in all, the first attempt included, and each attempt logs
    // its own line.
    EXPECT_EQ(server.RequestCount("/zorva/Controller/GetWatchFolderList", "GET"), 3);
    EXPECT_EQ(log.Count("Request 'GetWatchFolderList'[GET] did not succeed."), 3);

    JsonObject folder;
    folder.SetString("path", "/music");
    EXPECT_FALSE(SendControllerRequest(kAddWatchFolder, &folder, nullptr));
    // A POST changes state on the server, so it goes out once: after a failed answer the client
    // cannot know whether repeating it would apply the change twice.
    EXPECT_EQ(server.RequestCount("/zorva/Controller/AddWatchFolder", "POST"), 1);
    EXPECT_EQ(log.Count("Request 'AddWatchFolder'[POST] did not succeed."), 1);

    EXPECT_FALSE(SendDeleteMediaObjectRequest("12"));
    EXPECT_EQ(server.RequestCount("/zorva/Media/12", "DELETE"), 1);
    // The log names a request by the last part of its path, which for a delete is the media id
    // itself.
    EXPECT_EQ(log.Count("Request '12'[DELETE] did not succeed."), 1);
}

TEST_F(RequestAttempts, TransportFailuresAreRetriedForReadsOnly) {
    // Nothing in this test listens on the port, so the requests fail without an answer. That path
    // logs "Unable to complete request", unlike the "did not succeed" of an answer that reports an
    // error.
    const int port = test::FreeLoopbackPort();
    auto api = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
    ASSERT_TRUE(api->SetBaseUrl("http://127.0.0.1:" + std::to_string(port) + "/zorva/"));
    EXPECT_FALSE(SendServiceRequest("Media", "GET", "browse", nullptr, nullptr));
    EXPECT_EQ(log.Count("Unable to complete request 'browse'[GET]"), 3);
    // A POST by way of its wrapper: a single attempt, even though no answer came back.
    EXPECT_FALSE(PauseBackgroundTasks(true));
    EXPECT_EQ(log.Count("Unable to complete request 'PauseBackgroundTasks'[POST]"), 1);
}

TEST_F(RequestAttempts, IdsOutsideTheirPathAreRefusedBeforeAnyRequest) {
    // The handler answers success below /zorva/, so a false result in the loop has to come from
    // the client's own check and not from the server.
    server.Handle("/zorva/", [](test::StandInExchange& exchange) {
        exchange.Send(200, "{\"status\": \"success\", \"data\": {}}");
    });
    // Each entry is empty or holds something besides digits: path steps, a sign, a trailing space,
    // an exponent, percent-encoded dots. "7 " and "1e3" would pass a lenient number conversion, so
    // the check has to look at the whole text.
    const std::vector<std::string> bad = {"12/../../Controller/StopMediaServer", "", "-3", "7 ", "1e3", "../7",
                                          "%2e%2e"};
    for (const std::string& id : bad) {
        EXPECT_FALSE(SendDeleteMediaObjectRequest(id)) << id;
        EXPECT_FALSE(UpdatePlayDate(id)) << id;
        EXPECT_FALSE(SendMediaUpdateRequest(kUpdateRating, id, JsonObject())) << id;
        // Three lines, one for each of the calls above. The quotes around the id keep the counts
        // of different ids apart, so the log needs no clearing between rounds.
        EXPECT_EQ(log.Count("Invalid media id '" + id + "'"), 3) << id;
    }
    EXPECT_EQ(server.TotalRequests(), 0);

    // Leading zeros are allowed and the id travels as text: "0042" reaches the path unchanged
    // instead of becoming 42.
    EXPECT_TRUE(SendMediaUpdateRequest(kUpdatePoster, "0042", JsonObject()));
    EXPECT_EQ(server.RequestCount("/zorva/Media/0042/poster", "POST"), 1);
    // The delete request logs the id it was given even when it then refuses it.
    EXPECT_TRUE(log.Contains("Trying to delete object '12/../../Controller/StopMediaServer'"));
}

// ------------------------------------------------------------------ console command, real server

class ConsoleRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.Ready());
        server = home.StartServing("console");
        ASSERT_TRUE(server);
        ZServiceApiManager::Instance().Init();
    }
    // TearDown also runs after a failed assertion in SetUp, when server may still be null. The
    // client side is shut down before the process it talks to is stopped.
    void TearDown() override {
        ZServiceApiManager::Instance().Shutdown();
        if (server) home.StopServing(*server);
    }

    // Declared before server, so it is destroyed after it: the process object goes while its home
    // still exists.
    test::MediaServerHome home{"LOG"};
    std::unique_ptr<test::MediaServerProcess> server;
    test::LogCapture log;
};

struct ConsoleCase {
    const char* label;
    const char* method;
    const char* command;
    bool ok;
    // A part of the log that the case must produce. It tells apart failures that all return false.
    const char* line;
};

TEST_F(ConsoleRequests, CheckTheirTextAndReachTheServer) {
    // The rows follow the order of the checks: method and command present, a '/' with text on both
    // sides, readable parameters after '?', then the server's answer. "Controller/" has its slash
    // but no command behind it, and a bare '?' leaves an empty parameter text, which counts as an
    // error rather than as no parameters. The last two failures have valid text and are turned
    // down by the server.
    const ConsoleCase cases[] = {
        {"NoMethod", "", "Controller/GetWatchFolderList", false,
         "Invalid request: method = '', command = 'Controller/GetWatchFolderList'"},
        {"NoCommand", "GET", "", false, "Invalid request: method = 'GET', command = ''"},
        {"NoSlash", "GET", "Controller", false, "Invalid request, cannot identify service: command = 'Controller'"},
        {"SlashLast", "GET", "Controller/", false,
         "Invalid request, cannot identify service: command = 'Controller/'"},
        {"EmptyQuery", "GET", "Controller/GetWatchFolderList?", false,
         "Invalid request, cannot extract parameters: command = 'Controller/GetWatchFolderList?'"},
        {"UnknownCommand", "GET", "Controller/NoSuchCommand", false, "SendServiceRequest returned ERROR."},
        {"Plain", "GET", "Controller/GetWatchFolderList", true, "SendServiceRequest returned:"},
        {"ParametersRefused", "POST", "Controller/AddWatchFolder?path=/nowhere/at/all&type = music", false,
         "Request 'AddWatchFolder'[POST] did not succeed."},
    };
    for (const ConsoleCase& c : cases) {
        // Several rows expect similar lines, so without clearing, a line left by an earlier row
        // could satisfy a later one.
        log.Clear();
        EXPECT_EQ(ConsoleServiceRequest(c.method, c.command), c.ok) << c.label;
        EXPECT_TRUE(log.Contains(c.line)) << c.label;
    }

    // Parameters become the request's data: the folder is watched.
    test::TempDir folder("zorva-watched");
    log.Clear();
    // The spaces around '=' are trimmed away, so the key that reaches the server is "path".
    EXPECT_TRUE(ConsoleServiceRequest("POST", "Controller/AddWatchFolder?path = " + folder.Path()));
    EXPECT_TRUE(log.Contains("SendServiceRequest returned:"));
    // The earlier output may already name the folder. Clearing it means that the match below comes
    // from the list the server returns.
    log.Clear();
    EXPECT_TRUE(ConsoleServiceRequest("GET", "Controller/GetWatchFolderList"));
    // Takes what follows the last '/', as "x" from "/tmp/x", so the match does not depend on how
    // the slashes of the full path are written in the log.
    const std::string name = folder.Path().substr(folder.Path().rfind('/') + 1);
    EXPECT_TRUE(log.Contains(name));
}

TEST_F(ConsoleRequests, PauseAndResumeReachTheServer) {
    EXPECT_TRUE(PauseBackgroundTasks(true));
    EXPECT_TRUE(log.Contains("Pausing ZMS."));
    // The log line above is the client's. This one is printed by the server process and read from
    // its output, so it is polled for up to ten seconds instead of being expected at once.
    EXPECT_TRUE(test::WaitUntil(
        [&] { return server->Output().find("ALL BACKGROUND TASKS ARE PAUSED") != std::string::npos; },
        std::chrono::seconds(10)))
        << server->Output();
    EXPECT_TRUE(PauseBackgroundTasks(false));
    EXPECT_TRUE(log.Contains("Resuming ZMS."));
    EXPECT_TRUE(test::WaitUntil(
        [&] { return server->Output().find("ALL BACKGROUND TASKS ARE RESUMED") != std::string::npos; },
        std::chrono::seconds(10)))
        << server->Output();
}

// ------------------------------------------------------------------ registry

struct RegistryPathCase {
    const char* path;
    bool ok;
    // Root and subKey are not compared when ok is false, so the failing rows leave them empty.
    const char* root;
    const char* subKey;
};

class RegistryPathTable : public ::testing::TestWithParam<RegistryPathCase> {};

TEST_P(RegistryPathTable, SplitsRootAndSubKey) {
    const RegistryPathCase& c = GetParam();
    // The markers differ from each expected value, so a row that expects an empty subKey passes
    // only if the parser really wrote the empty text.
    std::string root = "<none>", subKey = "<none>";
    EXPECT_EQ(ParseRegistryPath(c.path, root, subKey), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(subKey, c.subKey);
}

// A root without a subkey is valid and gives "". The short form HKCU is not recognised. In
// "HKEY_LOCAL_MACHINE\HKEY_CURRENT_USER\X" the inner name is taken as the root and "X" as the
// rest, so the root is not simply the first component.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryPathTable,
    ::testing::Values(RegistryPathCase{kUserRunKey, true, "HKEY_CURRENT_USER",
                                       "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
                      RegistryPathCase{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DirectX", true, "HKEY_LOCAL_MACHINE",
                                       "SOFTWARE\\Microsoft\\DirectX"},
                      RegistryPathCase{"HKEY_LOCAL_MACHINE\\HKEY_CURRENT_USER\\X", true, "HKEY_CURRENT_USER", "X"},
                      RegistryPathCase{"HKEY_CURRENT_USER", true, "HKEY_CURRENT_USER", ""},
                      RegistryPathCase{"HKCU\\Software", false, "", ""}, RegistryPathCase{"", false, "", ""}));

// The per-user Run key is the desktop's logon entries, inside the test's folder.
class RunKey : public ::testing::Test {
protected:
    test::TempAppData home;
    test::LogCapture log;
};

TEST_F(RunKey, ValuesAreLogonEntriesOfTheLauncher) {
    // Has to hold before anything is written: if the folder were not inside the temporary home,
    // the steps below would change the logon entries of whoever runs the test.
    ASSERT_EQ(LogonEntries::Folder(), home.Join("config/autostart"));
    std::string text;
    EXPECT_FALSE(RegistryReadString(kUserRunKey, "ZORVA", text));
    // A value missing under the supported key is an ordinary "not set" and is not logged as an
    // unknown key. Deleting it also returns false.
    EXPECT_FALSE(log.Contains("Unable to find registry key"));
    EXPECT_FALSE(RegistryDeleteValue(kUserRunKey, "ZORVA"));

    // A path the desktop's Exec quoting has to guard.
    const std::string launcher = "/opt/my \"zorva\" $HOME `x` 100%/ZORVA";
    ASSERT_TRUE(RegistryWriteString(kUserRunKey, "ZORVA", launcher));
    EXPECT_TRUE(RegistryReadString(kUserRunKey, "ZORVA", text));
    // Reading must undo the escaping exactly, since the caller gets back the plain path and not
    // the text of the Exec line.
    EXPECT_EQ(text, launcher);
    const std::string entry = test::ReadFile(home.Join("config/autostart/ZORVA.desktop"));
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << entry;
    // Two layers of escaping meet here. Quoting the argument puts a backslash before '"', '$' and
    // '`', and the string rules of desktop entries then double that backslash, so the file holds
    // \\$HOME. A '%' would start a field code and is written as %%. Changing one layer without the
    // other breaks the round trip above.
    EXPECT_NE(entry.find("\nExec=/usr/bin/env \"/opt/my \\\\\"zorva\\\\\" \\\\$HOME \\\\`x\\\\` 100%%/ZORVA\"\n"),
              std::string::npos)
        << entry;
    // Key names do not depend on case; the value is replaced in place.
    ASSERT_TRUE(RegistryWriteString("HKEY_CURRENT_USER\\software\\microsoft\\windows\\currentversion\\run", "ZORVA",
                                    "/usr/bin/ZORVA"));
    // Read back with the mixed-case key after a write with the lower-case one: both lead to the
    // same entry.
    EXPECT_TRUE(RegistryReadString(kUserRunKey, "ZORVA", text));
    EXPECT_EQ(text, "/usr/bin/ZORVA");
    EXPECT_TRUE(RegistryDeleteValue(kUserRunKey, "ZORVA"));
    EXPECT_FALSE(IsValidFile(home.Join("config/autostart/ZORVA.desktop")));
}

TEST_F(RunKey, OtherKeysNamesAndCommandsAreRefused) {
    std::string text;
    EXPECT_FALSE(RegistryReadString("HKCU\\Run", "ZORVA", text));
    EXPECT_TRUE(log.Contains("Wrong registry key format for 'HKCU\\Run'"));
    // This path parses, unlike the one before, but has no counterpart here, so it fails with a
    // different message that includes the value name.
    EXPECT_FALSE(RegistryReadString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DirectX", "Version", text));
    EXPECT_TRUE(log.Contains("Unable to find registry key 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DirectX\\Version'"));
    // Its subkey is the same as that of the user's Run key, so the refusal rests on the root.
    EXPECT_FALSE(RegistryWriteString("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                     "ZORVA", "/opt/zorva/ZORVA"));
    // Names never leave the folder; commands are absolute and one line.
    for (const char* name : {"../ZORVA", ".hidden", "a/b", ""}) {
        // The name becomes the file name in front of ".desktop", so "../ZORVA" would land one
        // folder higher and an empty name would leave just the extension.
        EXPECT_FALSE(RegistryWriteString(kUserRunKey, name, "/opt/zorva/ZORVA")) << name;
    }
    EXPECT_FALSE(RegistryWriteString(kUserRunKey, "ZORVA", "ZORVA"));
    // Written as it is, the line break would give the entry a second Exec line.
    EXPECT_FALSE(RegistryWriteString(kUserRunKey, "ZORVA", "/opt/zorva/ZORVA\nExec=/bin/evil"));
    // The refusals come before the folder is created, so a rejected write leaves no trace on disk.
    EXPECT_FALSE(IsValidDirectory(home.Join("config/autostart")));

    // Another program's entry of that name is neither read, replaced nor removed.
    ASSERT_TRUE(CreateDirectories(home.Join("config/autostart")));
    // A well-formed entry under the very file name that the value "ZORVA" maps to, so a matching
    // name alone must not be enough to claim it.
    const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n";
    ASSERT_TRUE(test::WriteFile(home.Join("config/autostart/ZORVA.desktop"), foreign));
    EXPECT_FALSE(RegistryReadString(kUserRunKey, "ZORVA", text));
    EXPECT_FALSE(RegistryWriteString(kUserRunKey, "ZORVA", "/opt/zorva/ZORVA"));
    EXPECT_FALSE(RegistryDeleteValue(kUserRunKey, "ZORVA"));
    // Comparing the whole content also catches a write or delete that returns false after already
    // touching the file.
    EXPECT_EQ(test::ReadFile(home.Join("config/autostart/ZORVA.desktop")), foreign);
}

// Exactly one '/' stands between the parts, whether or not the first ends with one. An empty first
// part adds none, so "ZORVA" stays relative instead of turning into "/ZORVA".
TEST(PathJoinTest, JoinsAsPaths) {
    EXPECT_EQ(PathJoin("/opt/zorva", "ZORVA"), "/opt/zorva/ZORVA");
    EXPECT_EQ(PathJoin("/opt/zorva/", "ZORVA"), "/opt/zorva/ZORVA");
    EXPECT_EQ(PathJoin("", "ZORVA"), "ZORVA");
    EXPECT_EQ(PathJoin("conf", "a/b.txt"), "conf/a/b.txt");
}

}  // namespace
}  // namespace ZORVA
