/*
 * Cuts one-line lists into pieces and pairs; ParseKeyValueList runs SplitString first and then
 * trims keys and values. Both append to the caller's vector without clearing it, so earlier
 * contents stay in front.
 */
#include "frontend/common/TextLists.h"

namespace ZORVA {

namespace {

std::string TrimSpace(const std::string& text) {
    const char* const space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    // Text of white space only becomes empty; last is then sure to exist.
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace

bool SplitString(const std::string& text, char separator, std::vector<std::string>& pieces) {
    if (text.empty()) return false;
    if (separator == '\0') {
        pieces.push_back(text);
        return true;
    }
    size_t start = 0;
    // "a;;b;" gives "a", "" and "b": after the final separator start equals the size, so no
    // further piece is added.
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return true;
}

bool ParseKeyValueList(const std::string& text, std::vector<std::pair<std::string, std::string>>& pairs,
                       char separator) {
    std::vector<std::string> pieces;
    if (!SplitString(text, separator, pieces)) return false;
    for (const std::string& piece : pieces) {
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) continue;
        // "a = b=c" becomes "a" and "b=c"; "=x" is kept with an empty key.
        pairs.emplace_back(TrimSpace(piece.substr(0, equals)), TrimSpace(piece.substr(equals + 1)));
    }
    return true;
}

}  // namespace ZORVA
