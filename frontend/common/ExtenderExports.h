#pragma once
// The three functions every front-end library (libZExtenderLib_<renderer>.so)
// exports, declared once for the library that defines them and the launcher
// that binds them by name. The launcher calls them in this order, from one
// thread: ExtenderInit, and only when it answered true ExtenderRun, then
// ExtenderShutdown.
//
// `instance` is always null on this platform. `launchPath` (the launcher's
// first command-line word) and `osDescription` are UTF-8 texts borrowed for
// the call: the library copies what it keeps. `hosted` is false when the
// launcher calls; a test host passes true.
//
// Libraries are built with hidden visibility so that each keeps its own
// singletons; these three stay visible.

#define ZORVA_EXTENDER_EXPORT __attribute__((visibility("default")))

extern "C" {
ZORVA_EXTENDER_EXPORT bool ExtenderInit(void* instance, const char* launchPath, const char* osDescription,
                                        bool hosted);
ZORVA_EXTENDER_EXPORT void ExtenderRun();
ZORVA_EXTENDER_EXPORT void ExtenderShutdown();
}

namespace ZORVA {

// The exports as the launcher binds them from a loaded library.
using ExtenderInitFunction = decltype(&ExtenderInit);
using ExtenderRunFunction = decltype(&ExtenderRun);
using ExtenderShutdownFunction = decltype(&ExtenderShutdown);

constexpr const char* kExtenderInitName = "ExtenderInit";
constexpr const char* kExtenderRunName = "ExtenderRun";
constexpr const char* kExtenderShutdownName = "ExtenderShutdown";

}  // namespace ZORVA
