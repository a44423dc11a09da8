#include "frontend/bridge/ASCommand.h"

#include "Logger.h"
#include "frontend/bridge/Events.h"
#include "frontend/bridge/ZServiceRemoteApi.h"

namespace ZORVA {

namespace {
// A sign-in goes on to the online service, so this leaves it time; the local
// server answers everything else in milliseconds.
constexpr long kCommandRequestLimitMs = 5000;
}  // namespace

EventHandler* ASCommand::Handler() const { return manager_ ? manager_->GetEventHandler() : nullptr; }

bool ASCommand::CheckArguments(const UiValue* args, unsigned argCount) const {
    if (argCount != kinds_.size()) {
        Logger::Instance().Log(LogLevelWarn, "Invalid number of arguments for command '%s'", name_.c_str());
        return false;
    }
    for (unsigned i = 0; i < argCount; ++i) {
        const int kind = args[i].GetTypeCode() & kUiKindMask;
        if (kind != kinds_[i]) {
            Logger::Instance().Log(LogLevelWarn, "Argument %u for command '%s' is invalid. Expected '%s', got '%s'",
                                   i + 1, name_.c_str(), UiTypeName(kinds_[i]), UiTypeName(kind));
            return false;
        }
    }
    return true;
}

ASCommandManager::ASCommandManager() = default;
ASCommandManager::~ASCommandManager() = default;

bool ASCommandManager::SetEventHandler(EventHandler* handler) {
    handler_ = handler;
    return true;
}

void ASCommandManager::Callback(MovieView* view, const std::string& method, const UiValue* args, unsigned argCount) {
    if (!handler_) {
        Logger::Instance().Log(LogLevelWarn, "No event handler installed for ASCommandManager. Event '%s' not handled.",
                               method.c_str());
        return;
    }
    auto it = commands_.find(method);
    if (it == commands_.end()) {
        Logger::Instance().Log(LogLevelWarn, "No command found with the name '%s'. Event not handled.", method.c_str());
        return;
    }
    ASCommand& command = *it->second;
    if (!command.CheckArguments(args, argCount)) {
        Logger::Instance().Log(LogLevelWarn, "Incorrect arguments for command '%s'.", method.c_str());
        return;
    }
    // The command's own copies of the arguments: holders refer to these,
    // and they live exactly as long as the call.
    std::vector<UiValue> local(args, args + argCount);
    UiCallScope scope;
    // The movie waits for the command, and the frames for the movie: the
    // server requests the command makes end within this time, together.
    ZServiceRemoteApi::ShortLimit limit(kCommandRequestLimitMs);
    views_.push_back(view);
    const bool handled = command.Execute(local.data(), argCount);
    views_.pop_back();
    if (!handled) {
        if (view) view->ClearExternalReturn();
        Logger::Instance().Log(LogLevelWarn, "ASCommandManager with unhandled command: '%s'", method.c_str());
    }
}

void ASCommandManager::RemoveAllCommands() {
    handler_ = nullptr;
    commands_.clear();
    order_.clear();
}

const ASCommand* ASCommandManager::GetCommand(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : it->second.get();
}

bool ASCommandManager::SetReturnValue(const UiValue& value) {
    MovieView* view = CurrentView();
    return view && view->SetExternalReturn(value);
}

}  // namespace ZORVA
