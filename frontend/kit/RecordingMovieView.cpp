/*
 * Turns the traffic between the program and a movie into lines for the call recorder, and carries
 * the values that the program hands back when the movie calls it. The Record and Note methods each
 * build one JSON line and pass it to Record, which adds the time and gives it to the recorder.
 * CallProgram is the way from the movie into the program: it opens a return slot, runs the
 * program's handler, and closes the slot again. SetExternalReturn and ClearExternalReturn work on
 * the innermost open slot, so they have an effect only while such a call is running.
 */
#include "frontend/kit/RecordingMovieView.h"

#include <cstdint>
#include <utility>

namespace ZORVA {

namespace {

// The start of a line about `name` on `target`.
JsonObject MemberLine(const char* op, const UiValue& target, const std::string& name) {
    JsonObject line;
    line.SetString("op", op);
    line.SetString("target", RecorderTarget(target));
    line.SetString("name", name);
    return line;
}

}  // namespace

RecordingMovieView::RecordingMovieView(std::shared_ptr<CallRecorder> recorder, ExternalInterface* external)
    : recorder_(std::move(recorder)), external_(external) {}

void RecordingMovieView::Record(JsonObject line) {
    if (!recorder_) return;
    // The cast drops the fraction of a millisecond: a line made at 16.9 ms is stamped 16.
    line.SetInt64("t", static_cast<int64_t>(timeMs_));
    recorder_->Record(line);
}

void RecordingMovieView::RecordCreate(const std::string& className, const UiValue* args, unsigned argCount,
                                      bool ok) {
    if (!recorder_) return;
    JsonObject line;
    line.SetString("op", "create");
    line.SetString("class", className.empty() ? "Object" : className);
    line.SetArray("args", RecorderArgs(args, argCount));
    line.SetBool("ok", ok);
    Record(line);
}

void RecordingMovieView::RecordCreateArray(bool ok) {
    if (!recorder_) return;
    JsonObject line;
    line.SetString("op", "create");
    line.SetString("class", "Array");
    line.SetBool("ok", ok);
    Record(line);
}

void RecordingMovieView::RecordInvoke(const UiValue& target, const std::string& name, const UiValue* args,
                                      unsigned argCount, bool ok, const UiValue& answer) {
    if (!recorder_) return;
    JsonObject line = MemberLine("invoke", target, name);
    line.SetArray("args", RecorderArgs(args, argCount));
    line.SetBool("ok", ok);
    if (ok) line.SetValue("result", RecorderValue(answer));
    Record(line);
}

void RecordingMovieView::RecordInput(const KitEvent& event) {
    if (!recorder_) return;
    JsonObject line;
    line.SetString("op", "input");
    line.SetInt("type", event.type);
    // A key code is written for key events and a character for Char events. Other events, such as
    // mouse ones, leave just their type in the record, without a position.
    if (event.type == KitEvent::KeyDown || event.type == KitEvent::KeyUp)
        line.SetInt("key", static_cast<int>(event.keyCode));
    if (event.type == KitEvent::Char) line.SetInt("char", static_cast<int>(event.wcharCode));
    Record(line);
}

void RecordingMovieView::NoteGetMember(const UiValue& target, const std::string& name, const UiValue& value,
                                       bool found) {
    if (!recorder_) return;
    JsonObject line = MemberLine("get", target, name);
    line.SetBool("ok", found);
    if (found) line.SetValue("value", RecorderValue(value));
    Record(line);
}

void RecordingMovieView::NoteSetMember(const UiValue& target, const std::string& name, const UiValue& value,
                                       bool ok) {
    if (!recorder_) return;
    JsonObject line = MemberLine("set", target, name);
    line.SetValue("value", RecorderValue(value));
    line.SetBool("ok", ok);
    Record(line);
}

void RecordingMovieView::NotePushBack(const UiValue& target, const UiValue& value) {
    if (!recorder_) return;
    JsonObject line;
    line.SetString("op", "push");
    line.SetString("target", RecorderTarget(target));
    line.SetValue("value", RecorderValue(value));
    Record(line);
}

void RecordingMovieView::SetActive(bool active) {
    JsonObject line;
    line.SetString("op", "view");
    line.SetString("name", "SetActive");
    line.SetBool("value", active);
    Record(line);
}

RecordingMovieView::ReturnSlot RecordingMovieView::CallProgram(const std::string& method, const UiValue* args,
                                                               unsigned argCount) {
    if (recorder_) {
        JsonObject call;
        call.SetString("op", "external");
        call.SetString("name", method);
        call.SetArray("args", RecorderArgs(args, argCount));
        Record(call);
    }
    // The slot must be there before the handler runs, because SetExternalReturn writes to the last
    // one. If the handler for call A makes the movie call B, B's slot lies on top of A's; once B's
    // is popped, the last slot is A's again. Without a handler the slot simply stays unset.
    returns_.push_back(ReturnSlot{});
    if (external_) external_->Callback(this, method, args, argCount);
    // Copied out before the pop, which destroys the element.
    const ReturnSlot slot = returns_.back();
    returns_.pop_back();
    if (recorder_) {
        JsonObject answer;
        answer.SetString("op", "return");
        answer.SetString("name", method);
        // An answer without "value" means the program set nothing, which differs from a recorded
        // null.
        if (slot.set) answer.SetValue("value", RecorderValue(slot.value));
        Record(answer);
    }
    return slot;
}

// Refuses a value when no call is running. Within one call a later value replaces an earlier one.
bool RecordingMovieView::SetExternalReturn(const UiValue& value) {
    if (returns_.empty()) return false;
    returns_.back().value = value;
    returns_.back().set = true;
    return true;
}

void RecordingMovieView::ClearExternalReturn() {
    // A fresh slot has `set` false, so the call ends as if the program had never answered.
    if (!returns_.empty()) returns_.back() = ReturnSlot{};
}

}  // namespace ZORVA
