#include "frontend/common/DebugSettings.h"

#include <climits>
#include <cstdint>

namespace ZORVA {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseDebugSettingsValue(const std::string& value) {
    std::vector<std::pair<std::string, std::string>> items;
    size_t start = 0;
    for (;;) {
        const size_t end = value.find(';', start);
        const std::string item = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t equals = item.find('=');
        if (equals != std::string::npos) items.emplace_back(Trim(item.substr(0, equals)), Trim(item.substr(equals + 1)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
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
        if (number > static_cast<int64_t>(INT_MAX) + 1) number = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) number = -number;
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
    return static_cast<int>(number);
}

}  // namespace ZORVA
