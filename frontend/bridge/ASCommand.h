#pragma once
// The receiving end of the movie's calls: one command object per function
// name, the argument count and kinds checked before a command runs, and the
// event handler the commands hand their events to.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/kit/Movie.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

class EventHandler;
class ASCommandManager;

class ASCommand {
public:
    ASCommand(const std::string& name, const std::vector<int>& kinds) : name_(name), kinds_(kinds) {}
    virtual ~ASCommand() = default;
    // True when the call was handled.
    virtual bool Execute(const UiValue* args, unsigned argCount) = 0;

    // The count must match, and each kind (type code & 0x8F) exactly;
    // refusals are logged.
    bool CheckArguments(const UiValue* args, unsigned argCount) const;

    const std::string& GetName() const { return name_; }
    const std::vector<int>& GetKinds() const { return kinds_; }

    // Set by the manager before Execute.
    void Attach(ASCommandManager* manager) { manager_ = manager; }

protected:
    ASCommandManager* Manager() const { return manager_; }
    // The installed handler (null without one).
    EventHandler* Handler() const;

private:
    std::string name_;
    std::vector<int> kinds_;
    ASCommandManager* manager_ = nullptr;
};

class ASCommandManager : public ExternalInterface {
public:
    ASCommandManager();
    ~ASCommandManager() override;

    bool SetEventHandler(EventHandler* handler);
    EventHandler* GetEventHandler() const { return handler_; }

    // Registers a command of class T (constructed with the name and kinds);
    // false for an empty name or a name already taken (the first stays).
    template <typename T>
    bool AddCommand(const std::string& name, const std::vector<int>& kinds) {
        if (name.empty()) return false;
        if (commands_.count(name)) return false;
        std::unique_ptr<ASCommand> command(new T(name, kinds));
        command->Attach(this);
        commands_.emplace(name, std::move(command));
        order_.push_back(name);
        return true;
    }

    void Callback(MovieView* view, const std::string& method, const UiValue* args, unsigned argCount) override;
    void RemoveAllCommands();

    size_t CommandCount() const { return commands_.size(); }
    bool HasCommand(const std::string& name) const { return commands_.count(name) > 0; }
    // The command of that name (null when none); the names in the order
    // they were registered.
    const ASCommand* GetCommand(const std::string& name) const;
    const std::vector<std::string>& RegistrationOrder() const { return order_; }

    // The return value of the running call; false outside a call.
    bool SetReturnValue(const UiValue& value);
    // The view whose call runs now (null outside a call).
    MovieView* CurrentView() const { return views_.empty() ? nullptr : views_.back(); }

private:
    EventHandler* handler_ = nullptr;
    std::map<std::string, std::unique_ptr<ASCommand>> commands_;
    std::vector<std::string> order_;
    std::vector<MovieView*> views_;
};

}  // namespace ZORVA
