#pragma once
// The movie the kit stand-in plays: a JSON scenario instead of a script
// engine. A scenario file holds
//   "stage":     {"width": 1280, "height": 720}
//   "classes":   {"com.x.Item": {"kind": "array"|"object"|"displayObject",
//                               "members": {...}, "functions": {...}}}
//   "functions": root functions the program may invoke, each a reaction
//   "objects":   named objects ("invoker", "model", ...) with "kind",
//                "members" and "functions"
//   "steps":     [{"at": ms, "call": "Command", "args": [...], "expect": v},
//                 {"at": ms, "key": 27}, {"at": ms, "click": [x, y]},
//                 {"at": ms, "capture": "name"}, {"at": ms, "do": reaction}]
//   "keys":      {"27": reaction}: keys pressed in the movie
//   "screens":   {"start": [items]} and "screen": the first one shown
// Items: {"id", "type": "rect"|"image"|"text", "x", "y", "w", "h",
//   "color": "#RRGGBB" or "#AARRGGBB", "src", "text", "html", "font",
//   "size", "align": "left"|"center"|"right", "valign", "multiline",
//   "bold", "italic", "underline", "onClick": reaction}.
// A reaction: {"return": v, "set": {"member": v}, "call": "Command",
//   "args": [...], "show": "screen", "text": {"itemId": "text"}}.
// Values: JSON scalars; "@name" a named object; "@argN" the reaction's
// argument N; {"$type": "undefined"|"null"|"wstring"|"object"|"array"|
// "displayObject", "value", "class", "members", "elements"}.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/kit/DrawText.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/RecordingMovieView.h"

namespace ZORVA {

class ScriptedMovieDefinition : public MovieDefinition, public std::enable_shared_from_this<ScriptedMovieDefinition> {
public:
    // Parses a scenario; null with `error` set when it is not one.
    static std::shared_ptr<ScriptedMovieDefinition> Load(const std::string& path, const MovieLoader& loader,
                                                         unsigned loadFlags, std::string& error);

    MovieInfo GetMovieInfo() const override { return info_; }
    const std::string& GetPath() const override { return path_; }
    std::unique_ptr<MovieView> CreateInstance() override;

    const JsonObject& Scenario() const { return scenario_; }
    const MovieLoader& Loader() const { return *loader_; }
    unsigned LoadFlags() const { return flags_; }

private:
    std::string path_;
    MovieInfo info_;
    JsonObject scenario_;
    const MovieLoader* loader_ = nullptr;
    unsigned flags_ = 0;
};

// Reads a scenario's stage; false with `error` set.
bool ReadScenario(const std::string& path, JsonObject& scenario, MovieInfo& info, std::string& error);

class ScriptedMovieView : public RecordingMovieView {
public:
    ScriptedMovieView(std::shared_ptr<ScriptedMovieDefinition> definition);
    ~ScriptedMovieView() override;

    MovieInfo GetMovieInfo() const override { return definition_->GetMovieInfo(); }
    bool CreateObject(UiValue* out, const std::string& className, const UiValue* args, unsigned argCount) override;
    void CreateArray(UiValue* out) override;
    void CreateString(UiValue* out, const std::string& text) override;
    bool Invoke(const std::string& name, UiValue* result, const UiValue* args, unsigned argCount) override;
    bool GetVariable(const std::string& name, UiValue* out) override;
    void Advance(float seconds) override;
    void SetViewport(int bufferWidth, int bufferHeight, int left, int top, int width, int height) override;
    void HandleEvent(const KitEvent& event) override;
    void Display() override;
    void SetBackgroundAlpha(float alpha) override { backgroundAlpha_ = alpha; }
    float GetBackgroundAlpha() const override { return backgroundAlpha_; }

    bool InvokeNode(UiValue& target, const std::string& name, const UiValue* args, unsigned argCount,
                    UiValue* result) override;

    // Movie time in milliseconds.
    double TimeMs() const { return timeMs_; }
    const std::string& CurrentScreen() const { return screen_; }
    // The text of a screen's text item; "" when there is none.
    std::string ItemText(const std::string& id) const;
    // Names of the frames captured by "capture" steps, in order.
    const std::vector<std::string>& Captures() const { return captures_; }
    // Calls a command of the program as the movie does; returns its value
    // (undefined when it set none).
    UiValue CallExternal(const std::string& method, const std::vector<UiValue>& args);

private:
    struct Item {
        std::string id;
        std::string type;
        float x = 0, y = 0, w = 0, h = 0;
        uint32_t color = 0xFFFFFFFF;
        std::string src;
        std::unique_ptr<DrawText> text;
        JsonObject onClick;
        bool clickable = false;
    };

    // A node of this movie (class name interned); the view lets go of it
    // when it is destroyed.
    UiValue NewOwned(int kind, const std::string* className);
    void BuildNamedObjects();
    // What a definition gives each node made from it: its "members" and
    // "functions" objects and its "refuse" array, each null when it has none.
    struct NodeShape {
        JsonValue members, refuse, functions;
    };
    static NodeShape ShapeOf(const JsonObject& definition);
    UiValue MakeNode(int kind, const std::string& className, const JsonObject& definition);
    // `reserve`: room for that many members.
    UiValue MakeNode(int kind, const std::string* className, const NodeShape& shape, size_t reserve);
    void AttachFunctions(UiValue& node, const JsonObject& functions);
    UiValue ValueOf(const JsonValue& json, const UiValue* args, unsigned argCount);
    // Runs a reaction; the result of "return" in `result`.
    bool RunReaction(const JsonObject& reaction, UiValue* self, const UiValue* args, unsigned argCount,
                     UiValue* result);
    void RunStep(const JsonObject& step);
    void ShowScreen(const std::string& name);
    struct ClassInfo {
        int kind = -1;  // -1: the movie has no such class
        const std::string* name = nullptr;  // interned
        NodeShape shape;
        size_t memberCount = 0;  // the class's own members
        // Room a new object gets for members: as many as the last one of
        // the class came to hold (a score before any was measured).
        size_t reserve = 24;
        bool measured = false;
        std::weak_ptr<UiNode> last;
    };
    // The scenario's class, looked up once per name.
    ClassInfo& FindClass(const std::string& className);

    std::shared_ptr<ScriptedMovieDefinition> definition_;
    std::map<std::string, ClassInfo, std::less<>> classes_;
    UiValue root_;
    std::map<std::string, UiValue> named_;
    // Every node of this view holds this link; nodes with functions (which
    // run in this view) are also listed.
    std::shared_ptr<UiOwnerLink> link_;
    std::vector<std::weak_ptr<UiNode>> withFunctions_;
    size_t nextSweep_ = 4096;
    void NoteFunctions(const std::shared_ptr<UiNode>& node);
    std::vector<JsonObject> steps_;
    size_t nextStep_ = 0;
    bool started_ = false;
    std::string screen_;
    std::vector<Item> items_;
    std::vector<std::string> captures_;
    std::set<std::string> missingImages_;
    float backgroundAlpha_ = 1.0f;
    int viewport_[4] = {0, 0, 0, 0};
};

}  // namespace ZORVA
