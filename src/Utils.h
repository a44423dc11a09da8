#pragma once
// Small helpers shared by every program: the calendar clock and its text forms,
// the OS description, opening a URL or file in the desktop, text conversions,
// URL parsing, cache file names, MD5 as hex text and password scrambling.
//
// All of them are safe to call from several threads at once.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ZORVA {

// ---------------------------------------------------------------------------
// Calendar time. Values are signed 64-bit seconds since 1970-01-01 00:00:00
// UTC, taken from the system clock. Measure spans with std::chrono::steady_clock
// instead: the calendar clock jumps when the user or NTP sets it.

int64_t Now();

// strftime of `time` in local time; at most 79 characters. "" when the time
// cannot be converted, the format is null or the result would be longer.
std::string FormatLocalTime(int64_t time, const char* format);
// FormatLocalTime(Now(), format); log lines use "%Y-%m-%d %H:%M:%S".
std::string FormatLocalNow(const char* format);
// Local time now as "%Y%m%d%H%M%S".
std::string NowCompactString();
// UTC time as "%Y-%m-%dT%H:%M:%SZ" ("" when it cannot be converted).
std::string FormatUtcIso(int64_t time);
// FormatUtcIso(Now()).
std::string NowUtcIsoString();

// True when the UTC moment (month 1-12, year in full) lies strictly less than
// `n` seconds before or after now. Out-of-range fields are normalised (month 13
// is January of the next year); a moment that cannot be represented gives false.
bool IsWithinSecondsOfNow(int year, int month, int day, int hour, int minute, int second, int n);

// ---------------------------------------------------------------------------
// System.

// Writes the description of the running system to `out` (distribution, kernel,
// word size) and its category to *category. The category scale is the one the
// callers share: 0 unknown, 1 and 2 legacy systems, 3 a current system. False
// (category 0, one level-1 log line) when the system cannot be described.
bool GetOsVersionString(std::ostream& out, int* category);

// 0 when GetOsVersionString fails; otherwise its category + 1 (1 -> 2, 2 -> 3,
// 3 -> 4), anything else 0. A current system gives 4.
int GetOsCategory();

// Opens an http/https URL or an existing local file or folder with the user's
// desktop handler (browser, viewer). Anything else is refused. Returns true
// when the handler was started; it runs detached and is never waited for by
// the caller.
bool ShellOpen(const std::string& pathOrUrl);

// ---------------------------------------------------------------------------
// Text.

// UTF-8 to wide text (one wchar_t per code point). Invalid bytes become U+FFFD.
std::wstring ToWideString(const std::string& text);
// Wide text to UTF-8; a null pointer gives "". Invalid code points become U+FFFD.
std::string ToNarrowString(const wchar_t* text);
std::string ToNarrowString(const std::wstring& text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const std::string& text);
// The text with every byte that starts no well-formed UTF-8 sequence replaced
// by U+FFFD; valid text comes back unchanged.
std::string MakeValidUtf8(const std::string& text);
// At most maxBytes bytes of well-formed UTF-8 text, cut before the character
// that would not fit whole.
std::string CutUtf8(const std::string& text, size_t maxBytes);

// Shortens long text for display: a maximum below 20 counts as 20; text of at
// most maxLength characters is returned unchanged; otherwise the result is the
// head + " ... " + the last max(maxLength / 3, 8) characters, exactly maxLength
// characters in all. Characters are UTF-8 code points, never split.
std::string AbbreviateString(const std::string& text, unsigned maxLength);

// MD5 (RFC 1321) of the bytes as 32 lower-case hex digits.
std::string Md5Hex(const std::string& data);

// Reversible scrambling of a stored password into hex text (8 digits per
// started group of four bytes). It hides the text from casual reading and is
// no encryption. Text without zero bytes round-trips exactly.
std::string ScrambleString(const std::string& text);
// "" for text that is empty, not a multiple of 8 long, or not hex.
std::string UnscrambleString(const std::string& text);

// The scrambling key is a process-wide setting. Every program must use the
// same key (what one stores, the others read), so change it only from
// configuration at start-up, before anything is scrambled.
constexpr uint32_t kDefaultScrambleKey = 0xF7C1A59Eu;
void SetScrambleKey(uint32_t key);
uint32_t GetScrambleKey();

// ---------------------------------------------------------------------------
// URLs.

// The last path element with an extension of an ftp/http/https URL
// ("poster.jpg" of "http://host/images/poster.jpg?x=1"), or "".
std::string GetUrlFileName(const std::string& url);
// The host name of an ftp/http/https URL (without port), or "".
std::string GetUrlHost(const std::string& url);
// Appends the target of every <a href="..."> (plain link characters only) of
// the HTML to `out`, in order; returns out.size().
int ExtractLinks(const std::string& html, std::vector<std::string>& out);

// A cache file name for a downloaded URL: the URL's file-name stem + "_" +
// the first 16 hex digits of Md5Hex(url) + the extension (dot included);
// "_" + the 16 digits when the URL has no recognisable file name. The result
// is always one plain path component.
std::string MakeCacheFileName(const std::string& url);

}  // namespace ZORVA
