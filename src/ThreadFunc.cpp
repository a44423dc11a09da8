/*
 * Runs a worker's hooks on the thread that calls Run and carries stop requests to it from other
 * threads. Thread::Start calls PrepareRun before it creates the OS thread, and CancelRun if that
 * fails; Run then takes over the armed state and loops until Stop sets the request. The state
 * flags change here under stateMutex, which is free while a hook runs, so a hook may itself call
 * Stop or WaitForStop.
 */
#include "ThreadFunc.h"

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <typeinfo>

#include "Logger.h"

namespace ZORVA {

namespace {

// typeid on a polymorphic reference gives the dynamic type, so the log names the derived worker
// class.
std::string WorkerTypeName(const ThreadFunc& worker) {
    const char* mangled = typeid(worker).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
    // The demangler allocates its result with malloc; name already holds a copy, and freeing null
    // does nothing.
    std::free(demangled);
    return name;
}

}  // namespace

void ThreadFunc::PrepareRun() {
    std::lock_guard<std::mutex> lock(stateMutex);
    // A new start forgets the stop request of the previous run; a stop that
    // comes from here on, before the loop begins, is kept.
    if (!running.load()) stop.store(false);
    starting = true;
}

void ThreadFunc::CancelRun() {
    std::lock_guard<std::mutex> lock(stateMutex);
    starting = false;
}

void ThreadFunc::Stop() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (!running.load() && !starting) {
            return;
        }
        // Set under the mutex so that a waiter cannot test the flag, miss the notification and
        // then sleep out its whole interval.
        stop.store(true);
    }
    stateChanged.notify_all();
}

bool ThreadFunc::WaitForStop(int milliseconds) {
    std::unique_lock<std::mutex> lock(stateMutex);
    // Zero or a negative value only polls the flag, so an interval of 0 runs steps back to back.
    if (milliseconds > 0) {
        stateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return stop.load(); });
    }
    return stop.load();
}

// Only ever sets *failed to true, so the caller must pass it in as false.
void ThreadFunc::RunHook(void (ThreadFunc::*hook)(), const char* hookName, bool* failed) {
    try {
        (this->*hook)();
    } catch (const std::exception& e) {
        *failed = true;
        Logger::Instance().Log(LogLevelError, "[Thread] %s::%s threw: %s",
                               WorkerTypeName(*this).c_str(), hookName, e.what());
    } catch (...) {
        *failed = true;
        Logger::Instance().Log(LogLevelError, "[Thread] %s::%s threw an unknown exception",
                               WorkerTypeName(*this).c_str(), hookName);
    }
}

void ThreadFunc::Run() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        bool armed = starting;
        starting = false;
        if (running.load()) {
            return;
        }
        // A stop that arrived while the thread was being started wins;
        // a request left over from an earlier run does not.
        if (!armed) {
            stop.store(false);
        }
        running.store(true);
    }

    bool startFailed = false;
    RunHook(&ThreadFunc::OnStart, "OnStart", &startFailed);
    if (!startFailed) {
        // A stop kept from before the loop gives OnStart, no Step, then OnStop.
        while (!stop.load()) {
            bool stepFailed = false;
            RunHook(&ThreadFunc::Step, "Step", &stepFailed);
            if (WaitForStop(interval.load())) {
                break;
            }
        }
    }
    bool stopFailed = false;
    RunHook(&ThreadFunc::OnStop, "OnStop", &stopFailed);

    {
        std::lock_guard<std::mutex> lock(stateMutex);
        running.store(false);
    }
    stateChanged.notify_all();
}

void SleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

}  // namespace ZORVA
