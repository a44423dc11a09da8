#pragma once
// Names and access of per-user inter-process objects (the shared log queues).
#include <string>

namespace ZORVA {

// Permission bits of every per-user inter-process object: the user only.
constexpr unsigned kIpcObjectMode = 0600;

// The system-wide name of the calling user's object called `name`, e.g.
// "zorva-1000-ZMediaServer": qualified by the user id so that two users
// never share one. Characters other than letters, digits, '.', '_' and '-'
// become '_'.
std::string QualifyIpcName(const std::string& name);

// True when the named object (a qualified name) exists, belongs to the
// calling user and is closed to everyone else; false for an object that
// another user created under our name first.
bool IsPrivateIpcObject(const std::string& qualifiedName);

}  // namespace ZORVA
