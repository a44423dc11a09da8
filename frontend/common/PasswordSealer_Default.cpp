#include "Utils.h"
#include "frontend/common/ApplicationConfig.h"

namespace ZORVA {

namespace {

// Stands in until the per-install secret store is linked: values read as
// the older versions wrote them.
class ScrambledPasswordSealer : public PasswordSealer {
public:
    std::string Seal(const std::string& plain) override { return ScrambleString(plain); }
    bool Open(const std::string& stored, std::string& plain) override {
        plain = UnscrambleString(stored);
        return !stored.empty() || plain.empty();
    }
};

}  // namespace

PasswordSealer& DefaultPasswordSealer() {
    static ScrambledPasswordSealer sealer;
    return sealer;
}

}  // namespace ZORVA
