#pragma once
// JSON values of the whole system: a thin handle on one reference-counted json-c
// value, with keyed (JsonObject) and indexed (JsonArray) views of the same handle.
//
// Copies share the underlying value: a member taken out of an object and changed
// is changed inside the object too. Use DeepCopy() before handing a value to
// another thread; json-c's reference count is not atomic and nothing here locks.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct json_object;

namespace ZORVA {

// Value types, numbered as json-c numbers them. json-c keeps every integer in
// 64 bits; an integer inside the signed 32-bit range reports JsonTypeInt, one
// outside it JsonTypeInt64.
enum JsonType {
    JsonTypeNull = 0,
    JsonTypeBool = 1,
    JsonTypeDouble = 2,
    JsonTypeInt = 3,
    JsonTypeObject = 4,
    JsonTypeArray = 5,
    JsonTypeString = 6,
    JsonTypeInt64 = 7,
};

class JsonObject;
class JsonArray;

// Thrown by JsonObject::At for a missing member.
class KeyNotFound : public std::exception {
public:
    explicit KeyNotFound(const std::string& key);
    ~KeyNotFound() override;
    const char* what() const noexcept override;
    const std::string& Key() const { return key_; }

private:
    std::string key_;
    std::string message_;
};

class JsonValue {
public:
    JsonValue();
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    ~JsonValue();

    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    // Each replaces the held value by a new scalar (a float is widened to double).
    JsonValue& operator=(int value);
    JsonValue& operator=(int64_t value);
    JsonValue& operator=(float value);
    JsonValue& operator=(double value);
    JsonValue& operator=(bool value);
    JsonValue& operator=(const std::string& value);
    JsonValue& operator=(const char* value);  // a null pointer makes the handle null

    // Empty text gives null silently; a parse error is logged and gives null.
    [[nodiscard]] static JsonValue Parse(const std::string& text);
    [[nodiscard]] static JsonValue ParseCString(const char* text);
    // For text from outside (request bodies): the whole text (NULs included)
    // must be one JSON value nested at most `maxDepth` deep. Nothing is
    // logged, since the text may hold a password; null with `error` set (when
    // given) on failure.
    [[nodiscard]] static JsonValue ParseUntrusted(const std::string& text, int maxDepth, std::string* error = nullptr);

    // Takes over one reference the caller holds on a raw json-c value.
    [[nodiscard]] static JsonValue Adopt(json_object* value);
    // The raw json-c value (no reference added); null for a null handle.
    json_object* Handle() const;

    // A new value with nothing shared with this one.
    JsonValue DeepCopy() const;

    bool IsNull() const;
    bool IsObject() const;
    bool IsArray() const;
    bool IsString() const;
    bool IsInt() const;
    bool IsDouble() const;
    bool IsBool() const;
    JsonType GetType() const;

    // int: an int value that is equal. float/double: a double value that is
    // equal. bool: a boolean's truth, an int's non-zero-ness, a string's being
    // exactly "true". string: a string value with the same text.
    bool operator==(int value) const;
    bool operator==(float value) const;
    bool operator==(double value) const;
    bool operator==(bool value) const;
    bool operator==(const std::string& value) const;
    bool operator==(const char* value) const;
    template <typename T>
    bool operator!=(const T& value) const { return !(*this == value); }

    // A string's own text; the compact JSON text of any other value; "null".
    std::string AsString() const;

    // The indented printer: objects and arrays one member per line, indented by
    // (depth + 1) * step spaces.
    void Print(std::ostream& out, int depth = 0, int step = 2) const;
    // Print at depth 0 with step 2, followed by one line end.
    std::string ToStyledString() const;

    // False for an empty path, silently for a missing file; a file that cannot be
    // read or parsed (or holds only null) is logged and leaves this value unchanged.
    // Only a regular file of at most `maxBytes` is read (a link to a device or
    // a FIFO is refused at once, never waited on).
    static constexpr size_t kMaxFileBytes = 64u * 1024 * 1024;
    bool LoadFromFile(const std::string& path, size_t maxBytes = kMaxFileBytes);
    // Replaces the file atomically with ToStyledString(); false when any step fails.
    bool SaveToFile(const std::string& path) const;

protected:
    explicit JsonValue(json_object* owned);
    void Reset(json_object* owned);

    json_object* value_;
};

class JsonObject : public JsonValue {
public:
    // A new empty object.
    JsonObject();
    JsonObject(const JsonObject& other) = default;
    JsonObject(JsonObject&& other) noexcept = default;
    JsonObject& operator=(const JsonObject& other) = default;
    JsonObject& operator=(JsonObject&& other) noexcept = default;
    using JsonValue::operator=;

    // Shares the source when it is an object, otherwise a new empty object.
    [[nodiscard]] static JsonObject FromValue(const JsonValue& value);

    using JsonValue::GetType;

    // A member of that name with a non-null value exists.
    bool HasKey(const std::string& key) const;
    void RemoveKey(const std::string& key);
    // The member's type; JsonTypeNull when absent.
    JsonType GetType(const std::string& key) const;
    // Member names in the order they were added.
    std::vector<std::string> GetKeys() const;

    // Typed getters: true and `out` written only when the member exists and has a
    // type the getter accepts. The integer getters take ints and numeric text
    // (leading decimal digits) and fail for text without digits and for values
    // outside the target range.
    bool GetInt(const std::string& key, int& out) const;
    bool GetUInt(const std::string& key, unsigned& out) const;
    bool GetInt64(const std::string& key, int64_t& out) const;
    bool GetUInt64(const std::string& key, uint64_t& out) const;
    bool GetDouble(const std::string& key, double& out) const;  // doubles only
    bool GetBool(const std::string& key, bool& out) const;      // booleans only
    bool GetString(const std::string& key, std::string& out) const;  // strings only
    bool GetValue(const std::string& key, JsonValue& out) const;     // shared
    bool GetObject(const std::string& key, JsonObject& out) const;   // shared
    bool GetArray(const std::string& key, JsonArray& out) const;     // shared

    // The member's value, shared; throws KeyNotFound when there is no such member.
    JsonValue At(const std::string& key) const;
    // The member's value, shared; a missing member is first added as "".
    // Assigning to the returned handle does not change the member: use a setter.
    JsonValue operator[](const std::string& key);

    // Each adds the member or replaces it.
    void SetInt(const std::string& key, int value);
    void SetInt64(const std::string& key, int64_t value);
    void SetUInt(const std::string& key, unsigned value);
    // Values of 2^63 and above are stored as text holding the decimal digits.
    void SetUInt64(const std::string& key, uint64_t value);
    void SetDouble(const std::string& key, double value);
    void SetBool(const std::string& key, bool value);
    void SetString(const std::string& key, const std::string& value);
    // A length of 0 or less means up to the terminator; a null text stores "".
    void SetCString(const std::string& key, const char* text, int length = 0);
    void SetValue(const std::string& key, const JsonValue& value);  // shared
    void SetObject(const std::string& key, const JsonObject& value);  // shared
    void SetArray(const std::string& key, const JsonArray& value);    // shared

    // Sets `key` to the source's `sourceKey` (shared) when the source has it.
    bool CopyMember(const std::string& key, const JsonObject& source, const std::string& sourceKey);
    // Sets every non-null member of `other` here (shared), one level deep.
    void Merge(const JsonObject& other);
    // Every non-null member as AsString() gives it.
    std::map<std::string, std::string> ToStringMap() const;

private:
    explicit JsonObject(json_object* owned);
    json_object* Member(const std::string& key) const;
    void Put(const std::string& key, json_object* owned);
};

class JsonArray : public JsonValue {
public:
    // A new empty array.
    JsonArray();
    // Appends each element (shared); null elements are skipped.
    explicit JsonArray(const std::vector<JsonValue>& elements);
    JsonArray(const JsonArray& other) = default;
    JsonArray(JsonArray&& other) noexcept = default;
    JsonArray& operator=(const JsonArray& other) = default;
    JsonArray& operator=(JsonArray&& other) noexcept = default;
    using JsonValue::operator=;

    // Shares the source when it is an array, otherwise a new empty array.
    [[nodiscard]] static JsonArray FromValue(const JsonValue& value);

    using JsonValue::GetType;

    size_t Size() const;
    JsonType GetType(size_t index) const;

    // The element, shared; throws std::out_of_range("JsonArray out of range!").
    JsonValue At(size_t index) const;

    // Typed getters by index, as the object getters. GetInt64 and GetUInt64 take
    // integers only, not text.
    bool GetInt(size_t index, int& out) const;
    bool GetUInt(size_t index, unsigned& out) const;
    bool GetInt64(size_t index, int64_t& out) const;
    bool GetUInt64(size_t index, uint64_t& out) const;
    bool GetDouble(size_t index, double& out) const;
    bool GetBool(size_t index, bool& out) const;
    bool GetString(size_t index, std::string& out) const;
    bool GetValue(size_t index, JsonValue& out) const;
    bool GetObject(size_t index, JsonObject& out) const;
    bool GetArray(size_t index, JsonArray& out) const;

    // A null value is not appended and gives false; the others always succeed.
    bool Append(const JsonValue& value);  // shared
    // A null element (Append skips null values; a list that must keep its
    // indices appends them this way).
    bool AppendNull();
    bool AppendInt(int value);
    bool AppendInt64(int64_t value);
    bool AppendUInt(unsigned value);
    bool AppendUInt64(uint64_t value);
    bool AppendDouble(double value);
    bool AppendBool(bool value);
    bool AppendString(const std::string& value);
    bool AppendString(const char* text, int length = 0);

private:
    explicit JsonArray(json_object* owned);
    json_object* Element(size_t index) const;
    bool Push(json_object* owned);
};

}  // namespace ZORVA
