#pragma once
#include <cstdint>
#include <string>

namespace ZORVA {

// What a HEAD probe of a URL told about the remote file.
struct RemoteFileInfo {
    int iContentLength = 0;      // announced length; -1 when none was announced, 0 when over INT_MAX
    int64_t iContentLength64 = 0;  // the announced length in full; -1 when none was announced
    int64_t iFileTime = 0;       // Last-Modified, seconds since 1970; -1 when none was sent
    std::string iContentType;    // kept as it was when none was announced
    std::string iFileTimeText;   // iFileTime as local "%Y-%m-%d %H:%M:%S"
    int iResponseCode = 0;       // HTTP status of the probe
};

}  // namespace ZORVA
