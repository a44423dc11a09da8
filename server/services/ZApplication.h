#pragma once
// The lifecycle every ZORVA program's application object follows: Init brings
// the parts up, Run blocks until Stop, Shutdown takes them down again.

namespace ZORVA {

class ZApplication {
public:
    virtual ~ZApplication() = default;
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Run() = 0;
    // Safe from a signal handler and from any thread.
    virtual void Stop() = 0;
};

}  // namespace ZORVA
