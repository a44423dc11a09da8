/*
 * Turns doubles and decimal text into ints that stay in range: the converters clamp, while the id
 * parser refuses what does not fit.
 */
#include "frontend/bridge/UiNumbers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace ZORVA {

int TruncateToInt(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (truncated <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(truncated);
}

int DecimalToInt(const std::string& text) {
    errno = 0;
    // strtol saturates at the limits of long, so an overflowing text still clamps correctly where
    // long is wider than int.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool ParseDecimalId(const std::string& text, int& out) {
    if (text.empty()) return false;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value itself cannot overflow: 2147483648 fails at its last
        // digit.
        if (value > INT_MAX) return false;
    }
    out = static_cast<int>(value);
    return true;
}

std::string IntegerPartText(double value) { return std::to_string(TruncateToInt(value)); }

}  // namespace ZORVA
