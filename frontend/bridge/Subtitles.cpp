/*
 * Turns the bytes of an SRT file into a list of timed text entries. Load checks the extension,
 * reads the file within the size limit and passes the bytes through DecodeText to ParseSrt, a
 * line-by-line state machine. DecodeText settles the encoding first, so the parser has to deal
 * with UTF-8 only. Numbers are read leniently, and a text is refused in just two places: the
 * running number check in ParseSrt and the length check in ReadTimeLine.
 */
#include "frontend/bridge/Subtitles.h"

#include <cctype>
#include <cerrno>
#include <iterator>
#include <sstream>

#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"

namespace ZORVA {

namespace {

// A subtitle file is text of a few hundred kilobytes; a larger one is refused.
constexpr size_t kMaxFileBytes = 16u * 1024 * 1024;
// Longer lines are cut (at a character boundary); the rest of such a line is dropped.
constexpr size_t kMaxLineBytes = 1022;

// Writes one to four bytes by the size of the code: U+20AC takes the three-byte branch and becomes
// E2 82 AC. Surrogates are not checked here; FromUtf16 replaces them before calling.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Starts at `start` to skip the byte-order mark. A single odd byte at the end is dropped, because
// the loop needs two bytes for each unit.
std::string FromUtf16(const std::string& bytes, size_t start, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        // A high surrogate needs a whole unit after it to form a pair; at the end of the text it
        // falls through to the replacement below.
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // The index is not moved on here, so the unit after a lone high surrogate is still
                // decoded in its own right.
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::string FromWindows1252(const std::string& bytes) {
    // 0x80..0x9F differ from Latin-1; the five unassigned ones become U+FFFD.
    static const uint16_t kHigh[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes outside 0x80..0x9F equal their code points, so 0xE9 is written as U+00E9, the
        // bytes C3 A9.
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

// Also removes the carriage return that std::getline leaves on CRLF files; without that a blank
// line would not look empty to ParseSrt.
std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The leading decimal number of a text; 0 when it starts with none.
uint32_t LeadingNumber(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Stopping at the limit keeps the 64-bit value from overflowing, however many digits
        // follow.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

// hh:mm:ss,mmm read by position.
uint32_t ReadTimestamp(const std::string& stamp) {
    // The caller must pass at least 12 characters, since substr throws when its start lies past
    // the end. "00:01:02,345" gives 60000 + 2000 + 345 = 62345.
    const uint64_t hours = LeadingNumber(stamp.substr(0, 2));
    const uint64_t minutes = LeadingNumber(stamp.substr(3, 2));
    const uint64_t seconds = LeadingNumber(stamp.substr(6, 2));
    const uint64_t millis = LeadingNumber(stamp.substr(9, 3));
    return static_cast<uint32_t>(hours * 3600000 + minutes * 60000 + seconds * 1000 + millis);
}

bool ReadTimeLine(const std::string& line, SubtitleEntry& entry) {
    // Finds the first blank, '-' or '>', not the whole arrow. In "00:01:02,345 --> 00:01:04,000"
    // that is index 12, and the end time starts five characters later at 17, so the line needs at
    // least 29 characters.
    const size_t split = line.find_first_of(" ->");
    if (split == std::string::npos || split < 12 || line.size() < split + 5 + 12) return false;
    entry.startMs = ReadTimestamp(line.substr(0, split));
    entry.endMs = ReadTimestamp(line.substr(split + 5, 12));
    return true;
}

}  // namespace

void Subtitles::Clear() { entries.clear(); }

std::string Subtitles::DecodeText(const std::string& bytes) {
    // The mark has to go: left in place, it would stand before the first entry's number, which
    // would then read as 0 and be refused.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        const std::string rest = bytes.substr(3);
        return IsValidUtf8(rest) ? rest : FromWindows1252(rest);
    }
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) return FromUtf16(bytes, 2, false);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) return FromUtf16(bytes, 2, true);
    return IsValidUtf8(bytes) ? bytes : FromWindows1252(bytes);
}

bool Subtitles::Load(const std::string& path) {
    Clear();
    if (path.empty()) return false;
    const std::string extension = GetFileExtension(path);
    if (extension.empty()) return false;
    std::string lower;
    for (char c : extension) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != ".srt") {
        Logger::Instance().Log(LogLevelError, "Unsupported subtitle format in '%s'", path.c_str());
        return false;
    }
    std::string bytes;
    if (!ReadRegularFile(path, bytes, kMaxFileBytes, true)) {
        // Taken at once, as the logging calls below may change errno.
        const int error = errno;
        if (error == EFBIG || error == EINVAL) {
            Logger::Instance().Log(LogLevelError, "Error on reading subtitle file '%s' (%s)", path.c_str(),
                                   error == EFBIG ? "too large" : "not a regular file");
        } else {
            Logger::Instance().Log(LogLevelError, "Unable to open file '%s'", path.c_str());
        }
        return false;
    }
    if (!ParseSrt(DecodeText(bytes))) {
        Logger::Instance().Log(LogLevelError, "Error on reading subtitle file '%s'", path.c_str());
        return false;
    }
    return true;
}

// Appends to the entries already there, while the expected number starts at 1 again; Load clears
// first for that reason.
bool Subtitles::ParseSrt(const std::string& text) {
    enum class State { Number, Times, Text };
    State state = State::Number;
    size_t count = 0;
    std::istringstream lines(text);
    std::string raw;
    while (std::getline(lines, raw)) {
        const std::string line = Trim(raw.size() > kMaxLineBytes ? CutUtf8(raw, kMaxLineBytes) : raw);
        switch (state) {
            case State::Number: {
                if (LeadingNumber(line) != count + 1) {
                    Logger::Instance().Log(LogLevelError, "Error in parsing subtitles: '%s'", line.c_str());
                    return false;
                }
                // Added before its times are known, so that the next two states can fill it
                // through entries.back().
                entries.emplace_back();
                state = State::Times;
                break;
            }
            case State::Times:
                if (!ReadTimeLine(line, entries.back())) {
                    Logger::Instance().Log(LogLevelError, "Error in parsing subtitles: '%s'", line.c_str());
                    return false;
                }
                state = State::Text;
                break;
            case State::Text:
                if (line.empty()) {
                    // Only the blank line after a text closes an entry and raises the expected
                    // number.
                    ++count;
                    state = State::Number;
                } else {
                    std::string& entryText = entries.back().text;
                    if (!entryText.empty()) entryText += "<br>";
                    entryText += line;
                }
                break;
        }
    }
    // The last entry needs no blank line after it, and an empty text is a success with no entries.
    return true;
}

}  // namespace ZORVA
