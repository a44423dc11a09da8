/*
 * Wraps json-c's reference-counted values in C++ handles that read, build, compare, parse and
 * print JSON. A handle owns one reference or is null, which also stands for JSON null; copying it
 * shares the underlying object instead of duplicating it. Reads go through Member or Element,
 * which lend a pointer, to conversion helpers that check type and range. Writes build a new json-c
 * object and pass its reference to Put or Push, which own it from then on. Text, whether for a
 * string conversion, a stream or a file, is produced by the recursive Write.
 */
#include "JsonValue.h"

#include <json-c/json.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include "FileSystem.h"
#include "LogTexts.h"
#include "Logger.h"

namespace ZORVA {

namespace {

// json-c keeps every integer in one 64-bit type (signed, or unsigned above
// INT64_MAX); callers still see the split into 32-bit and 64-bit integers.
JsonType TypeOf(json_object* value)
{
    // json-c represents JSON null as a null pointer, so a missing member and a null one look the
    // same here.
    if (value == nullptr)
        return JsonTypeNull;
    const json_type type = json_object_get_type(value);
    if (type == json_type_int) {
        const int64_t number = json_object_get_int64(value);
        // 2147483647 is reported as JsonTypeInt and 2147483648 as JsonTypeInt64. Values above
        // INT64_MAX read as INT64_MAX and so land in JsonTypeInt64 too.
        return (number >= INT32_MIN && number <= INT32_MAX) ? JsonTypeInt : JsonTypeInt64;
    }
    // The cast relies on JsonType numbering the remaining kinds exactly as json_type does.
    return static_cast<JsonType>(type);
}

bool Is(json_object* value, json_type type)
{
    return value != nullptr && json_object_is_type(value, type);
}

// An integer value as signed 64 bits; false for unsigned values above INT64_MAX.
bool IntegerAsInt64(json_object* value, int64_t& out)
{
    const int64_t number = json_object_get_int64(value);
    // json-c clamps an unsigned value that is too large to INT64_MAX. The second read tells a
    // clamped value from a genuine INT64_MAX, which is accepted.
    if (number == INT64_MAX && json_object_get_uint64(value) > static_cast<uint64_t>(INT64_MAX))
        return false;
    out = number;
    return true;
}

// An integer value as unsigned 64 bits; false for negative values.
bool IntegerAsUInt64(json_object* value, uint64_t& out)
{
    // This test must come first: read as unsigned, a negative number comes back as 0 and would
    // look valid.
    if (json_object_get_int64(value) < 0)
        return false;
    out = json_object_get_uint64(value);
    return true;
}

// Decimal conversion of leading digits (after blanks and an optional sign), as
// strtoll reads them, but text without digits and overflow fail.
bool TextAsMagnitude(const std::string& text, bool& negative, uint64_t& magnitude)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // At least one digit is required, so an empty text, "-" and "abc" fail instead of reading as
    // 0.
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests for overflow before multiplying. At the last digit of 18446744073709551615,
        // magnitude is 1844674407370955161 and the limit (UINT64_MAX - 5) / 10 is the same, so it
        // passes; with a final 6 the limit drops by one and the text is refused.
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // Whatever follows the digits is ignored: "42 px" gives 42.
    return true;
}

bool TextAsInt64(const std::string& text, int64_t& out)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!TextAsMagnitude(text, negative, magnitude))
        return false;
    if (negative) {
        // The negative range reaches one further than the positive one, to a magnitude of
        // 9223372036854775808.
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1)
            return false;
        // That largest magnitude does not fit in int64_t before it is negated, so INT64_MIN is
        // named directly.
        out = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                  : -static_cast<int64_t>(magnitude);
        return true;
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX))
        return false;
    out = static_cast<int64_t>(magnitude);
    return true;
}

bool TextAsUInt64(const std::string& text, uint64_t& out)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!TextAsMagnitude(text, negative, magnitude))
        return false;
    // "-0" is accepted as 0, while "-1" fails instead of wrapping to a huge number.
    if (negative && magnitude != 0)
        return false;
    out = magnitude;
    return true;
}

// Only for values already known to be strings. The explicit length keeps text with embedded zero
// bytes whole.
std::string StringOf(json_object* value)
{
    const char* text = json_object_get_string(value);
    return std::string(text, static_cast<size_t>(json_object_get_string_len(value)));
}

// Whether a number may also be given as text. Object members accept text for every integer width.
// Array elements accept it only through the 32-bit getters: "5" in an array is read by GetInt but
// refused by GetInt64.
enum class NumberText { Integers, IntegersAndText };

bool ToInt64(json_object* value, int64_t& out, NumberText accepted)
{
    if (Is(value, json_type_int))
        return IntegerAsInt64(value, out);
    if (accepted == NumberText::IntegersAndText && Is(value, json_type_string))
        return TextAsInt64(StringOf(value), out);
    return false;
}

bool ToUInt64(json_object* value, uint64_t& out, NumberText accepted)
{
    if (Is(value, json_type_int))
        return IntegerAsUInt64(value, out);
    if (accepted == NumberText::IntegersAndText && Is(value, json_type_string))
        return TextAsUInt64(StringOf(value), out);
    return false;
}

// Converts through 64 bits so that the range is checked before narrowing: 2147483648 fails instead
// of turning negative. `out` is written only on success.
bool ToInt(json_object* value, int& out)
{
    int64_t number = 0;
    if (!ToInt64(value, number, NumberText::IntegersAndText) || number < INT_MIN || number > INT_MAX)
        return false;
    out = static_cast<int>(number);
    return true;
}

bool ToUInt(json_object* value, unsigned& out)
{
    uint64_t number = 0;
    if (!ToUInt64(value, number, NumberText::IntegersAndText) || number > UINT_MAX)
        return false;
    out = static_cast<unsigned>(number);
    return true;
}

// 9223372036854775807 is stored as a number, 9223372036854775808 as the string
// "9223372036854775808". JsonObject::GetUInt64 reads both forms back.
json_object* NewUInt64(uint64_t value)
{
    if (value <= static_cast<uint64_t>(INT64_MAX))
        return json_object_new_int64(static_cast<int64_t>(value));
    // Kept as text so that readers of 64-bit signed integers never see it wrap.
    const std::string digits = std::to_string(value);
    return json_object_new_string_len(digits.data(), static_cast<int>(digits.size()));
}

json_object* NewUInt(unsigned value)
{
    if (value <= static_cast<unsigned>(INT_MAX))
        return json_object_new_int(static_cast<int>(value));
    // An unsigned such as 3000000000 is far below INT64_MAX, so NewUInt64 makes it a 64-bit number
    // here, not text.
    return NewUInt64(value);
}

// A length of zero or less means that `text` ends at its terminating zero; with a positive length
// exactly that many bytes are read, so they must exist. A null pointer becomes an empty string,
// not JSON null.
json_object* NewCString(const char* text, int length)
{
    if (text == nullptr)
        return json_object_new_string("");
    if (length <= 0)
        return json_object_new_string(text);
    return json_object_new_string_len(text, length);
}

// Adds a reference for a new owner. Nothing is copied: a change made through one owner is seen by
// the others. A pointer borrowed from Member, Element or Handle must pass through here before
// something that takes ownership receives it.
json_object* Share(json_object* value)
{
    return value == nullptr ? nullptr : json_object_get(value);
}

// ---- Printing --------------------------------------------------------------
// One writer serves the indented printer and the compact text. The compact
// layout is json-c's spaced form, so stored JSON keeps its familiar shape; names
// and strings are escaped the way json-c escapes strings; doubles are written
// in the shortest text that reads back to the same value, and NaN or infinity,
// which JSON cannot express, as null.

void AppendEscaped(std::string& out, const char* text, size_t length)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        // Where char is signed, the bytes of a UTF-8 sequence would be negative and be taken for
        // control characters below; as unsigned they are 0x80 and up.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\f': out += "\\f"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void AppendDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    // Without a precision, to_chars picks the shortest text that reads back exactly. 3.0 comes out
    // as "3" and gets ".0" appended below; 1e+30 already has an exponent and stays as it is.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out.append(text);
    // Keep it a double when read back.
    if (text.find_first_of(".eE") == std::string_view::npos)
        out += ".0";
}

void AppendInteger(std::string& out, json_object* value)
{
    char buffer[32];
    const int64_t number = json_object_get_int64(value);
    std::to_chars_result result;
    // Numbers that are not negative go through the unsigned read, since the signed one would print
    // everything above INT64_MAX as INT64_MAX.
    if (number < 0)
        result = std::to_chars(buffer, buffer + sizeof buffer, number);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, json_object_get_uint64(value));
    out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

void AppendIndent(std::string& out, int count)
{
    if (count > 0)
        out.append(static_cast<size_t>(count), ' ');
}

// Indented when `step` >= 0; the compact spaced form when `step` < 0.
void Write(std::string& out, json_object* value, int depth, int step)
{
    // An object whose member a is the array of 1 and 2 reads { "a": [ 1, 2 ] } in the compact
    // form. In the indented form each member and element gets its own line, `step` blanks deeper
    // than its parent.
    const bool pretty = step >= 0;
    switch (value == nullptr ? json_type_null : json_object_get_type(value)) {
    case json_type_null:
        out += "null";
        return;
    case json_type_boolean:
        out += json_object_get_boolean(value) ? "true" : "false";
        return;
    case json_type_double:
        AppendDouble(out, json_object_get_double(value));
        return;
    case json_type_int:
        AppendInteger(out, value);
        return;
    case json_type_string:
        AppendEscaped(out, json_object_get_string(value),
                      static_cast<size_t>(json_object_get_string_len(value)));
        return;
    case json_type_object: {
        out += '{';
        bool first = true;
        json_object_object_foreach(value, key, member) {
            if (!first)
                out += ',';
            first = false;
            if (pretty) {
                out += '\n';
                AppendIndent(out, (depth + 1) * step);
            } else {
                out += ' ';
            }
            // Keys arrive as zero-terminated C strings, so their length has to be measured, unlike
            // that of string values.
            AppendEscaped(out, key, std::strlen(key));
            out += ": ";
            Write(out, member, depth + 1, step);
        }
        // The closing brace moves to a line of its own only if a member was written: an empty
        // object stays {} when indented and is { } in the compact form.
        if (pretty && !first) {
            out += '\n';
            AppendIndent(out, depth * step);
        }
        out += pretty ? "}" : " }";
        return;
    }
    case json_type_array: {
        out += '[';
        const size_t size = json_object_array_length(value);
        for (size_t i = 0; i < size; ++i) {
            if (i > 0)
                out += ',';
            if (pretty) {
                out += '\n';
                AppendIndent(out, (depth + 1) * step);
            } else {
                out += ' ';
            }
            Write(out, json_object_array_get_idx(value, i), depth + 1, step);
        }
        // As with objects, an empty array stays on one line.
        if (pretty && size > 0) {
            out += '\n';
            AppendIndent(out, depth * step);
        }
        out += pretty ? "]" : " ]";
        return;
    }
    }
}

}  // namespace

// ---- KeyNotFound ---------------------------------------------------------------

KeyNotFound::KeyNotFound(const std::string& key)
    : key_(key), message_("Key not found! key: " + key)
{
}

KeyNotFound::~KeyNotFound() = default;

// The message is put together in the constructor, so nothing here can throw. The pointer is valid
// as long as the exception object lives.
const char* KeyNotFound::what() const noexcept
{
    return message_.c_str();
}

// ---- JsonValue -------------------------------------------------------------------

JsonValue::JsonValue() : value_(nullptr) {}

// Takes over the caller's reference without adding one.
JsonValue::JsonValue(json_object* owned) : value_(owned) {}

// The copy refers to the same json-c object, so changing the contents through either is visible in
// both; DeepCopy gives an independent one.
JsonValue::JsonValue(const JsonValue& other) : value_(Share(other.value_)) {}

JsonValue::JsonValue(JsonValue&& other) noexcept : value_(other.value_)
{
    other.value_ = nullptr;
}

JsonValue::~JsonValue()
{
    Reset(nullptr);
}

// `owned` must bring its own reference. That also lets a value be replaced by a part of itself:
// the part has been counted separately and outlives the release of its parent.
void JsonValue::Reset(json_object* owned)
{
    json_object* old = value_;
    value_ = owned;
    if (old != nullptr)
        json_object_put(old);
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    // Handles on the same object already hold a reference each, so there is nothing to exchange.
    // This covers self-assignment as well.
    if (value_ != other.value_)
        Reset(Share(other.value_));
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    if (this != &other) {
        json_object* taken = other.value_;
        // The source is left null and the reference changes hands without being counted again.
        other.value_ = nullptr;
        Reset(taken);
    }
    return *this;
}

// Assigning a plain value points this handle at a new json-c object. Other handles on the old
// object, and any object or array containing it, keep the old value.
JsonValue& JsonValue::operator=(int value)
{
    Reset(json_object_new_int(value));
    return *this;
}

JsonValue& JsonValue::operator=(int64_t value)
{
    Reset(json_object_new_int64(value));
    return *this;
}

JsonValue& JsonValue::operator=(float value)
{
    // Widening keeps the float's rounding visible: 0.1f is stored as 0.10000000149011612.
    Reset(json_object_new_double(static_cast<double>(value)));
    return *this;
}

JsonValue& JsonValue::operator=(double value)
{
    Reset(json_object_new_double(value));
    return *this;
}

JsonValue& JsonValue::operator=(bool value)
{
    Reset(json_object_new_boolean(value ? 1 : 0));
    return *this;
}

JsonValue& JsonValue::operator=(const std::string& value)
{
    Reset(json_object_new_string_len(value.data(), static_cast<int>(value.size())));
    return *this;
}

JsonValue& JsonValue::operator=(const char* value)
{
    // A null pointer gives a null value here, while SetCString and AppendString turn it into an
    // empty string.
    Reset(value == nullptr ? nullptr : json_object_new_string(value));
    return *this;
}

// The lenient parser: a failure is logged and gives a null value, which a caller cannot tell from
// a parsed JSON null. What follows the value is not checked, as ParseUntrusted does.
JsonValue JsonValue::Parse(const std::string& text)
{
    if (text.empty())
        return JsonValue();
    try {
        json_tokener_error error = json_tokener_success;
        json_object* parsed = json_tokener_parse_verbose(text.c_str(), &error);
        // The text "null" parses to no value without an error.
        if (error != json_tokener_success)
            Logger::Instance().Log(LogLevelError, "Error parse json from string: %s", ReplyForLog(text).c_str());
        if (parsed == nullptr)
            return JsonValue();
        return JsonValue(parsed);
    } catch (const std::exception& e) {
        Logger::Instance().Log(LogLevelError, "Exception caught: %s", e.what());
        return JsonValue();
    }
}

JsonValue JsonValue::ParseUntrusted(const std::string& text, int maxDepth, std::string* error)
{
    // Each refusal goes through here, giving a null value and, if the caller passed `error`, the
    // reason.
    auto fail = [error](const char* reason) {
        if (error != nullptr)
            *error = reason;
        return JsonValue();
    };
    if (text.empty())
        return fail("empty text");
    // json-c takes the length as an int, so a longer text must be stopped before the cast.
    if (text.size() > static_cast<size_t>(INT_MAX))
        return fail("text too long");
    json_tokener* tokener = json_tokener_new_ex(maxDepth < 1 ? 1 : maxDepth);
    if (tokener == nullptr)
        return fail("out of memory");
    json_object* parsed = json_tokener_parse_ex(tokener, text.data(), static_cast<int>(text.size()));
    // The state and the end position belong to the tokener and have to be read before it is freed.
    // The parsed value is a reference of its own and remains.
    const json_tokener_error state = json_tokener_get_error(tokener);
    const size_t used = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    if (state != json_tokener_success) {
        if (parsed != nullptr)
            json_object_put(parsed);
        // json_tokener_continue means that the text stopped inside a value, as in an object
        // without its closing brace. It is no error to json-c, which would wait for more input,
        // but here the text is complete.
        return fail(state == json_tokener_continue ? "unexpected end of text" : json_tokener_error_desc(state));
    }
    // Only blanks may follow the value.
    for (size_t i = used; i < text.size(); ++i) {
        const char c = text[i];
        // A line break after {} is accepted, while {} x is refused and the value already parsed is
        // released.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            if (parsed != nullptr)
                json_object_put(parsed);
            return fail("text after the value");
        }
    }
    // JSON null has no json-c object, so the result would look like a failure; callers such as
    // LoadFromFile test only IsNull. It is therefore refused with a reason.
    if (parsed == nullptr)
        return fail("null value");
    return JsonValue(parsed);
}

JsonValue JsonValue::ParseCString(const char* text)
{
    if (text == nullptr)
        return JsonValue();
    return Parse(std::string(text));
}

// Takes over one reference. For a borrowed pointer pass Share(pointer), otherwise the object is
// released once too often.
JsonValue JsonValue::Adopt(json_object* value)
{
    return JsonValue(value);
}

// Lends the pointer without adding a reference: it must not be released, and it is valid only
// while some owner remains.
json_object* JsonValue::Handle() const
{
    return value_;
}

// A failed copy also comes back as a null value.
JsonValue JsonValue::DeepCopy() const
{
    if (value_ == nullptr)
        return JsonValue();
    json_object* copy = nullptr;
    if (json_object_deep_copy(value_, &copy, nullptr) != 0)
        return JsonValue();
    return JsonValue(copy);
}

bool JsonValue::IsNull() const { return value_ == nullptr; }
bool JsonValue::IsObject() const { return Is(value_, json_type_object); }
bool JsonValue::IsArray() const { return Is(value_, json_type_array); }
bool JsonValue::IsString() const { return Is(value_, json_type_string); }
// True only within 32 bits: an integer such as 3000000000 is JsonTypeInt64, and IsInt is false for
// it.
bool JsonValue::IsInt() const { return TypeOf(value_) == JsonTypeInt; }
bool JsonValue::IsDouble() const { return Is(value_, json_type_double); }
bool JsonValue::IsBool() const { return Is(value_, json_type_boolean); }
JsonType JsonValue::GetType() const { return TypeOf(value_); }

bool JsonValue::operator==(int value) const
{
    // Types have to match as well: a stored 5.0 does not equal the int 5.
    return IsInt() && json_object_get_int64(value_) == value;
}

bool JsonValue::operator==(float value) const
{
    // Compared as doubles without tolerance: a stored 0.5 equals 0.5f, but a stored 0.1 does not
    // equal 0.1f.
    return *this == static_cast<double>(value);
}

bool JsonValue::operator==(double value) const
{
    return IsDouble() && json_object_get_double(value_) == value;
}

// Looser than GetBool: any 32-bit integer other than 0 equals true, and any string other than
// "true", even "yes", equals false. The remaining types, 64-bit integers and null among them,
// equal neither.
bool JsonValue::operator==(bool value) const
{
    switch (TypeOf(value_)) {
    case JsonTypeBool:
        return (json_object_get_boolean(value_) != 0) == value;
    case JsonTypeInt:
        return (json_object_get_int64(value_) != 0) == value;
    case JsonTypeString:
        return (StringOf(value_) == "true") == value;
    default:
        return false;
    }
}

bool JsonValue::operator==(const std::string& value) const
{
    return IsString() && StringOf(value_) == value;
}

bool JsonValue::operator==(const char* value) const
{
    // A null pointer equals nothing, not even a null value.
    return value != nullptr && *this == std::string(value);
}

// A string is returned as it is, without quotes or escapes; anything else becomes compact JSON,
// and a null value the text null.
std::string JsonValue::AsString() const
{
    if (IsString())
        return StringOf(value_);
    std::string out;
    Write(out, value_, 0, -1);
    return out;
}

void JsonValue::Print(std::ostream& out, int depth, int step) const
{
    std::string text;
    // A negative step would select Write's compact form, so it is raised to 0: line breaks without
    // indentation. `depth` shifts the inner and closing lines, not the first, which continues
    // wherever the stream stands.
    Write(text, value_, depth < 0 ? 0 : depth, step < 0 ? 0 : step);
    out << text;
}

std::string JsonValue::ToStyledString() const
{
    std::string text;
    Write(text, value_, 0, 2);
    text += '\n';
    return text;
}

bool JsonValue::LoadFromFile(const std::string& path, size_t maxBytes)
{
    if (path.empty())
        return false;
    struct stat info;
    // A file that does not exist is an ordinary case and returns false without a log entry. Other
    // stat errors go on to the read, which reports them.
    if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return false;
    std::string text;
    if (!ReadRegularFile(path, text, maxBytes, true)) {
        // errno is saved first, because building the log line may change it.
        const int error = errno;
        Logger::Instance().Log(LogLevelError, "Error load json from: %s (%s)", path.c_str(),
                               error == EINVAL ? "not a regular file"
                               : error == EFBIG ? ("larger than " + std::to_string(maxBytes) + " bytes").c_str()
                                                : std::strerror(error));
        return false;
    }
    std::string reason;
    JsonValue parsed = ParseUntrusted(text, 32, &reason);
    if (parsed.IsNull()) {
        Logger::Instance().Log(LogLevelError, "Error load json from: %s (%s)", path.c_str(), reason.c_str());
        return false;
    }
    // Exchanged only after a complete parse, so a failed load leaves the current value as it was;
    // the old one is released with `parsed`. The file may hold any type, so a JsonObject can end
    // up holding an array, which is why its methods check the type on each call.
    std::swap(value_, parsed.value_);
    return true;
}

bool JsonValue::SaveToFile(const std::string& path) const
{
    if (path.empty())
        return false;
    // A null value is written as the text null, which LoadFromFile refuses to load.
    return WriteFileAtomic(path, ToStyledString());
}

// ---- JsonObject ------------------------------------------------------------------

JsonObject::JsonObject() : JsonValue(json_object_new_object()) {}

JsonObject::JsonObject(json_object* owned) : JsonValue(owned) {}

// The result shares the object with `value`. Anything but an object gives a new empty object that
// is not connected to `value`.
JsonObject JsonObject::FromValue(const JsonValue& value)
{
    if (value.IsObject())
        return JsonObject(Share(value.Handle()));
    return JsonObject();
}

// Lends the member without a reference. nullptr stands for a missing key, a member that is JSON
// null and a value that is not an object; a caller that must tell these apart looks the key up
// itself, as At does.
json_object* JsonObject::Member(const std::string& key) const
{
    json_object* member = nullptr;
    if (!Is(value_, json_type_object) || !json_object_object_get_ex(value_, key.c_str(), &member))
        return nullptr;
    return member;
}

// Owns `owned` in every case: the object takes the reference over, replacing a member of the same
// name, or it is released here. Callers can pass a newly made value without cleaning up. nullptr
// stores JSON null.
void JsonObject::Put(const std::string& key, json_object* owned)
{
    if (!Is(value_, json_type_object)) {
        if (owned != nullptr)
            json_object_put(owned);
        return;
    }
    json_object_object_add(value_, key.c_str(), owned);
}

bool JsonObject::HasKey(const std::string& key) const
{
    // A member that is JSON null counts as absent here, although GetKeys lists it.
    return Member(key) != nullptr;
}

void JsonObject::RemoveKey(const std::string& key)
{
    if (Is(value_, json_type_object))
        json_object_object_del(value_, key.c_str());
}

JsonType JsonObject::GetType(const std::string& key) const
{
    return TypeOf(Member(key));
}

std::vector<std::string> JsonObject::GetKeys() const
{
    std::vector<std::string> keys;
    if (!Is(value_, json_type_object))
        return keys;
    json_object_object_foreach(value_, key, member) {
        (void)member;
        keys.emplace_back(key);
    }
    return keys;
}

// This and the getters below leave `out` untouched when they return false, so a caller can put a
// default there beforehand.
bool JsonObject::GetInt(const std::string& key, int& out) const
{
    return ToInt(Member(key), out);
}

bool JsonObject::GetUInt(const std::string& key, unsigned& out) const
{
    return ToUInt(Member(key), out);
}

bool JsonObject::GetInt64(const std::string& key, int64_t& out) const
{
    return ToInt64(Member(key), out, NumberText::IntegersAndText);
}

bool JsonObject::GetUInt64(const std::string& key, uint64_t& out) const
{
    return ToUInt64(Member(key), out, NumberText::IntegersAndText);
}

bool JsonObject::GetDouble(const std::string& key, double& out) const
{
    json_object* member = Member(key);
    // Only a number stored as a double is accepted: 3.0 is read, the integer 3 is not.
    if (!Is(member, json_type_double))
        return false;
    out = json_object_get_double(member);
    return true;
}

bool JsonObject::GetBool(const std::string& key, bool& out) const
{
    json_object* member = Member(key);
    if (!Is(member, json_type_boolean))
        return false;
    out = json_object_get_boolean(member) != 0;
    return true;
}

bool JsonObject::GetString(const std::string& key, std::string& out) const
{
    json_object* member = Member(key);
    if (!Is(member, json_type_string))
        return false;
    out = StringOf(member);
    return true;
}

bool JsonObject::GetValue(const std::string& key, JsonValue& out) const
{
    json_object* member = Member(key);
    if (member == nullptr)
        return false;
    // `out` shares the member with this object; a change to its contents shows in both.
    out = JsonValue::Adopt(Share(member));
    return true;
}

bool JsonObject::GetObject(const std::string& key, JsonObject& out) const
{
    json_object* member = Member(key);
    if (!Is(member, json_type_object))
        return false;
    out = JsonObject(Share(member));
    return true;
}

bool JsonObject::GetArray(const std::string& key, JsonArray& out) const
{
    json_object* member = Member(key);
    if (!Is(member, json_type_array))
        return false;
    // The temporary value holds the added reference, FromValue adds one for `out`, and the
    // temporary then gives its own back.
    out = JsonArray::FromValue(JsonValue::Adopt(Share(member)));
    return true;
}

JsonValue JsonObject::At(const std::string& key) const
{
    json_object* member = nullptr;
    // Looks the key up directly instead of through Member, so that a member that is JSON null is
    // returned as a null value and only a missing key throws.
    if (!Is(value_, json_type_object) || !json_object_object_get_ex(value_, key.c_str(), &member))
        throw KeyNotFound(key);
    return JsonValue::Adopt(Share(member));
}

// Reading a missing key adds it with an empty string. The result is a handle of its own: assigning
// to it points that handle elsewhere and leaves the member as it was, so members are replaced with
// the Set methods.
JsonValue JsonObject::operator[](const std::string& key)
{
    if (!Is(value_, json_type_object))
        return JsonValue();
    json_object* member = nullptr;
    if (!json_object_object_get_ex(value_, key.c_str(), &member)) {
        member = json_object_new_string("");
        // The object takes over the reference that creating the string gave; the result gets its
        // own from Share below.
        json_object_object_add(value_, key.c_str(), member);
    }
    return JsonValue::Adopt(Share(member));
}

void JsonObject::SetInt(const std::string& key, int value) { Put(key, json_object_new_int(value)); }
void JsonObject::SetInt64(const std::string& key, int64_t value) { Put(key, json_object_new_int64(value)); }
void JsonObject::SetUInt(const std::string& key, unsigned value) { Put(key, NewUInt(value)); }
void JsonObject::SetUInt64(const std::string& key, uint64_t value) { Put(key, NewUInt64(value)); }
void JsonObject::SetDouble(const std::string& key, double value) { Put(key, json_object_new_double(value)); }
void JsonObject::SetBool(const std::string& key, bool value) { Put(key, json_object_new_boolean(value ? 1 : 0)); }

void JsonObject::SetString(const std::string& key, const std::string& value)
{
    Put(key, json_object_new_string_len(value.data(), static_cast<int>(value.size())));
}

void JsonObject::SetCString(const std::string& key, const char* text, int length)
{
    Put(key, NewCString(text, length));
}

// Stores a shared reference, not a copy, so later changes to the contents of `value` appear in
// this object. A null value is stored as JSON null.
void JsonObject::SetValue(const std::string& key, const JsonValue& value) { Put(key, Share(value.Handle())); }
void JsonObject::SetObject(const std::string& key, const JsonObject& value) { SetValue(key, value); }
void JsonObject::SetArray(const std::string& key, const JsonArray& value) { SetValue(key, value); }

// The member is then shared by both objects. If the source lacks it or holds JSON null, an
// existing `key` here is kept.
bool JsonObject::CopyMember(const std::string& key, const JsonObject& source, const std::string& sourceKey)
{
    json_object* member = source.Member(sourceKey);
    if (member == nullptr)
        return false;
    Put(key, Share(member));
    return true;
}

void JsonObject::Merge(const JsonObject& other)
{
    // Merging an object with itself would change the table while it is being walked.
    if (other.value_ == value_ || !Is(other.value_, json_type_object))
        return;
    json_object_object_foreach(other.value_, key, member) {
        // Only the top level is merged, and nulls do not overwrite: a=1, b=2 merged with b=3,
        // a=null gives a=1, b=3. A nested object replaces the previous one whole.
        if (member != nullptr)
            Put(key, Share(member));
    }
}

std::map<std::string, std::string> JsonObject::ToStringMap() const
{
    std::map<std::string, std::string> result;
    if (!Is(value_, json_type_object))
        return result;
    json_object_object_foreach(value_, key, member) {
        // Strings go in without quotes, nested objects and arrays as compact JSON. Null members
        // are left out.
        if (member != nullptr)
            result[key] = JsonValue::Adopt(Share(member)).AsString();
    }
    return result;
}

// ---- JsonArray -------------------------------------------------------------------

JsonArray::JsonArray() : JsonValue(json_object_new_array()) {}

JsonArray::JsonArray(json_object* owned) : JsonValue(owned) {}

JsonArray::JsonArray(const std::vector<JsonValue>& elements) : JsonArray()
{
    for (const JsonValue& element : elements)
        Append(element);
}

JsonArray JsonArray::FromValue(const JsonValue& value)
{
    if (value.IsArray())
        return JsonArray(Share(value.Handle()));
    return JsonArray();
}

// Lends the element without a reference. As with Member, nullptr stands for several cases: JSON
// null, an index past the end and a value that is not an array.
json_object* JsonArray::Element(size_t index) const
{
    if (!Is(value_, json_type_array) || index >= json_object_array_length(value_))
        return nullptr;
    return json_object_array_get_idx(value_, index);
}

// Like Put, owns `owned` whether or not it succeeds.
bool JsonArray::Push(json_object* owned)
{
    if (!Is(value_, json_type_array)) {
        if (owned != nullptr)
            json_object_put(owned);
        return false;
    }
    if (json_object_array_add(value_, owned) != 0) {
        // json-c takes the reference over only when adding succeeds, so after a failure it is
        // still ours to release.
        json_object_put(owned);
        return false;
    }
    return true;
}

size_t JsonArray::Size() const
{
    return Is(value_, json_type_array) ? json_object_array_length(value_) : 0;
}

JsonType JsonArray::GetType(size_t index) const
{
    return TypeOf(Element(index));
}

JsonValue JsonArray::At(size_t index) const
{
    // A value that is not an array has size 0, so every index throws. An element that is JSON null
    // is returned as a null value.
    if (index >= Size())
        throw std::out_of_range("JsonArray out of range!");
    return JsonValue::Adopt(Share(json_object_array_get_idx(value_, index)));
}

bool JsonArray::GetInt(size_t index, int& out) const { return ToInt(Element(index), out); }
bool JsonArray::GetUInt(size_t index, unsigned& out) const { return ToUInt(Element(index), out); }

bool JsonArray::GetInt64(size_t index, int64_t& out) const
{
    // Integers only: a number stored as text is refused here, unlike in JsonObject::GetInt64.
    return ToInt64(Element(index), out, NumberText::Integers);
}

bool JsonArray::GetUInt64(size_t index, uint64_t& out) const
{
    return ToUInt64(Element(index), out, NumberText::Integers);
}

bool JsonArray::GetDouble(size_t index, double& out) const
{
    json_object* element = Element(index);
    if (!Is(element, json_type_double))
        return false;
    out = json_object_get_double(element);
    return true;
}

bool JsonArray::GetBool(size_t index, bool& out) const
{
    json_object* element = Element(index);
    if (!Is(element, json_type_boolean))
        return false;
    out = json_object_get_boolean(element) != 0;
    return true;
}

bool JsonArray::GetString(size_t index, std::string& out) const
{
    json_object* element = Element(index);
    if (!Is(element, json_type_string))
        return false;
    out = StringOf(element);
    return true;
}

bool JsonArray::GetValue(size_t index, JsonValue& out) const
{
    json_object* element = Element(index);
    // An element that is JSON null is reported as false, just like an index past the end; GetType
    // does not tell them apart either, but At does.
    if (element == nullptr)
        return false;
    out = JsonValue::Adopt(Share(element));
    return true;
}

bool JsonArray::GetObject(size_t index, JsonObject& out) const
{
    json_object* element = Element(index);
    if (!Is(element, json_type_object))
        return false;
    out = JsonObject::FromValue(JsonValue::Adopt(Share(element)));
    return true;
}

bool JsonArray::GetArray(size_t index, JsonArray& out) const
{
    json_object* element = Element(index);
    if (!Is(element, json_type_array))
        return false;
    out = JsonArray(Share(element));
    return true;
}

bool JsonArray::Append(const JsonValue& value)
{
    // A null value often comes from a failed parse or copy, and is not added silently; AppendNull
    // puts a JSON null in on purpose.
    if (value.IsNull())
        return false;
    return Push(Share(value.Handle()));
}

bool JsonArray::AppendNull() { return Push(nullptr); }
bool JsonArray::AppendInt(int value) { return Push(json_object_new_int(value)); }
bool JsonArray::AppendInt64(int64_t value) { return Push(json_object_new_int64(value)); }
bool JsonArray::AppendUInt(unsigned value) { return Push(NewUInt(value)); }
// Above INT64_MAX the element is a string, so GetType reports text for it and GetString reads its
// digits.
bool JsonArray::AppendUInt64(uint64_t value) { return Push(NewUInt64(value)); }
bool JsonArray::AppendDouble(double value) { return Push(json_object_new_double(value)); }
bool JsonArray::AppendBool(bool value) { return Push(json_object_new_boolean(value ? 1 : 0)); }

bool JsonArray::AppendString(const std::string& value)
{
    return Push(json_object_new_string_len(value.data(), static_cast<int>(value.size())));
}

// The length follows NewCString: zero or less reads up to the terminating zero, and a null `text`
// adds an empty string.
bool JsonArray::AppendString(const char* text, int length)
{
    return Push(NewCString(text, length));
}

}  // namespace ZORVA
