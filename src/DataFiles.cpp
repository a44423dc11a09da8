/*
 * Lists the places where shipped data may lie, from the environment override down to the source
 * tree, and lets the caller's test pick the first that fits.
 */
#include "DataFiles.h"

#include <cstdlib>

#include "FileSystem.h"
#include "platform/ChildProcess.h"

namespace ZORVA {

std::vector<std::string> DataFolderCandidates(const std::string& sub) {
    std::vector<std::string> candidates;
    if (const char* data = std::getenv("ZORVA_DATA_DIR")) {
        if (*data) candidates.push_back(JoinPath(data, sub));
    }
    const std::string programDir = ChildProcess::OwnProgramDirectory();
    // With an empty program folder, JoinPath would give "data/..." relative to the current
    // directory, so these candidates are left out.
    if (!programDir.empty()) {
        candidates.push_back(JoinPath(programDir, "data/" + sub));
        candidates.push_back(JoinPath(programDir, "../data/" + sub));
        candidates.push_back(JoinPath(programDir, "../share/zorva/" + sub));
    }
#ifdef ZORVA_SOURCE_DATA_DIR
    // Programs run from a build tree find the files in the source tree.
    candidates.push_back(JoinPath(ZORVA_SOURCE_DATA_DIR, sub));
#endif
    return candidates;
}

std::string FindDataFolder(const std::string& sub, const std::function<bool(const std::string&)>& holds) {
    // Order decides: later folders are not tested once one passes.
    for (const std::string& folder : DataFolderCandidates(sub)) {
        if (holds(folder)) return folder;
    }
    return "";
}

}  // namespace ZORVA
