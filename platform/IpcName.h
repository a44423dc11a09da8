#pragma once
// Names and access of per-user inter-process objects (the shared log queues).
#include <string>

namespace ZORVA {

// Permission bits of every per-user inter-process object: the user only.
constexpr unsigned kIpcObjectMode = 0600;

// The system-wide name of the calling user's object called `name`, e.g.
// "zorva-1000-1a2b3c4d-ZMediaServer": qualified by the user id, so that two
// users never share one, and by a short hash of the data folder
// (UserDirs::DataHome), so that two homes of one user (a second profile, the
// tests) never share one either. Characters other than letters, digits, '.',
// '_' and '-' become '_'.
std::string QualifyIpcName(const std::string& name);

// True when the named object (a qualified name) exists, belongs to the
// calling user and is closed to everyone else; false for an object that
// another user created under our name first.
bool IsPrivateIpcObject(const std::string& qualifiedName);

// True when the named object (a qualified name) exists and belongs to the
// calling user, whatever its mode.
bool IsOwnIpcObject(const std::string& qualifiedName);

// What stands under the qualified name before it is handed to the queue
// library, looked at without following links.
enum class IpcObjectState {
    kAbsent,   // nothing: it may be created
    kUsable,   // a regular, non-empty object of ours, closed to others
    kRefused,  // anything else (another user's, open to others, empty, not a file)
};
// `reason` (when given) says why an object is refused.
IpcObjectState InspectIpcObject(const std::string& qualifiedName, std::string* reason = nullptr);

}  // namespace ZORVA
