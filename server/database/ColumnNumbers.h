#pragma once
// How a stored number becomes an int column value, shared by the SOCI column
// mappings and the rows read straight from SQLite so both read alike.
#include <cmath>
#include <cstdint>
#include <limits>

namespace ZORVA {

// SQLite's own rule for an integer read as a 32-bit int: the low 32 bits.
inline int LowBits(long long value) {
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

// A real read as an int: NaN gives 0, then toward zero, clamped to int.
inline int IntFromDouble(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

}  // namespace ZORVA
