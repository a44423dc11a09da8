#include "platform/IpcName.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ZORVA {

std::string QualifyIpcName(const std::string& name) {
    std::string qualified = "zorva-" + std::to_string(static_cast<unsigned long>(geteuid())) + "-";
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        qualified.push_back(plain ? static_cast<char>(c) : '_');
    }
    return qualified;
}

bool IsPrivateIpcObject(const std::string& qualifiedName) {
    // Boost.Interprocess keeps its named objects as POSIX shared memory,
    // which Linux shows under /dev/shm.
    struct stat info {};
    if (::lstat(("/dev/shm/" + qualifiedName).c_str(), &info) != 0) {
        return false;
    }
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace ZORVA
