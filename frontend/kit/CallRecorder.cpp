/*
 * Turns recorded calls into JSON, one line of text per entry, kept in memory and, if a path is
 * given, appended to a file. RecorderArgs and RecorderTarget prepare values for such a line,
 * Record stores it, and Entries parses stored lines back. One mutex guards lines_ and the file
 * writes.
 */
#include "frontend/kit/CallRecorder.h"

#include <fstream>

namespace ZORVA {

JsonValue RecorderValue(const UiValue& value) { return JsonValue::Parse(value.ToJson()); }

JsonArray RecorderArgs(const UiValue* args, unsigned argCount) {
    JsonArray array;
    for (unsigned i = 0; i < argCount; ++i) {
        JsonValue value = RecorderValue(args[i]);
        if (value.IsNull()) {
            // The array keeps no JSON nulls: a marker stands for one.
            JsonObject marker;
            marker.SetString("type", "null");
            array.Append(marker);
        } else {
            array.Append(value);
        }
    }
    return array;
}

// The node's own name wins, marked with "@" to tell it from a class name: a node named "list"
// gives "@list". A value without a node gives an empty string.
std::string RecorderTarget(const UiValue& target) {
    const auto& node = target.Node();
    if (!node) return "";
    if (!node->name.empty()) return "@" + node->name;
    return node->className->empty() ? "object" : *node->className;
}

CallRecorder::CallRecorder(const std::string& path) : path_(path) {}

void CallRecorder::Record(const JsonObject& line) {
    const std::string text = line.AsString();
    // Held over both writes, so the file gets concurrent entries in the same order as lines_.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
    if (!path_.empty()) {
        // Opened for each entry and closed at the end of the block, so the line has left the
        // stream's buffer before Record returns.
        std::ofstream out(path_, std::ios::app);
        out << text << '\n';
    }
}

std::vector<std::string> CallRecorder::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<JsonObject> CallRecorder::Entries() const { return Entries(""); }

std::vector<JsonObject> CallRecorder::Entries(const std::string& op) const {
    std::vector<JsonObject> out;
    // Works on the copy Lines returns. The mutex must not be held here, since Lines locks it and
    // it is not recursive.
    for (const std::string& line : Lines()) {
        JsonObject entry = JsonObject::FromValue(JsonValue::Parse(line));
        std::string entryOp;
        entry.GetString("op", entryOp);
        if (op.empty() || entryOp == op) out.push_back(entry);
    }
    return out;
}

// Empties the memory list; what was written to the file stays there.
void CallRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

}  // namespace ZORVA
