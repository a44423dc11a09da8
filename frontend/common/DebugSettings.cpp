/*
 * Reads debug option texts: lists go through ParseKeyValueList, numbers through a hand-written
 * parser that clamps instead of failing.
 */
#include "frontend/common/DebugSettings.h"

#include <climits>
#include <cstdint>

#include "frontend/common/TextLists.h"

namespace ZORVA {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseDebugSettingsValue(const std::string& value) {
    std::vector<std::pair<std::string, std::string>> items;
    ParseKeyValueList(value, items, ';');
    return items;
}

int DebugSettingsNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // Capping after each digit keeps a long digit run from overflowing int64_t. The cap is one
        // above INT_MAX so that "-2147483648" still comes out exactly, while "2147483648" is cut
        // to 2147483647 below.
        if (number > static_cast<int64_t>(INT_MAX) + 1) number = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) number = -number;
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
    return static_cast<int>(number);
}

}  // namespace ZORVA
