#pragma once
// What the movie players have in common beside their engines: the lines the
// call recorder gets for the traffic through the kit's movie interface, and
// the stack of return values of the movie's calls into the program (calls
// nest when the program calls the movie back).
#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {

class RecordingMovieView : public MovieView {
public:
    void SetExternalInterface(ExternalInterface* handler) override { external_ = handler; }
    bool SetExternalReturn(const UiValue& value) override;
    void ClearExternalReturn() override;
    void SetActive(bool active) override;

    void NoteGetMember(const UiValue& target, const std::string& name, const UiValue& value, bool found) override;
    void NoteSetMember(const UiValue& target, const std::string& name, const UiValue& value, bool ok) override;
    void NotePushBack(const UiValue& target, const UiValue& value) override;

protected:
    RecordingMovieView(std::shared_ptr<CallRecorder> recorder, ExternalInterface* external);

    // Records the line stamped with the movie time ("t"); nothing without a
    // recorder. The Record... and Note... lines are not even made without
    // one: their snapshots cost a deep copy of every value, and a collection
    // handed over again each frame as it grows would be copied whole each time.
    void Record(JsonObject line);
    void RecordCreate(const std::string& className, const UiValue* args, unsigned argCount, bool ok);
    void RecordCreateArray(bool ok);
    // `answer` is recorded only when the call went through.
    void RecordInvoke(const UiValue& target, const std::string& name, const UiValue* args, unsigned argCount,
                      bool ok, const UiValue& answer);
    void RecordInput(const KitEvent& event);

    // The value the program gave back for a call; `set` false when it gave
    // none.
    struct ReturnSlot {
        UiValue value;
        bool set = false;
    };
    // The movie calling the program: the call and what came back are
    // recorded.
    ReturnSlot CallProgram(const std::string& method, const UiValue* args, unsigned argCount);

    std::shared_ptr<CallRecorder> recorder_;
    ExternalInterface* external_ = nullptr;
    double timeMs_ = 0;  // the movie's time, in milliseconds

private:
    std::vector<ReturnSlot> returns_;  // one per running call, the innermost last
};

}  // namespace ZORVA
