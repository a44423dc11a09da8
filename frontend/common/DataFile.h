#pragma once
// The front-end's shipped data files (pictures, the UI movie).
#include <string>

namespace ZORVA {

// An absolute name as it is; a relative name ("background.png") as the first
// frontend data folder holding it (see DataFolderCandidates); a relative
// name found nowhere comes back unchanged, so errors name it.
std::string ResolveFrontendDataFile(const std::string& name);

}  // namespace ZORVA
