#include "SecretStore.h"
#include "frontend/common/ApplicationConfig.h"

namespace ZORVA {

namespace {

// The stored password is sealed with the front-end's own key (secret.key in
// its conf folder). Values written by older versions (scrambled) still open.
class SecretStorePasswordSealer : public PasswordSealer {
public:
    static constexpr const char* kContext = "AccountSettings/Accounts/Password";

    std::string Seal(const std::string& plain) override {
        std::string sealed;
        return SecretStore::ForProgram("ZORVA").Seal(plain, kContext, sealed) ? sealed : std::string();
    }
    bool Open(const std::string& stored, std::string& plain) override {
        return SecretStore::ForProgram("ZORVA").Open(stored, kContext, plain);
    }
};

}  // namespace

PasswordSealer& DefaultPasswordSealer() {
    static SecretStorePasswordSealer sealer;
    return sealer;
}

}  // namespace ZORVA
