/*
 * Builds the escaped copy one input byte at a time; the pointer overload adds the null case and
 * hands the rest to the string overload.
 */
#include "services/LogText.h"

namespace ZORVA {

std::string LogText(const std::string& text, size_t maxLength)
{
    static const char hex[] = "0123456789abcdef";
    // The limit counts input bytes, so escapes can make the result longer.
    const size_t length = text.size() < maxLength ? text.size() : maxLength;
    std::string out;
    out.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        // Made unsigned first, since a negative char would pass the test for control bytes and
        // index hex below its start.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    if (length < text.size())
        out += " ...";
    return out;
}

std::string LogText(const char* text, size_t maxLength)
{
    return text == nullptr ? std::string("(null)") : LogText(std::string(text), maxLength);
}

}  // namespace ZORVA
