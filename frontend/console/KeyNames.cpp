/*
 * Translates between key names and virtual-key codes through one table, which both lookups share.
 * The table is built on first use and stays unchanged for the rest of the program.
 */
#include "frontend/console/KeyNames.h"

namespace ZORVA {

const std::map<std::string, int>& KeyNameTable() {
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> names = {
            {"BACK", 8},      {"TAB", 9},       {"CLEAR", 12},   {"RETURN", 13},  {"SHIFT", 16},
            {"CONTROL", 17},  {"ALT", 18},      {"PAUSE", 19},   {"CAPSLOCK", 20}, {"ESCAPE", 27},
            {"SPACE", 32},    {"PAGEUP", 33},   {"PAGEDOWN", 34}, {"END", 35},     {"HOME", 36},
            {"LEFT", 37},     {"UP", 38},       {"RIGHT", 39},   {"DOWN", 40},    {"INSERT", 45},
            {"DELETE", 46},   {"SCROLL", 145},  {"*", 106},      {"+", 107},      {"-", 109},
            {".", 110},       {"/", 111},
        };
        // Letters and digits have their ASCII codes: "A" is 65, "Z" 90, "0" 48 and "9" 57.
        for (int i = 0; i < 26; ++i) names[std::string(1, static_cast<char>('A' + i))] = 65 + i;
        for (int i = 0; i < 10; ++i) {
            names[std::string(1, static_cast<char>('0' + i))] = 48 + i;
            names["NUM" + std::to_string(i)] = 96 + i;
        }
        // "F1" is 112 and "F12" is 123.
        for (int i = 1; i <= 12; ++i) names["F" + std::to_string(i)] = 111 + i;
        return names;
    }();
    return table;
}

int KeyCodeFromName(const std::string& name) {
    const auto& table = KeyNameTable();
    auto it = table.find(name);
    return it == table.end() ? 0 : it->second;
}

// Scans the whole map if need be. No two names share a code, so a name found here leads back to
// the same code.
std::string KeyNameFromCode(int code) {
    for (const auto& entry : KeyNameTable()) {
        if (entry.second == code) return entry.first;
    }
    return "";
}

}  // namespace ZORVA
