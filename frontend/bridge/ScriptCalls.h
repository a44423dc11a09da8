#pragma once
// Small pieces shared by the files that implement ActionScriptInterface:
// operation timing, callback holders and invokes. UI thread only.
#include <chrono>

#include "Profiler.h"
#include "frontend/bridge/Events.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {
namespace script_calls {

// Wall time of one operation, added under its tag only when the operation
// reaches its end (Done).
class OperationTimer {
public:
    explicit OperationTimer(const char* tag) : tag_(tag), start_(std::chrono::steady_clock::now()) {}
    void Done() {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
        Profiler::Instance().AddSample(tag_, spent.count());
    }

private:
    const char* tag_;
    std::chrono::steady_clock::time_point start_;
};

// The UI object inside a callback holder; undefined for anything else (every
// invoke on it then fails).
inline UiValue CallbackOf(UserData* data) {
    if (auto* holder = dynamic_cast<SimpleRefDataHolder<UiValue>*>(data)) return holder->Get();
    return UiValue();
}

inline bool InvokeOn(UiValue target, const char* name, const UiValue* args = nullptr, unsigned argCount = 0,
                     UiValue* result = nullptr) {
    UiValue ignored;
    return target.Invoke(name, result ? result : &ignored, args, argCount);
}

}  // namespace script_calls
}  // namespace ZORVA
