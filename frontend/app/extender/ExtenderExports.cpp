// The exports of libZExtenderLib_<renderer>.so: everything else of the
// library stays hidden, so that it keeps its own singletons (log, settings,
// service connection) beside the host program's.
#include "frontend/app/ExtenderLibrary.h"
#include "frontend/common/ExtenderExports.h"

namespace {

// Runs once when the library is loaded into a process.
__attribute__((constructor)) void LoadHook() { ZORVA::OnExtenderLibraryLoad(); }

}  // namespace

extern "C" {

ZORVA_EXTENDER_EXPORT bool ExtenderInit(void* instance, const char* launchPath, const char* osDescription,
                                        bool hosted) {
    return ZORVA::ExtenderLibrary::Instance().Init(instance, launchPath, osDescription, hosted);
}

ZORVA_EXTENDER_EXPORT void ExtenderRun() { ZORVA::ExtenderLibrary::Instance().Run(); }

ZORVA_EXTENDER_EXPORT void ExtenderShutdown() { ZORVA::ExtenderLibrary::Instance().Shutdown(); }

}
