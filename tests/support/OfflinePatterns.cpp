/*
 * Points the process-wide pattern manager at the shipped pattern folder; both settings precede
 * Initialize, whose result Loaded() reports.
 */
#include "OfflinePatterns.h"

#include "library/readers/PatternManager.h"

namespace ZORVA {
namespace test {

OfflinePatterns::OfflinePatterns() {
    PatternManager& patterns = PatternManager::GetInstance();
    patterns.SetServiceUrl("");
    patterns.SetShippedPatternDir(PatternManager::FindShippedPatternDir());
    loaded_ = patterns.Initialize("ZMediaServer");
}

}  // namespace test
}  // namespace ZORVA
