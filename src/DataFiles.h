#pragma once
// Where the programs find the data files they ship (pattern files, the
// front-end's pictures and movie): one search for every kind.
#include <functional>
#include <string>
#include <vector>

namespace ZORVA {

// The folders that may hold shipped data of the kind `sub` ("patterns",
// "frontend"), in the order they are tried: $ZORVA_DATA_DIR/<sub>, then
// data/<sub> beside and above the program's folder, share/zorva/<sub> above
// it, and last the source tree's data/<sub> (programs run from a build tree).
std::vector<std::string> DataFolderCandidates(const std::string& sub);

// The first candidate folder for which `holds` is true; "" when none is.
std::string FindDataFolder(const std::string& sub, const std::function<bool(const std::string&)>& holds);

}  // namespace ZORVA
