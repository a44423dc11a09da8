#pragma once
// Typed payloads handed through interfaces that do not know the payload's
// type (kit input events to the UI host, kit values inside events).

namespace ZORVA {

class UserData {
public:
    virtual ~UserData() = default;
};

// Refers to a value owned by someone else; valid only during the call it is
// handed to.
template <typename T>
class SimpleRefDataHolder : public UserData {
public:
    explicit SimpleRefDataHolder(T& value) : value_(&value) {}
    T& Get() const { return *value_; }

private:
    T* value_;
};

// Owns a copy of a value.
template <typename T>
class SimpleDataHolder : public UserData {
public:
    SimpleDataHolder() = default;
    explicit SimpleDataHolder(const T& value) : value_(value) {}
    T& Get() { return value_; }
    const T& Get() const { return value_; }

private:
    T value_{};
};

}  // namespace ZORVA
