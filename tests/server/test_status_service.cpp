// The Status service on a real host and a real media library: the figures the
// front-end polls, read over HTTP.
#include <gtest/gtest.h>

#include <string>

#include "JsonValue.h"
#include "library/manager/MediaManager.h"
#include "services/StatusService.h"
#include "services/ZService.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// A failed check here uses EXPECT, since gtest's fatal ASSERT macros need a function that returns
// void. The caller therefore still gets an object back and has to assert on the fields it reads.
JsonObject GetJson(int port, const std::string& target)
{
    RawHttpReply reply = SendRawHttp(port, MakeGetRequest(port, target));
    EXPECT_EQ(200, reply.status) << reply.bytes;
    JsonValue value = JsonValue::Parse(reply.body);
    EXPECT_TRUE(value.IsObject()) << reply.body;
    return JsonObject::FromValue(value);
}

class StatusServiceTest : public ::testing::Test {
protected:
    // The order matters: background work is paused before the library opens, and the service is
    // registered before the host starts to listen. Port 0 lets the system pick a free port, so the
    // real number has to be read back afterwards.
    void SetUp() override
    {
        MediaManager::GetInstance().PauseBackgroundTasks();  // no checker or updater passes here
        ASSERT_TRUE(MediaManager::GetInstance().Initialize(appData.Join("zorva.db")));
        ASSERT_TRUE(host.AddService("Status", &status));
        ASSERT_TRUE(host.Init("127.0.0.1", 0));
        port = host.GetPort();
    }
    // The host stops first so that no request reaches the library while it shuts down. The manager
    // is a process-wide singleton, so the pause must be undone for later tests.
    void TearDown() override
    {
        host.Stop();
        MediaManager::GetInstance().Shutdown();
        MediaManager::GetInstance().ResumeBackgroundTasks();
    }

    // Members are destroyed in reverse order: the host goes before the service it holds a pointer
    // to, and the data folder goes last.
    TempAppData appData;
    StatusService status;
    ZService host;
    int port = 0;
};

TEST_F(StatusServiceTest, MediaStatusCarriesTheLibraryCountsAndDownloads)
{
    // The service was added as "Status" but is asked for as "status", so this request also needs a
    // lookup that ignores case.
    JsonObject body = GetJson(port, "/zorva/status/GetMediaStatus");
    std::string text;
    ASSERT_TRUE(body.GetString("status", text));
    EXPECT_EQ("success", text);
    JsonObject data;
    ASSERT_TRUE(body.GetObject("data", data)) << body.AsString();
    ASSERT_TRUE(data.GetString("status", text));
    EXPECT_EQ("ready", text);
    JsonObject counts;
    ASSERT_TRUE(data.GetObject("counts", counts)) << data.AsString();
    int value = -1;
    for (const char* name : {"imported", "ready", "unknown", "invalid", "searching", "deleted"}) {
        EXPECT_TRUE(counts.GetInt(name, value)) << name;
        EXPECT_EQ(0, value) << name;
    }
    ASSERT_TRUE(data.GetInt("downloading", value));
    EXPECT_EQ(0, value);
}

TEST_F(StatusServiceTest, AllStatusGroupsThePartsAndTheCommandsAreListed)
{
    JsonObject body = GetJson(port, "/zorva/Status/GetAllStatus");
    JsonObject data;
    ASSERT_TRUE(body.GetObject("data", data)) << body.AsString();
    JsonObject part;
    ASSERT_TRUE(data.GetObject("ZMediaManager", part));
    EXPECT_TRUE(part.GetObject("counts", part));
    ASSERT_TRUE(data.GetObject("ZDownloadManager", part));
    int value = -1;
    EXPECT_TRUE(part.GetInt("downloading", value));
    ASSERT_TRUE(data.GetObject("ThumbnailGenerator", part));
    EXPECT_TRUE(part.GetInt("num_threads", value));
    EXPECT_GT(value, 0);

    RawHttpReply reply = SendRawHttp(port, MakeGetRequest(port, "/zorva/Browser/BrowseCommands?serviceName=Status"));
    // This compares exact text, so the order, the lower case and the spacing of the list all
    // count, and a new command in the service changes it.
    EXPECT_NE(std::string::npos, reply.body.find("[ \"getallstatus\", \"getmediastatus\" ]")) << reply.body;
}

}  // namespace
