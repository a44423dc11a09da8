#pragma once
// The UI kit stand-in's movie interfaces: a loader that reads a movie file
// into a definition, views (running instances) of it, the external interface
// through which the movie calls the program, and the states a loader carries
// (log sink, font provider, renderer, recorder).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/kit/UiRecord.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

struct KitEvent;
class CallRecorder;
class KitRenderer;
class FontProvider;
class MovieView;

struct MovieInfo {
    int width = 0;   // stage size in pixels
    int height = 0;
    float frameRate = 0;
};

// Load flags the host passes (recorded; the stand-in has no use for them).
enum : unsigned { kLoadWaitCompletion = 0x2, kLoadKeepBindData = 0x80, kLoadOrdered = 0x80000 };

// The program's side of the movie's calls.
class ExternalInterface {
public:
    virtual ~ExternalInterface() = default;
    virtual void Callback(MovieView* view, const std::string& method, const UiValue* args, unsigned argCount) = 0;
};

// The kit's log sink.
class KitLog {
public:
    virtual ~KitLog() = default;
    virtual void LogMessage(const std::string& text) = 0;
};

class MovieView {
public:
    virtual ~MovieView() = default;

    virtual MovieInfo GetMovieInfo() const = 0;

    // New values owned by the movie. An unknown class gives undefined (and
    // false); array-kind classes give arrays.
    virtual bool CreateObject(UiValue* out, const std::string& className = "", const UiValue* args = nullptr,
                              unsigned argCount = 0) = 0;
    virtual void CreateArray(UiValue* out) = 0;
    virtual void CreateString(UiValue* out, const std::string& text) = 0;

    // Appends to `collection` (an array of this movie) a new object of the
    // batch's class per record, its members set in order, its inner object
    // set as the batch's inner member: what CreateObject, SetMember and
    // PushBack would do record by record, in as few calls into the movie as
    // the movie can. `outcomes` gets one UiRecordOutcome per record; the
    // records' values are moved from.
    virtual void AppendRecords(UiValue& collection, UiRecordBatch& batch, std::vector<int>& outcomes) {
        AppendRecordsOneByOne(*this, collection, batch, outcomes);
    }
    // Whether AppendRecords saves calls over making the objects one by one
    // (a caller may then skip building the batch).
    virtual bool AppendsRecordsAtOnce() const { return false; }

    // Calls a function of the movie's root; false when there is none.
    virtual bool Invoke(const std::string& name, UiValue* result, const UiValue* args, unsigned argCount) = 0;
    // A named object or root variable.
    virtual bool GetVariable(const std::string& name, UiValue* out) = 0;

    virtual void SetExternalInterface(ExternalInterface* handler) = 0;
    // The return value of the external call now running (the innermost one
    // when calls nest). False when no call runs.
    virtual bool SetExternalReturn(const UiValue& value) = 0;
    // Takes back a value set for the running call: it gives nothing back.
    virtual void ClearExternalReturn() = 0;

    // Moves the movie's time on; runs its due steps.
    virtual void Advance(float seconds) = 0;
    // The part of the window the stage is drawn in (window pixels).
    virtual void SetViewport(int bufferWidth, int bufferHeight, int left, int top, int width, int height) = 0;
    virtual void HandleEvent(const KitEvent& event) = 0;
    virtual void Display() = 0;
    // Whether the picture changed since the last Display (a player that
    // cannot tell says always).
    virtual bool NeedsDisplay() const { return true; }
    virtual void SetBackgroundAlpha(float alpha) = 0;
    virtual float GetBackgroundAlpha() const = 0;
    // The kit's switch after the background alpha; the stand-in records it.
    virtual void SetActive(bool active) = 0;

    // Hooks of the movie's own nodes: the view records the traffic and
    // answers functions it declares.
    virtual bool InvokeNode(UiValue& target, const std::string& name, const UiValue* args, unsigned argCount,
                            UiValue* result) = 0;
    virtual void NoteGetMember(const UiValue& target, const std::string& name, const UiValue& value, bool found) = 0;
    virtual void NoteSetMember(const UiValue& target, const std::string& name, const UiValue& value, bool ok) = 0;
    virtual void NotePushBack(const UiValue& target, const UiValue& value) = 0;
};

class MovieDefinition {
public:
    virtual ~MovieDefinition() = default;
    virtual MovieInfo GetMovieInfo() const = 0;
    virtual const std::string& GetPath() const = 0;
    // A new running instance; null when it cannot be made.
    virtual std::unique_ptr<MovieView> CreateInstance() = 0;
};

// Reads movie files. The states set on it reach every view made from its
// definitions.
class MovieLoader {
public:
    MovieLoader();
    ~MovieLoader();

    bool GetMovieInfo(const std::string& path, MovieInfo* info, std::string* error = nullptr);
    std::shared_ptr<MovieDefinition> CreateMovie(const std::string& path, unsigned loadFlags,
                                                 std::string* error = nullptr);

    void SetLog(std::shared_ptr<KitLog> log) { log_ = std::move(log); }
    std::shared_ptr<KitLog> GetLog() const { return log_; }
    void SetFontProvider(std::shared_ptr<FontProvider> provider) { fontProvider_ = std::move(provider); }
    std::shared_ptr<FontProvider> GetFontProvider() const { return fontProvider_; }
    void SetExternalInterface(ExternalInterface* handler) { external_ = handler; }
    ExternalInterface* GetExternalInterface() const { return external_; }
    void SetRenderer(std::shared_ptr<KitRenderer> renderer) { renderer_ = std::move(renderer); }
    std::shared_ptr<KitRenderer> GetRenderer() const { return renderer_; }
    void SetRecorder(std::shared_ptr<CallRecorder> recorder) { recorder_ = std::move(recorder); }
    std::shared_ptr<CallRecorder> GetRecorder() const { return recorder_; }

    // Logs through the log sink (nothing without one).
    void Log(const std::string& text) const;

private:
    std::shared_ptr<KitLog> log_;
    std::shared_ptr<FontProvider> fontProvider_;
    ExternalInterface* external_ = nullptr;
    std::shared_ptr<KitRenderer> renderer_;
    std::shared_ptr<CallRecorder> recorder_;
};

}  // namespace ZORVA
