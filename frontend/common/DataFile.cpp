/*
 * Resolves a front-end data file by probing candidate folders until one contains it.
 */
#include "frontend/common/DataFile.h"

#include "DataFiles.h"
#include "FileSystem.h"

namespace ZORVA {

std::string ResolveFrontendDataFile(const std::string& name) {
    // Empty and absolute names skip the search.
    if (name.empty() || name[0] == '/') return name;
    const std::string folder =
        FindDataFolder("frontend", [&](const std::string& candidate) { return IsValidFile(JoinPath(candidate, name)); });
    return folder.empty() ? name : JoinPath(folder, name);
}

}  // namespace ZORVA
