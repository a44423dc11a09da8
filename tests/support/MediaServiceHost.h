#pragma once
// The Media service in the test process: the process's media manager on a new
// library in a temporary APPDATA (background work paused, so the checker and
// the updater leave the tree alone) and a service host with the Media service
// on a free loopback port. One per test suite.
#include <functional>
#include <memory>

#include "support/TestSupport.h"

namespace ZORVA {

class ZService;

namespace test {

class MediaServiceHost {
public:
    MediaServiceHost();
    // Stops what Start started.
    ~MediaServiceHost();
    MediaServiceHost(const MediaServiceHost&) = delete;
    MediaServiceHost& operator=(const MediaServiceHost&) = delete;

    // `fill` runs once the library is open and before the host listens.
    // False when the library or the host could not start.
    bool Start(const std::function<void()>& fill = nullptr);
    int Port() const { return port_; }

private:
    TempAppData appData_;
    std::unique_ptr<ZService> host_;
    bool started_ = false;
    int port_ = 0;
};

}  // namespace test
}  // namespace ZORVA
