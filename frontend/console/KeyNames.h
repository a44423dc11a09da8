#pragma once
// The key names of the command language and their Windows virtual-key
// codes (the codes the window reports). Names are upper case and matched
// exactly.
#include <map>
#include <string>

namespace ZORVA {

// All 85 names.
const std::map<std::string, int>& KeyNameTable();
// 0 for a name that is not in the table.
int KeyCodeFromName(const std::string& name);
// "" for a code without a name.
std::string KeyNameFromCode(int code);

}  // namespace ZORVA
