/*
 * Implements the loader over the dl functions, turning their failures into null or false, with a
 * reason text for opening and closing.
 */
#include "launcher/LibraryLoader.h"

#include <dlfcn.h>

namespace ZORVA {

namespace {

// dlerror clears its message when read, so it is called once and the result kept.
std::string LastError() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

class DlLibraryLoader : public LibraryLoader {
public:
    void* Open(const std::string& path, std::string& error) override {
        if (path.empty() || path.front() != '/') {
            error = "not an absolute path";
            return nullptr;
        }
        // RTLD_NOW makes unresolved functions fail here rather than in the middle of a run;
        // RTLD_LOCAL keeps one library's symbols from resolving references in libraries loaded
        // later.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) error = LastError();
        return library;
    }
    void* Symbol(void* library, const char* name) override {
        if (library == nullptr) return nullptr;
        ::dlerror();
        return ::dlsym(library, name);
    }
    bool Close(void* library, std::string& error) override {
        if (library == nullptr) {
            error = "no library";
            return false;
        }
        if (::dlclose(library) == 0) return true;
        error = LastError();
        return false;
    }
};

}  // namespace

LibraryLoader& LibraryLoader::System() {
    static DlLibraryLoader loader;
    return loader;
}

}  // namespace ZORVA
