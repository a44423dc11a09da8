// The service records, the command dispatch of ServiceDelegate and in-process calls
// between services through the host's table (no HTTP here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ServiceDelegate.h"
#include "services/ZService.h"
#include "services/ZServiceNativeApi.h"
#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"
#include "support/StandInServer.h"

using namespace ZORVA;

namespace {

// Commands whose results and envelopes the tests choose.
class ToyService : public ServiceDelegate {
public:
    ToyService() = default;
    // Only a service built with a host can reach other services through CallService; one without
    // gets -1 from it.
    explicit ToyService(ZService* host) : ServiceDelegate(host) {}

    // Counts the runs of GetThing and Refuse, but not of Forward. A test can tell from it that a
    // request was turned away before it reached a handler.
    int calls = 0;
    std::string lastCommand;

    // Public so tests can register a second callback under the same name.
    using ServiceDelegate::RegisterCommand;

protected:
    void RegisterCommands() override
    {
        RegisterHandler("GetThing", &ToyService::GetThing);
        // A command name may contain a slash. Two names share this handler, which can tell them
        // apart by request.command.
        RegisterHandler("recent/added", &ToyService::GetThing);
        RegisterHandler("Refuse", &ToyService::Refuse);
        RegisterHandler("Forward", &ToyService::Forward);
    }

    int GetThing(const ServiceRequest& request, ServiceResponse& response)
    {
        ++calls;
        lastCommand = request.command;
        response.SetStatus("success");
        response.SetData(std::string("thing"));
        return 0;
    }

    // Its own error text and code, as a handler that fails reports them.
    int Refuse(const ServiceRequest&, ServiceResponse& response)
    {
        ++calls;
        // The handler sets the error text and returns the code, and a caller in the same process
        // gets both unchanged. Over HTTP the host puts its own text in place of a failed
        // handler's.
        response.SetError("No, thank you");
        return -201;
    }

    // Calls the service named in "target" in process and passes its reply on.
    int Forward(const ServiceRequest& request, ServiceResponse& response)
    {
        std::string target;
        request.data.GetString("target", target);
        ServiceRequest inner(target, "GetThing", JsonObject(), "GET");
        // The callee writes straight into this handler's own response, so its members come first
        // and inner_result is added behind them.
        const int result = CallService(inner, response);
        response.body.SetInt("inner_result", result);
        // Success even when the inner call failed; the inner code shows only in inner_result.
        return 0;
    }
};

std::vector<std::string> Keys(const JsonObject& object)
{
    return object.GetKeys();
}

}  // namespace

TEST(ServiceRequest, QueryTextBecomesStringMembers)
{
    // Three pairs can give two members: in a=1&b=&=x the b is kept with an empty value, while the
    // pair without a name is dropped. Of two values with the same name the first wins.
    struct Case {
        const char* query;
        std::vector<std::pair<std::string, std::string>> members;
    } cases[] = {
        {"", {}},
        {"a=1&b=&=x", {{"a", "1"}, {"b", ""}}},
        {"limit=20&start=0", {{"limit", "20"}, {"start", "0"}}},
        {"keyword=two%20words&path=%2Fhome%2Fme", {{"keyword", "two words"}, {"path", "/home/me"}}},
        {"k=first&k=second", {{"k", "first"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ServiceRequest request("Media", "browse/12", std::string(c.query), "GET");
        EXPECT_EQ("Media", request.service);
        EXPECT_EQ("browse/12", request.command);
        EXPECT_EQ("GET", request.method);
        EXPECT_TRUE(request.uri.empty());
        ASSERT_TRUE(request.data.IsObject());
        // The loop below looks only for the members it expects; the count is what catches one too
        // many.
        EXPECT_EQ(c.members.size(), Keys(request.data).size());
        EXPECT_FALSE(request.data.HasKey(""));
        for (const auto& member : c.members) {
            std::string value;
            ASSERT_TRUE(request.data.GetString(member.first, value)) << member.first;
            EXPECT_EQ(member.second, value);
        }
    }
}

TEST(ServiceRequest, DataObjectIsSharedAndOtherValuesGiveAnEmptyObject)
{
    JsonObject data;
    data.SetInt("id", 7);
    // The request holds a handle to the caller's object and no copy of it. A handler that changes
    // request.data thus changes what the caller and every copy of the request see.
    ServiceRequest request("Meta", "AddTask", data, "POST");
    ServiceRequest copy = request;
    copy.data.SetString("added", "yes");  // a copy changes the original's data
    EXPECT_TRUE(data.HasKey("added"));
    EXPECT_TRUE(request.data.HasKey("added"));

    // A null, an array and a string: each is replaced by an empty object, so handlers can ask for
    // members without checking the type first.
    for (const JsonValue& value : {JsonValue(), JsonValue::Parse("[1,2]"), JsonValue::Parse("\"text\"")}) {
        ServiceRequest other("Meta", "AddTask", value, "POST");
        ASSERT_TRUE(other.data.IsObject());
        EXPECT_TRUE(Keys(other.data).empty());
    }

    ServiceRequest empty;
    EXPECT_EQ("GET", empty.method);
    EXPECT_TRUE(empty.data.IsObject());
}

TEST(ServiceResponse, EnvelopeOperations)
{
    ServiceResponse response;
    EXPECT_EQ(200, response.code);
    EXPECT_EQ("text/javascript", response.GetContentTypeText());
    EXPECT_EQ("{ }", response.body.AsString());
    // Reading a status that was not set throws, unlike GetData, which adds the missing member.
    EXPECT_THROW(response.GetStatus(), KeyNotFound);

    response.SetError("Invalid path!");
    EXPECT_EQ("{ \"status\": \"error\", \"error\": \"Invalid path!\" }", response.body.AsString());
    EXPECT_EQ("error", response.GetStatus());

    ServiceResponse other;
    // This getter changes the body. The member is added at this point, so "data" stands before
    // "status" in the text below; SetDataArray then fills the existing place.
    EXPECT_EQ("", other.GetData().AsString());  // a missing "data" is added as ""
    EXPECT_TRUE(other.body.HasKey("data"));
    JsonArray list;
    list.AppendString("a");
    other.SetDataArray(list);
    list.AppendString("b");  // shared, not copied
    other.SetStatus("success");
    EXPECT_EQ("{ \"data\": [ \"a\", \"b\" ], \"status\": \"success\" }", other.body.AsString());

    ServiceResponse assigned;
    assigned = other;  // shares the body
    assigned.body.SetBool("seen", true);
    EXPECT_TRUE(other.body.HasKey("seen"));

    // Types 1 and 99 give the same text: html is also the answer for a number without a type of
    // its own.
    for (const auto& type : std::vector<std::pair<int, std::string>>{
             {0, "text/plain"}, {4, "text/javascript"}, {1, "text/html"}, {99, "text/html"}}) {
        response.contentType = type.first;
        EXPECT_EQ(type.second, response.GetContentTypeText());
    }
}

TEST(ServiceDelegate, CommandsAreMatchedWithoutRegardToCase)
{
    ToyService service;
    // The commands are there only after Start, so the tests call it before the first request.
    ASSERT_TRUE(service.Start());
    for (const char* command : {"GetThing", "getthing", "GETTHING", "Recent/Added"}) {
        ServiceResponse response;
        EXPECT_EQ(0, service.HandleRequest(ServiceRequest("toy", command, JsonObject()), response)) << command;
        EXPECT_EQ("success", response.GetStatus());
        EXPECT_EQ(command, service.lastCommand);  // the handler sees the name as sent
    }
    // A command must match as a whole and is not trimmed, unlike a service name; "recent" is
    // merely the first part of a registered command. The kept member shows that a miss leaves the
    // response as it was.
    for (const char* command : {" GetThing", "GetThing ", "Get", "", "recent"}) {
        ServiceResponse response;
        response.body.SetString("kept", "yes");
        EXPECT_EQ(-203, service.HandleRequest(ServiceRequest("toy", command, JsonObject()), response)) << command;
        EXPECT_EQ("{ \"kept\": \"yes\" }", response.body.AsString());
    }
    // The four spellings of the first loop; the misses of the second added nothing.
    EXPECT_EQ(4, service.calls);

    std::vector<std::string> commands{"stale"};
    service.ListCommands(commands);
    // The old content of the vector is dropped, and the names come back in lower case and sorted.
    EXPECT_EQ((std::vector<std::string>{"forward", "getthing", "recent/added", "refuse"}), commands);
}

TEST(ServiceDelegate, SecondRegistrationReplacesTheCallbackAndBrokenCallbacksFail)
{
    ToyService service;
    ASSERT_TRUE(service.Start());
    // The name differs only in case from the one registered at the start, so it takes over that
    // entry and the count stays at four. The callback has neither object nor method; calling it
    // must return -1 and not follow a null pointer.
    service.RegisterCommand("GETTHING", std::make_shared<ServiceDelegate::CommandCallback<ToyService>>(nullptr, nullptr));
    std::vector<std::string> commands;
    service.ListCommands(commands);
    EXPECT_EQ(4u, commands.size());

    ServiceResponse response;
    EXPECT_EQ(-1, service.HandleRequest(ServiceRequest("toy", "GetThing", JsonObject()), response));
    EXPECT_EQ(0, service.calls);

    ServiceDelegate::DataCallback empty;
    EXPECT_EQ(-1, empty(nullptr));
}

TEST(ServiceDelegate, DataHandlerTakesOnlyJsonObjects)
{
    struct Case {
        const char* text;
        int result;
        std::string body;
    } cases[] = {
        {"{\"status\": \"success\", \"id\": 3}", 0, "{ \"status\": \"success\", \"id\": 3 }"},
        {"[1, 2]", -201, "{ \"status\": \"error\", \"error\": \"Invalid data received!\" }"},
        {"<html>busy</html>", -201, "{ \"status\": \"error\", \"error\": \"Invalid data received!\" }"},
        {"", -201, "{ \"status\": \"error\", \"error\": \"Invalid data received!\" }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ServiceResponse response;
        // A value the handler would not set by itself, to show who writes the code: accepted data
        // resets it to 200, refused data leaves the 500.
        response.code = 500;
        const std::string text = c.text;
        EXPECT_EQ(c.result, ServiceDelegate::DataHandler(&text, &response));
        EXPECT_EQ(c.body, response.body.AsString());
        EXPECT_EQ(c.result == 0 ? 200 : 500, response.code);
    }
    ServiceResponse untouched;
    // No text at all is not an error: the result is 0 and the response is untouched.
    EXPECT_EQ(0, ServiceDelegate::DataHandler(nullptr, &untouched));
    EXPECT_EQ("{ }", untouched.body.AsString());
}

TEST(ServiceDelegate, OutsideJsonServicesThroughTheHttpClient)
{
    test::StandInServer online;
    ASSERT_TRUE(online.IsRunning());
    // The reply repeats the method and the body that arrived, so the text checked below tells
    // which request the client really made.
    online.Handle("/api/echo", [](test::StandInExchange& exchange) {
        exchange.Send(200, "{\"status\": \"success\", \"got\": \"" + exchange.Request().method + ":" +
                               exchange.Request().body + "\"}", {}, "application/json");
    });
    online.ServeStatus("/api/missing", 404, "{\"status\": \"error\"}");
    ToyService service;

    ServiceResponse response;
    ServiceDelegate::DataCallback callback(&ServiceDelegate::DataHandler, &response);
    // The service was never started: fetching from outside needs no registered commands.
    EXPECT_EQ(0, service.HttpGetJson(online.Url("/api/echo"), callback));
    EXPECT_EQ("{ \"status\": \"success\", \"got\": \"GET:\" }", response.body.AsString());

    ServiceResponse posted;
    EXPECT_EQ(0, service.HttpPostJson(online.Url("/api/echo"), "x=1",
                                      ServiceDelegate::DataCallback(&ServiceDelegate::DataHandler, &posted)));
    EXPECT_EQ("{ \"status\": \"success\", \"got\": \"POST:x=1\" }", posted.body.AsString());

    // A failed transfer returns the client's code and never reaches the callback.
    ServiceResponse failed;
    failed.body.SetString("kept", "yes");
    // The reply with status 404 has a JSON body, yet it counts as a failed transfer. The kept
    // member proves that the body was not handed on.
    EXPECT_NE(0, service.HttpGetJson(online.Url("/api/missing"),
                                     ServiceDelegate::DataCallback(&ServiceDelegate::DataHandler, &failed)));
    EXPECT_EQ("{ \"kept\": \"yes\" }", failed.body.AsString());
}

TEST(InProcessCalls, ResultCodes)
{
    // No host at all.
    ZServiceNativeApi detached(nullptr);
    ServiceResponse response;
    std::vector<std::string> names;
    // The API object exists but has no host, which gives -999. The service without a host below
    // has no API object at all and gives -1.
    EXPECT_EQ(-999, detached.CallService(ServiceRequest("toy", "GetThing", JsonObject()), response));
    EXPECT_EQ(-999, detached.ListServices(names));
    EXPECT_EQ(-999, detached.NotImplemented(ServiceRequest(), response));
    EXPECT_TRUE(detached.Connect(500));

    // A service built without a host has no API of its own.
    ToyService lonely;
    ASSERT_TRUE(lonely.Start());
    EXPECT_EQ(-1, lonely.CallService(ServiceRequest("toy", "GetThing", JsonObject()), response));

    ZService host;  // the table alone; nothing listens
    ToyService toy;
    // Only the calling service needs the host; the one being called is found through the table and
    // works without.
    ToyService caller(&host);
    ASSERT_TRUE(host.AddService("  Toy ", &toy));
    ASSERT_TRUE(host.AddService("Caller", &caller));
    // Init would start the services, but this host is never brought up, so the test does it
    // itself.
    ASSERT_TRUE(toy.Start());
    ASSERT_TRUE(caller.Start());
    ZServiceNativeApi api(&host);

    EXPECT_EQ(2, api.ListServices(names));
    // Names are kept trimmed and in lower case, so "  Toy " is listed as toy. The browser service
    // that a running host lists is absent, as Init was not called.
    EXPECT_EQ((std::vector<std::string>{"caller", "toy"}), names);

    // -200 and -203 come from the lookup and leave the reply alone, while -201 is the handler's
    // own result and comes with its text.
    struct Case {
        const char* service;
        const char* command;
        int result;
        std::string body;
    } cases[] = {
        {"TOY", "getthing", 0, "{ \"kept\": 1, \"status\": \"success\", \"data\": \"thing\" }"},
        {" toy ", "GetThing", 0, "{ \"kept\": 1, \"status\": \"success\", \"data\": \"thing\" }"},
        {"nothing", "GetThing", -200, "{ \"kept\": 1 }"},
        {"toy", "Nothing", -203, "{ \"kept\": 1 }"},  // no "Command not found!" in process
        {"toy", "Refuse", -201, "{ \"kept\": 1, \"status\": \"error\", \"error\": \"No, thank you\" }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + "/" + c.command);
        ServiceResponse reply;
        reply.body.SetInt("kept", 1);
        EXPECT_EQ(c.result, api.CallService(ServiceRequest(c.service, c.command, JsonObject()), reply));
        EXPECT_EQ(c.body, reply.body.AsString());
    }

    // One service calling another through its own in-process API.
    JsonObject data;
    data.SetString("target", "Toy");
    ServiceResponse forwarded;
    EXPECT_EQ(0, api.CallService(ServiceRequest("caller", "Forward", data, "POST"), forwarded));
    EXPECT_EQ("{ \"status\": \"success\", \"data\": \"thing\", \"inner_result\": 0 }", forwarded.body.AsString());
    data.SetString("target", "gone");
    ServiceResponse missing;
    // The call to Forward itself succeeds; that the service it looked for is gone shows only as
    // -200 in the body.
    EXPECT_EQ(0, api.CallService(ServiceRequest("caller", "Forward", data, "POST"), missing));
    EXPECT_EQ("{ \"inner_result\": -200 }", missing.body.AsString());
}

TEST(InProcessCalls, HostTableRules)
{
    ZService host;
    ToyService a;
    ToyService b;
    EXPECT_FALSE(host.AddService("  ", &a));
    EXPECT_FALSE(host.AddService("toy", nullptr));
    EXPECT_TRUE(host.AddService("Toy", &a));
    // A name taken in another spelling is the same entry: the later service replaces the earlier
    // one and the count stays at one.
    EXPECT_TRUE(host.AddService("TOY", &b));  // replaces
    EXPECT_EQ(&b, host.FindService(" toy"));
    // Blanks are removed at the ends only, not within a name.
    EXPECT_EQ(nullptr, host.FindService("to y"));
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(1, host.ListServices(names));
    EXPECT_EQ(std::vector<std::string>{"toy"}, names);
}
