#pragma once
// Lists written as one line of text: "a;b;c" and "key = value; key=value",
// as the debug settings and the console's request parameters use them.
#include <string>
#include <utility>
#include <vector>

namespace ZORVA {

// Every piece before a separator, empty pieces included, and the piece after
// the last separator when it is not empty. Without a separator (character 0)
// the whole text is the one piece. False (nothing added) for an empty text.
bool SplitString(const std::string& text, char separator, std::vector<std::string>& pieces);

// The pieces of SplitString that hold "=": key before the first "=", value
// after it, both trimmed of white space; pieces without "=" are skipped.
// False only when the text cannot be split (it is empty).
bool ParseKeyValueList(const std::string& text, std::vector<std::pair<std::string, std::string>>& pairs,
                       char separator);

}  // namespace ZORVA
