#pragma once
// Opens, binds and closes shared libraries. The plug-ins go through this
// seam so that tests can make a step fail.
#include <string>

namespace ZORVA {

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // `path` is absolute. Null on failure, with the reason in `error`.
    virtual void* Open(const std::string& path, std::string& error) = 0;
    // Null when the library has no such symbol.
    virtual void* Symbol(void* library, const char* name) = 0;
    // False on failure, with the reason in `error`.
    virtual bool Close(void* library, std::string& error) = 0;

    // The process's loader over dlopen (RTLD_NOW | RTLD_LOCAL), dlsym and
    // dlclose. Only absolute paths are opened: a plain name would let the
    // system's search order pick whatever library of that name it finds.
    static LibraryLoader& System();
};

}  // namespace ZORVA
