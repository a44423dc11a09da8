#pragma once
// The main object as the bridge's tests see it (header only): a real
// configuration, the known profiles, the current profile and the service
// API. Tests derive from it for whatever else their code asks of the main
// object.
#include <cstdint>
#include <vector>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "services/api/UserProfile.h"

namespace ZORVA {
namespace test {

class BridgeContext : public FrontEndContext {
public:
    bool Init(ApplicationConfig&) override { return true; }
    bool Update(uint64_t, uint64_t) override { return true; }
    void Shutdown() override {}
    ApplicationConfig& GetConfig() override { return config; }
    UserInterface* GetUI() override { return nullptr; }
    bool OnKeyUp(int) override { return false; }
    bool FindProfile(int id, UserProfile& profile) override {
        for (const UserProfile& known : profiles) {
            if (known.id == id) {
                profile = known;
                return true;
            }
        }
        return false;
    }
    int GetCurrentProfileId() override { return currentId; }
    ZServiceApi* GetServiceApi() override { return api; }

    ApplicationConfig config;
    std::vector<UserProfile> profiles;
    int currentId = -1;
    ZServiceApi* api = nullptr;
};

}  // namespace test
}  // namespace ZORVA
