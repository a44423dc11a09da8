#pragma once
// Loads the shipped movie and TV pattern files into the process-wide pattern
// manager, offline (no pattern service), with a private data folder that is
// APPDATA while the object lives. Test suites that import media keep one.
#include "TestSupport.h"

namespace ZORVA {
namespace test {

class OfflinePatterns {
public:
    OfflinePatterns();
    bool Loaded() const { return loaded_; }

private:
    TempAppData data_;
    bool loaded_ = false;
};

}  // namespace test
}  // namespace ZORVA
