#pragma once
// Processing state of a library object: stored as an integer in objects.status,
// shown as text in service replies.
#include <string>

namespace ZORVA {

enum MediaStatus : int {
    MediaStatusInvalid = 0,
    MediaStatusImported = 1,
    MediaStatusSearching = 2,
    MediaStatusReady = 3,
    MediaStatusUnknown = 4,
    MediaStatusDeleted = 5,
};

// Exact, case-sensitive match of "invalid" ... "deleted"; any other text gives
// MediaStatusInvalid.
MediaStatus ParseMediaStatus(const std::string& text);

// The text of the state; an empty string for a value outside 0..5 (a database
// changed from outside can hold any integer).
std::string MediaStatusToString(MediaStatus status);

}  // namespace ZORVA
