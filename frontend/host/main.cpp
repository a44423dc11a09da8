// ZFrontEndHost: loads a front-end library from its own folder by absolute
// path and runs it through its exports, as the launcher does, but hosted
// (no single-instance lock, no renderer choice). `ZFrontEndHost [renderer
// [runs]]` loads libZExtenderLib_<renderer>.so, GL by default, and runs it
// `runs` times (1 by default), unloading it after each run: a launcher that
// starts the front-end again does the same in one process.
// Exit codes: 0 the front-end ran and shut down, 1 it did not start, 2 the
// library or one of its exports is missing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/common/ExtenderExports.h"
#include "launcher/LibraryLoader.h"
#include "platform/ChildProcess.h"

using namespace ZORVA;

namespace {

int RunOnce(const std::string& path, const std::string& launchPath) {
    LibraryLoader& loader = LibraryLoader::System();
    std::string error;
    void* library = loader.Open(path, error);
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
    const bool started = init(nullptr, launchPath.c_str(), "", true);
    if (started) run();
    shutdown();
    loader.Close(library, error);
    return started ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string renderer = argc > 1 ? argv[1] : "GL";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    const std::string folder = ChildProcess::OwnProgramDirectory();
    if (folder.empty()) {
        std::fprintf(stderr, "Cannot find the program's own folder\n");
        return 2;
    }
    const std::string path = folder + "/libZExtenderLib_" + renderer + ".so";
    const std::string launchPath = argc > 0 ? argv[0] : "";
    int result = 0;
    for (int i = 0; i < runs && result == 0; ++i) result = RunOnce(path, launchPath);
    return result;
}
