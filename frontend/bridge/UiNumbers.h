#pragma once
// Numbers and id texts from the UI movie as ints. A plain cast of NaN, an
// infinity or a value beyond int is undefined behaviour, so every place that
// truncates a number of the movie goes through these.
#include <string>

namespace ZORVA {

// NaN gives 0; otherwise toward zero, clamped to the int range.
int TruncateToInt(double value);

// Decimal text as the C library reads it (leading blanks, a sign, then the
// leading digits; 0 when there are none), clamped to the int range.
int DecimalToInt(const std::string& text);

// An id text that goes into a server command path: decimal digits only
// (no sign, blank or other character) within the int range. False for
// anything else, `out` unchanged.
bool ParseDecimalId(const std::string& text, int& out);

// The integer part of a number in decimal ("12" for 12.7, "0" for NaN).
std::string IntegerPartText(double value);

}  // namespace ZORVA
