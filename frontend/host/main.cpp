// ZFrontEndHost: loads a front-end library from its own folder by absolute
// path and runs it through its exports, as the launcher does, but hosted
// (no single-instance lock, no renderer choice). `ZFrontEndHost [renderer]`
// loads libZExtenderLib_<renderer>.so, GL by default.
// Exit codes: 0 the front-end ran and shut down, 1 it did not start, 2 the
// library or one of its exports is missing.
#include <cstdio>
#include <string>

#include "frontend/common/ExtenderExports.h"
#include "launcher/LibraryLoader.h"
#include "platform/ChildProcess.h"

using namespace ZORVA;

int main(int argc, char** argv) {
    const std::string renderer = argc > 1 ? argv[1] : "GL";
    const std::string folder = ChildProcess::OwnProgramDirectory();
    const std::string path = folder + "/libZExtenderLib_" + renderer + ".so";
    LibraryLoader& loader = LibraryLoader::System();
    std::string error;
    void* library = folder.empty() ? nullptr : loader.Open(path, error);
    if (!library) {
        std::fprintf(stderr, "Cannot load %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    auto init = reinterpret_cast<ExtenderInitFunction>(loader.Symbol(library, kExtenderInitName));
    auto run = reinterpret_cast<ExtenderRunFunction>(loader.Symbol(library, kExtenderRunName));
    auto shutdown = reinterpret_cast<ExtenderShutdownFunction>(loader.Symbol(library, kExtenderShutdownName));
    if (!init || !run || !shutdown) {
        std::fprintf(stderr, "%s lacks the front-end exports\n", path.c_str());
        loader.Close(library, error);
        return 2;
    }
    const std::string launchPath = argc > 0 ? argv[0] : "";
    const bool started = init(nullptr, launchPath.c_str(), "", true);
    if (started) run();
    shutdown();
    loader.Close(library, error);
    return started ? 0 : 1;
}
