#pragma once
// Base of every service: a table of commands, each bound to a member function of
// the service, and the dispatch that looks a request's command up in it.
//
//   class StatusService : public ServiceDelegate {
//   protected:
//       void RegisterCommands() override {
//           RegisterHandler("GetMediaStatus", &StatusService::GetMediaStatus);
//       }
//       int GetMediaStatus(const ServiceRequest& request, ServiceResponse& response);
//   };
//
// Threads: HandleRequest runs on the web server's workers and on any thread that
// uses an in-process API, several at a time. The command table is read without a
// lock, so it is complete before the first request: commands are registered from
// Start (the host starts every service before it accepts requests) and never
// afterwards. Services keep their own mutable state locked.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/api/ServiceRequest.h"
#include "services/api/ServiceResponse.h"
#include "services/api/ServiceResult.h"

namespace ZORVA {

class ZService;
class ZServiceNativeApi;

class ServiceDelegate {
public:
    // A command handler: a function object over (request, response) giving the
    // handler's result.
    class callback_t {
    public:
        virtual ~callback_t() = default;
        virtual int Invoke(const ServiceRequest& request, ServiceResponse& response) = 0;
    };

    // Binds a command to a member function of the service object.
    template <typename Service>
    class CommandCallback : public callback_t {
    public:
        typedef int (Service::*Method)(const ServiceRequest&, ServiceResponse&);

        CommandCallback(Service* object, Method method) : object_(object), method_(method) {}

        int Invoke(const ServiceRequest& request, ServiceResponse& response) override
        {
            if (object_ == nullptr || method_ == nullptr)
                return InvalidCallback();
            return (object_->*method_)(request, response);
        }

    private:
        Service* object_;
        Method method_;
    };

    // Receives the reply text of an outside JSON service. Calling it without a
    // function gives kServiceInvalidCallback.
    struct DataCallback {
        typedef int (*Function)(const std::string* text, void* user);

        DataCallback() = default;
        DataCallback(Function function, void* user) : function(function), user(user) {}
        int operator()(const std::string* text) const
        {
            return function == nullptr ? static_cast<int>(kServiceInvalidCallback) : function(text, user);
        }

        Function function = nullptr;
        void* user = nullptr;
    };

    // Without a host: no in-process API of its own (CallService gives -1).
    ServiceDelegate();
    // With the host: the service gets its own in-process API bound to it.
    explicit ServiceDelegate(ZService* host);
    virtual ~ServiceDelegate();

    ServiceDelegate(const ServiceDelegate&) = delete;
    ServiceDelegate& operator=(const ServiceDelegate&) = delete;

    // Registers the commands; services with workers start them here too.
    virtual bool Start();
    virtual void Stop();
    // The host is about to stop: calls to outside servers in progress end now
    // and new ones fail, so that no request being served waits for one. Stop
    // follows.
    virtual void AbortOutsideCalls() {}
    // Looks the command up, case ignored (ASCII, no trimming): the handler's
    // result, or kServiceCommandNotFound with the response untouched.
    virtual int HandleRequest(const ServiceRequest& request, ServiceResponse& response);
    // Whether the HTTP host may wrap this service's replies for JSONP. A page of
    // any web site can read a JSONP reply with a <script> tag, so services whose
    // replies carry tokens answer plain JSON whatever the callback asks.
    virtual bool AllowsJsonp() const { return true; }
    // The registered command names, lower case, sorted.
    virtual void ListCommands(std::vector<std::string>& list) const;
    // Adds the command (name lower-cased) or replaces its callback. Before the
    // first request only (see above).
    virtual void RegisterCommand(const std::string& name, std::shared_ptr<callback_t> callback);

    // GET or POST to an outside JSON service: the HTTP client's code when the
    // transfer failed (the callback is not called), else the callback's result
    // on the reply text.
    virtual int HttpGetJson(const std::string& url, const DataCallback& callback);
    virtual int HttpPostJson(const std::string& url, const std::string& body, const DataCallback& callback);

    // Calls another service (or this one) in process through the service's own
    // API: that API's result, or kServiceInvalidCallback without one.
    virtual int CallService(const ServiceRequest& request, ServiceResponse& response);

    // The standard data callback; `user` is the ServiceResponse to fill. No text:
    // 0, response unchanged. A JSON object: the response becomes a new response
    // with that object as its body, 0. Anything else: "Invalid data received!",
    // kServiceInvalidData.
    static int DataHandler(const std::string* text, void* user);

    ZService* GetHost() const { return host_; }

protected:
    virtual void RegisterCommands() = 0;

    // RegisterCommand with a CommandCallback on a member function of this object.
    template <typename Service>
    void RegisterHandler(const std::string& name, int (Service::*method)(const ServiceRequest&, ServiceResponse&))
    {
        RegisterCommand(name, std::make_shared<CommandCallback<Service>>(static_cast<Service*>(this), method));
    }

private:
    static int InvalidCallback();

    std::map<std::string, std::shared_ptr<callback_t>> commands_;
    ZService* host_ = nullptr;
    std::unique_ptr<ZServiceNativeApi> api_;
};

}  // namespace ZORVA
