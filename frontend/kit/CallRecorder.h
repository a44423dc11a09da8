#pragma once
// Every call into and out of a movie as JSON lines, so that tests can read
// the traffic of a session: one JSON object a line with "op" ("create",
// "set", "get", "invoke", "push", "external", "return", "load", "view"),
// the target ("@name" for named objects, the class otherwise), and deep
// snapshots of the values at the moment of the call.
#include <mutex>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

// How values appear in the lines: deep snapshots; argument lists (a null
// argument stands as {"type": "null"}); targets ("@name" for named objects,
// else the class, else "object").
JsonValue RecorderValue(const UiValue& value);
JsonArray RecorderArgs(const UiValue* args, unsigned argCount);
std::string RecorderTarget(const UiValue& target);

class CallRecorder {
public:
    // Lines are kept in memory; with a path they are also appended there.
    explicit CallRecorder(const std::string& path = "");

    void Record(const JsonObject& line);
    std::vector<std::string> Lines() const;
    std::vector<JsonObject> Entries() const;
    // Entries whose "op" is `op` (all with "").
    std::vector<JsonObject> Entries(const std::string& op) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::string path_;
    std::vector<std::string> lines_;
};

}  // namespace ZORVA
