#include "Utils.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <limits>
#include <locale.h>
#include <ostream>
#include <utility>
#include <vector>

#include <boost/regex.hpp>

#include "LogTexts.h"
#include "Logger.h"
#include "platform/SystemInfo.h"

namespace ZORVA {

// ---------------------------------------------------------------------------
// Calendar time

int64_t Now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

bool ToTimeT(int64_t value, time_t& out) {
    if (value < static_cast<int64_t>(std::numeric_limits<time_t>::min()) ||
        value > static_cast<int64_t>(std::numeric_limits<time_t>::max())) {
        return false;
    }
    out = static_cast<time_t>(value);
    return true;
}

std::string FormatTm(const struct tm& tm, const char* format) {
    if (!format || !*format) return std::string();
    char buffer[80];
    // strftime gives 0 both for an empty result and for one that does not fit;
    // either way there is nothing worth returning.
    size_t n = strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

}  // namespace

std::string FormatLocalTime(int64_t time, const char* format) {
    time_t t;
    struct tm tm;
    if (!ToTimeT(time, t) || !localtime_r(&t, &tm)) return std::string();
    return FormatTm(tm, format);
}

std::string FormatLocalNow(const char* format) { return FormatLocalTime(Now(), format); }

std::string NowCompactString() { return FormatLocalNow("%Y%m%d%H%M%S"); }

std::string FormatUtcIso(int64_t time) {
    time_t t;
    struct tm tm;
    if (!ToTimeT(time, t) || !gmtime_r(&t, &tm)) return std::string();
    return FormatTm(tm, "%Y-%m-%dT%H:%M:%SZ");
}

std::string NowUtcIsoString() { return FormatUtcIso(Now()); }

bool IsWithinSecondsOfNow(int year, int month, int day, int hour, int minute, int second, int n) {
    // timegm reads the fields as UTC directly, so no time-zone or daylight
    // saving rule of the machine can shift the comparison.
    if (year < INT_MIN + 1900 || month < INT_MIN + 1) return false;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    errno = 0;
    time_t given = timegm(&tm);
    if (given == static_cast<time_t>(-1) && errno != 0) return false;
    int64_t difference = Now() - static_cast<int64_t>(given);
    return -static_cast<int64_t>(n) < difference && difference < static_cast<int64_t>(n);
}

// ---------------------------------------------------------------------------
// System

bool GetOsVersionString(std::ostream& out, int* category) {
    if (category) *category = 0;
    std::string description;
    std::string error;
    int found = 0;
    if (!SystemInfo::DescribeOs(description, found, error)) {
        Logger::Instance().Log(LogLevelError, "Unable to determine OS version.");
        return false;
    }
    out << description;
    if (category) *category = found;
    return true;
}

int GetOsCategory() {
    std::ostream null(nullptr);  // discards the description
    int category = 0;
    if (!GetOsVersionString(null, &category)) return 0;
    switch (category) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        default: return 0;
    }
}

bool ShellOpen(const std::string& pathOrUrl) {
    return SystemInfo::OpenInDesktop(pathOrUrl);
}

// ---------------------------------------------------------------------------
// Text

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Conversions always read and write UTF-8, whatever locale the program has set
// (file names and every text the programs exchange are UTF-8). The C library
// converts under a private UTF-8 locale, switched per thread with uselocale.
locale_t Utf8Locale() {
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return locale;
}

class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() {
        if (locale_t l = Utf8Locale()) previous_ = uselocale(l);
    }
    ~ScopedUtf8Locale() {
        if (previous_) uselocale(previous_);
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};

std::string NarrowFrom(const wchar_t* text, size_t length) {
    ScopedUtf8Locale utf8;
    std::string result;
    result.reserve(length);
    char buffer[MB_LEN_MAX];
    mbstate_t state{};
    for (size_t i = 0; i < length; ++i) {
        size_t n = wcrtomb(buffer, text[i], &state);
        if (n == static_cast<size_t>(-1)) {
            state = mbstate_t{};
            n = wcrtomb(buffer, kReplacement, &state);
            if (n == static_cast<size_t>(-1)) continue;
        }
        result.append(buffer, n);
    }
    return result;
}

// Length in bytes of the UTF-8 sequence starting at text[i], 1 for a byte that
// starts no valid sequence (it then counts as one character of its own).
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 1;
    if (i + length > text.size()) return 1;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// Length of the well-formed UTF-8 sequence at text[i]; 0 when none starts there.
size_t WellFormedLength(const std::string& text, size_t i) {
    const size_t left = text.size() - i;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const auto continuation = [&](size_t k) { return k < left && (byte(k) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
        if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = WellFormedLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string MakeValidUtf8(const std::string& text) {
    if (IsValidUtf8(text)) return text;
    std::string result;
    result.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
        const size_t length = WellFormedLength(text, i);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result;
}

std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Back to the start of the character that straddles the limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::wstring ToWideString(const std::string& text) {
    ScopedUtf8Locale utf8;
    std::wstring result;
    result.reserve(text.size());
    mbstate_t state{};
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        wchar_t c;
        size_t n = mbrtowc(&c, p, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // An invalid or cut-off sequence: one replacement per bad byte.
            state = mbstate_t{};
            result.push_back(kReplacement);
            ++p;
            --left;
            continue;
        }
        if (n == 0) n = 1;  // an embedded NUL stays in the text
        result.push_back(c);
        p += n;
        left -= n;
    }
    return result;
}

std::string ToNarrowString(const wchar_t* text) {
    if (!text) return std::string();
    return NarrowFrom(text, wcslen(text));
}

std::string ToNarrowString(const std::wstring& text) { return NarrowFrom(text.data(), text.size()); }

std::string AbbreviateString(const std::string& text, unsigned maxLength) {
    if (maxLength < 20) maxLength = 20;

    // Byte offset where each character starts, plus the end.
    std::vector<size_t> starts;
    starts.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); i += Utf8SequenceLength(text, i)) starts.push_back(i);
    size_t characters = starts.size();
    if (characters <= maxLength) return text;
    starts.push_back(text.size());

    size_t tail = std::max<size_t>(maxLength / 3, 8);
    size_t head = maxLength - tail - 5;
    return text.substr(0, starts[head]) + " ... " + text.substr(starts[characters - tail]);
}

std::string Md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        Logger::Instance().Log(LogLevelError, "[ZORVA::Md5Hex] MD5 is not available");
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

namespace {
std::atomic<uint32_t> g_scrambleKey{kDefaultScrambleKey};
}  // namespace

void SetScrambleKey(uint32_t key) { g_scrambleKey.store(key, std::memory_order_relaxed); }

uint32_t GetScrambleKey() { return g_scrambleKey.load(std::memory_order_relaxed); }

std::string ScrambleString(const std::string& text) {
    const uint32_t key = GetScrambleKey();
    std::string result;
    result.reserve((text.size() + 3) / 4 * 8);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t packed = 0;
        size_t end = std::min(i + 4, text.size());
        for (size_t k = i; k < end; ++k) packed = (packed << 8) | static_cast<unsigned char>(text[k]);
        char digits[9];
        snprintf(digits, sizeof digits, "%08x", packed ^ key);
        result.append(digits, 8);
    }
    return result;
}

std::string UnscrambleString(const std::string& text) {
    if (text.empty() || text.size() % 8 != 0) return std::string();
    const uint32_t key = GetScrambleKey();
    std::string result;
    for (size_t i = 0; i < text.size(); i += 8) {
        uint32_t value = 0;
        for (size_t k = i; k < i + 8; ++k) {
            char c = text[k];
            uint32_t digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return std::string();
            value = (value << 4) | digit;
        }
        // A group of 0 is a group of text equal to the key; it decodes like
        // any other (ending the text there would cut the password short).
        uint32_t packed = value ^ key;
        for (int shift = 24; shift >= 0; shift -= 8) {
            char byte = static_cast<char>((packed >> shift) & 0xFF);
            if (byte != 0) result.push_back(byte);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// URLs

namespace {

// Matching is bounded by Boost's complexity limit; hostile input that hits it
// throws, and counts as no match.
bool SearchUrl(const std::string& text, const boost::regex& expression, boost::smatch& match) {
    try {
        return boost::regex_search(text, match, expression);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string GetUrlFileName(const std::string& url) {
    static const boost::regex expression(R"((ftp|http|https)://(.+)/([\w\d~_\-\.]+\.([\w\d]+)))");
    boost::smatch match;
    if (!SearchUrl(url, expression, match)) return std::string();
    return match[3].str();
}

std::string GetUrlHost(const std::string& url) {
    // The host ends at the port, the path, the query, the fragment or the end
    // of the text ("http://example.com" has no path at all).
    static const boost::regex expression(R"((ftp|http|https)://(([\w\d~-]+\.)*(\w+))(:\d+)?(?:[/?#]|\z))");
    boost::smatch match;
    if (!SearchUrl(url, expression, match)) return std::string();
    return match[2].str();
}

int ExtractLinks(const std::string& html, std::vector<std::string>& out) {
    static const boost::regex expression(R"re(<a\s+href="([\-:\w\d\.\/]+)">)re");
    try {
        boost::sregex_iterator it(html.begin(), html.end(), expression);
        for (boost::sregex_iterator end; it != end; ++it) out.push_back((*it)[1].str());
    } catch (const std::exception&) {
        // Keep the links found before the matcher gave up.
    }
    return static_cast<int>(out.size());
}

std::string MakeCacheFileName(const std::string& url) {
    // 16 hex digits (64 bits): with only a few, two posters of one large
    // library already share a name.
    const std::string hash = Md5Hex(url).substr(0, 16);
    const std::string name = GetUrlFileName(url);
    const size_t dot = name.rfind('.');
    if (name.empty() || dot == std::string::npos) return "_" + hash;
    return name.substr(0, dot) + "_" + hash + name.substr(dot);
}

}  // namespace ZORVA

namespace ZORVA {

namespace {

bool IsTokenCharacter(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '|' || c == '-' || c == '_' || c == '.' || c == '~' || c == '+' ||
           c == '/' || c == '=' || c >= 0x80;
}

// A member or parameter name under which a secret travels, whatever the
// secret looks like.
bool IsSecretName(std::string name)
{
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* part : {"token", "password", "passwd", "secret", "session", "signature", "cookie", "apikey",
                             "api_key", "authorization", "credential"}) {
        if (name.find(part) != std::string::npos)
            return true;
    }
    for (const char* whole : {"code", "key", "sig", "auth", "pin", "pass", "pwd"}) {
        if (name == whole)
            return true;
    }
    return false;
}

// The end of the quoted text whose first character is at `begin`: the index
// of its closing quote, or the end of the text.
size_t QuotedEnd(const std::string& text, size_t begin)
{
    size_t at = begin;
    while (at < text.size() && text[at] != '"')
        at += text[at] == '\\' ? 2 : 1;
    return std::min(at, text.size());
}

bool IsFormNameCharacter(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.';
}

// The values named secret ("token": "...", token=...) that start within the
// first `limit` bytes, as [begin, end) in ascending order. They are masked
// whole, also where they are short pieces between blanks.
std::vector<std::pair<size_t, size_t>> SecretValues(const std::string& text, size_t limit)
{
    std::vector<std::pair<size_t, size_t>> values;
    auto skipBlanks = [&](size_t at) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        return at;
    };
    size_t at = 0;
    while (at < limit && at < text.size()) {
        if (text[at] == '"') {
            const size_t nameEnd = QuotedEnd(text, at + 1);
            size_t next = skipBlanks(nameEnd + 1);
            if (nameEnd < text.size() && next < text.size() && text[next] == ':') {
                next = skipBlanks(next + 1);
                if (next < text.size() && text[next] == '"' && next + 1 < limit &&
                    IsSecretName(text.substr(at + 1, nameEnd - at - 1)))
                    values.emplace_back(next + 1, QuotedEnd(text, next + 1));
            }
            at = nameEnd + 1;
            continue;
        }
        const bool nameStart = IsFormNameCharacter(static_cast<unsigned char>(text[at])) &&
                               (at == 0 || !IsFormNameCharacter(static_cast<unsigned char>(text[at - 1])));
        if (!nameStart) {
            ++at;
            continue;
        }
        size_t nameEnd = at;
        while (nameEnd < text.size() && IsFormNameCharacter(static_cast<unsigned char>(text[nameEnd])))
            ++nameEnd;
        if (nameEnd < text.size() && text[nameEnd] == '=' && nameEnd + 1 < limit &&
            IsSecretName(text.substr(at, nameEnd - at))) {
            size_t end = nameEnd + 1;
            while (end < text.size() && std::strchr("&\"';,}\r\n", text[end]) == nullptr)
                ++end;
            values.emplace_back(nameEnd + 1, end);
            at = end;
            continue;
        }
        at = nameEnd;
    }
    return values;
}

}  // namespace

std::string ReplyForLog(const std::string& text)
{
    // Enough to tell an error page from a cut JSON text.
    const size_t kShown = 48;
    static const char hex[] = "0123456789abcdef";
    const std::vector<std::pair<size_t, size_t>> secrets = SecretValues(text, kShown);
    size_t nextSecret = 0;
    std::string shown;
    size_t at = 0;
    while (at < text.size() && at < kShown) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        while (nextSecret < secrets.size() && secrets[nextSecret].first < at)
            ++nextSecret;
        const size_t secretAt = nextSecret < secrets.size() ? secrets[nextSecret].first : text.size();
        if (at == secretAt) {
            if (secrets[nextSecret].second > at)
                shown += "***";
            at = secrets[nextSecret].second;
            ++nextSecret;
            continue;
        }
        if (IsTokenCharacter(c)) {
            // The whole run decides, also where it goes on past the part shown.
            size_t end = at;
            bool bar = false;
            while (end < text.size() && end < secretAt && IsTokenCharacter(static_cast<unsigned char>(text[end]))) {
                bar = bar || text[end] == '|';
                ++end;
            }
            if (bar || end - at >= 8)
                shown += "***";
            else
                shown.append(text, at, end - at);
            at = end;
            continue;
        }
        if (c < 0x20 || c == 0x7f || c == '\\' || c == '"') {
            shown += '\\';
            if (c == '\\' || c == '"') {
                shown += static_cast<char>(c);
            } else {
                shown += 'x';
                shown += hex[c >> 4];
                shown += hex[c & 0xf];
            }
        } else {
            shown += static_cast<char>(c);
        }
        ++at;
    }
    return std::to_string(text.size()) + " bytes: \"" + shown + (at < text.size() ? " ...\"" : "\"");
}

}  // namespace ZORVA
