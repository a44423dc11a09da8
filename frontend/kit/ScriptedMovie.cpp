/*
 * Plays a movie described by a JSON scenario, and picks the player for a movie file. The loader
 * hands resource bundles to the QML player and has anything else read as a scenario, which a
 * definition then holds for the views made from it. A view builds its root, its named objects, its
 * timed steps and its first screen from the scenario. After that Advance runs the steps that fell
 * due, while input and invoked functions lead to RunReaction, which sets members, changes texts,
 * switches screens and calls the program. ValueOf turns scenario JSON into movie values on these
 * paths, and Display draws the items of the current screen. Values may outlive their view, so they
 * share a link that the view's destructor cuts.
 */
#include "frontend/kit/ScriptedMovie.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FileSystem.h"
#include "frontend/common/DataFile.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitRenderer.h"
#include "frontend/kit/QmlMovie.h"

namespace ZORVA {

namespace {

// Reads "#RRGGBB" or "#AARRGGBB". Six digits get full alpha: "#336699" becomes 0xFF336699, while
// "#80336699" keeps its alpha of 0x80. Text of another length, without the "#", or with something
// left over after the number gives `fallback`.
uint32_t ParseArgb(const std::string& text, uint32_t fallback) {
    if (text.size() < 2 || text[0] != '#') return fallback;
    const std::string hex = text.substr(1);
    if (hex.size() != 6 && hex.size() != 8) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(hex.c_str(), &end, 16);
    if (*end) return fallback;
    return hex.size() == 6 ? 0xFF000000u | static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// An integer is tried when the value does not read as a double, so "at": 500 counts as 500. A
// missing key or a value of another type gives `fallback`.
float NumberOf(const JsonObject& object, const char* key, float fallback = 0) {
    double value = fallback;
    int whole = 0;
    if (object.GetDouble(key, value)) return static_cast<float>(value);
    if (object.GetType(key) == JsonTypeInt && object.GetInt(key, whole)) return static_cast<float>(whole);
    return fallback;
}

// A missing key or a value that is not a bool counts as false.
bool BoolOf(const JsonObject& object, const char* key) {
    bool value = false;
    return object.GetBool(key, value) && value;
}

// "arg0", "arg1", ...
const std::string& ArgName(unsigned index) {
    static const std::string names[] = {"arg0", "arg1", "arg2", "arg3", "arg4", "arg5", "arg6", "arg7"};
    if (index < 8) return names[index];
    // From "arg8" on, the returned reference points to one string per thread, which the next such
    // call overwrites. Callers have to copy the name before asking for another.
    thread_local std::string name;
    name = "arg" + std::to_string(index);
    return name;
}

}  // namespace

// --- Loading --------------------------------------------------------------------------

bool ReadScenario(const std::string& path, JsonObject& scenario, MovieInfo& info, std::string& error) {
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    if (!IsValidFile(path)) {
        error = "no such file";
        return false;
    }
    JsonValue content;
    if (!content.LoadFromFile(path) || !content.IsObject()) {
        error = "not a JSON movie";
        return false;
    }
    // `scenario` is filled before the stage is checked, so it can hold content even when this
    // returns false. `info` is written only after the stage has passed.
    scenario = JsonObject::FromValue(content);
    JsonObject stage;
    if (!scenario.GetObject("stage", stage)) {
        error = "no \"stage\"";
        return false;
    }
    int width = 0, height = 0;
    stage.GetInt("width", width);
    stage.GetInt("height", height);
    if (width <= 0 || height <= 0) {
        error = "stage width and height must be above 0";
        return false;
    }
    info.width = width;
    info.height = height;
    // A stage without a frame rate runs at 30.
    info.frameRate = NumberOf(stage, "frameRate", 30);
    return true;
}

MovieLoader::MovieLoader() = default;
MovieLoader::~MovieLoader() = default;

void MovieLoader::Log(const std::string& text) const {
    if (log_) log_->LogMessage(text);
}

// Reads into a local first: `info` keeps its old content when the movie cannot be read. Either
// output pointer may be null.
bool MovieLoader::GetMovieInfo(const std::string& path, MovieInfo* info, std::string* error) {
    JsonObject scenario;
    MovieInfo read;
    std::string reason;
    const std::string file = ResolveFrontendDataFile(path);
    bool ok = false;
    if (IsResourceBundle(file)) {
        // A QML movie tells its stage once it runs; the bundle is checked now.
        const auto definition = QmlMovieDefinition::Load(file, *this, 0, reason);
        ok = definition != nullptr;
        if (ok) read = definition->GetMovieInfo();
    } else {
        ok = ReadScenario(file, scenario, read, reason);
    }
    if (!ok) {
        Log("Cannot read movie '" + path + "': " + reason);
        if (error) *error = reason;
        return false;
    }
    if (info) *info = read;
    return true;
}

std::shared_ptr<MovieDefinition> MovieLoader::CreateMovie(const std::string& path, unsigned loadFlags,
                                                          std::string* error) {
    std::string reason;
    // The file's content chooses the player: a Qt resource bundle is a QML
    // movie, anything else is read as a JSON scenario.
    const std::string file = ResolveFrontendDataFile(path);
    std::shared_ptr<MovieDefinition> definition;
    if (IsResourceBundle(file))
        definition = QmlMovieDefinition::Load(file, *this, loadFlags, reason);
    else
        definition = ScriptedMovieDefinition::Load(file, *this, loadFlags, reason);
    // A failed load is recorded too, with "ok" false. The path in the line is the one the caller
    // gave, not the file it was resolved to.
    if (recorder_) {
        JsonObject line;
        line.SetString("op", "load");
        line.SetString("path", path);
        line.SetInt64("flags", loadFlags);
        line.SetBool("ok", definition != nullptr);
        recorder_->Record(line);
    }
    if (!definition) {
        Log("Cannot load movie '" + path + "': " + reason);
        if (error) *error = reason;
    }
    return definition;
}

std::shared_ptr<ScriptedMovieDefinition> ScriptedMovieDefinition::Load(const std::string& path,
                                                                       const MovieLoader& loader, unsigned loadFlags,
                                                                       std::string& error) {
    auto definition = std::make_shared<ScriptedMovieDefinition>();
    if (!ReadScenario(path, definition->scenario_, definition->info_, error)) return nullptr;
    definition->path_ = path;
    // Only the address is kept, and the views reach the renderer, the recorder and the log through
    // it. The loader therefore has to outlive the definition and its views.
    definition->loader_ = &loader;
    definition->flags_ = loadFlags;
    return definition;
}

std::unique_ptr<MovieView> ScriptedMovieDefinition::CreateInstance() {
    // Works only on a definition held by a shared_ptr, as Load makes it. Each view takes a share,
    // so the scenario stays while a view still uses it.
    return std::make_unique<ScriptedMovieView>(shared_from_this());
}

// --- The view --------------------------------------------------------------------------

ScriptedMovieView::ScriptedMovieView(std::shared_ptr<ScriptedMovieDefinition> definition)
    : RecordingMovieView(definition->Loader().GetRecorder(), definition->Loader().GetExternalInterface()),
      definition_(std::move(definition)),
      link_(std::make_shared<UiOwnerLink>()) {
    // Set before the first node is made, since the nodes carry this link. Named objects come
    // before the steps and the first screen, because reactions and steps look them up by name.
    link_->view = this;
    root_ = NewOwned(UiObject, InternClassName("root"));
    root_.Node()->name = "root";
    BuildNamedObjects();
    JsonArray steps;
    if (definition_->Scenario().GetArray("steps", steps)) {
        for (size_t i = 0; i < steps.Size(); ++i) {
            JsonObject step;
            if (steps.GetObject(i, step)) steps_.push_back(step);
        }
        // Steps with the same time keep their order in the file, which a plain sort would not
        // promise. Times 500, 0, 500 run as 0, then the first 500, then the second. A step without
        // "at" counts as 0 and runs on the first Advance.
        std::stable_sort(steps_.begin(), steps_.end(),
                         [](const JsonObject& a, const JsonObject& b) { return NumberOf(a, "at") < NumberOf(b, "at"); });
    }
    std::string first;
    // The first screen is shown during construction, so its line is recorded at time 0, before any
    // step.
    if (definition_->Scenario().GetString("screen", first)) ShowScreen(first);
}

ScriptedMovieView::~ScriptedMovieView() {
    // Values the program still holds no longer reach this view.
    link_->view = nullptr;
    // The functions capture `this`, while the program may hold their nodes after the view is gone.
    // Clearing them keeps such a node from calling into a destroyed view. This reaches only nodes
    // that went through NoteFunctions, so whatever gives a node functions must also note it there.
    for (const auto& weak : withFunctions_) {
        if (auto node = weak.lock()) node->functions.clear();  // they run in this view
    }
}

UiValue ScriptedMovieView::NewOwned(int kind, const std::string* className) {
    return UiValue::NewNode(kind, className, link_);
}

void ScriptedMovieView::NoteFunctions(const std::shared_ptr<UiNode>& node) {
    withFunctions_.push_back(node);
    // Forget nodes that are gone now and then: when the list has doubled
    // since the last sweep, so a movie holding many nodes is not swept over
    // and over.
    if (withFunctions_.size() >= nextSweep_) {
        withFunctions_.erase(std::remove_if(withFunctions_.begin(), withFunctions_.end(),
                                            [](const auto& w) { return w.expired(); }),
                             withFunctions_.end());
        // With 3000 nodes left the next sweep comes at 6000 entries; with 100 left it comes at
        // 4096. Each sweep is thus paid for by at least as many additions as there were survivors.
        nextSweep_ = std::max<size_t>(4096, 2 * withFunctions_.size());
    }
}

// Reads a class from the scenario once and keeps the result, so making many objects of one class
// does not parse its definition again. A name the scenario does not define is kept as well, with
// the default kind of ClassInfo; CreateObject refuses a negative kind.
ScriptedMovieView::ClassInfo& ScriptedMovieView::FindClass(const std::string& className) {
    auto found = classes_.find(className);
    if (found != classes_.end()) return found->second;
    ClassInfo info;
    // Values, not objects, as holders: an empty JsonObject costs a hash table.
    JsonValue classes, entry;
    if (definition_->Scenario().GetValue("classes", classes) && classes.IsObject() &&
        JsonObject::FromValue(classes).GetValue(className, entry) && entry.IsObject()) {
        const JsonObject definition = JsonObject::FromValue(entry);
        std::string kind;
        definition.GetString("kind", kind);
        // A missing or unknown "kind" makes a plain object.
        info.kind = kind == "array" ? UiArray : kind == "displayObject" ? UiDisplayObject : UiObject;
        info.shape = ShapeOf(definition);
        if (!info.shape.members.IsNull()) info.memberCount = JsonObject::FromValue(info.shape.members).GetKeys().size();
    }
    info.name = InternClassName(className);
    return classes_.emplace(className, std::move(info)).first->second;
}

// Splits a definition into its three parts. A part that is missing or of the wrong JSON type is
// reset to null, because MakeNode tests only for null before it reads a part as an object or
// array.
ScriptedMovieView::NodeShape ScriptedMovieView::ShapeOf(const JsonObject& definition) {
    NodeShape shape;
    if (!definition.GetValue("members", shape.members) || !shape.members.IsObject()) shape.members = JsonValue();
    if (!definition.GetValue("refuse", shape.refuse) || !shape.refuse.IsArray()) shape.refuse = JsonValue();
    if (!definition.GetValue("functions", shape.functions) || !shape.functions.IsObject()) {
        shape.functions = JsonValue();
    }
    return shape;
}

UiValue ScriptedMovieView::MakeNode(int kind, const std::string& className, const JsonObject& definition) {
    // Model objects get their members one by one, ten to twenty of them.
    // Room for ten stays a small-bin request of glibc's allocator (under
    // 1 KiB); room for more is a large-bin one, which first merges every
    // freed small block: made for each object of a long list (and its inner
    // metadata object, which takes a few members), that was half the time a
    // row took to reach this movie.
    const size_t reserve = kind == UiObject && !className.empty() ? 10 : 0;
    return MakeNode(kind, InternClassName(className), ShapeOf(definition), reserve);
}

// Builds a new node from a shape that may be used many times. The member values are made anew for
// each node, so two objects of a class do not share their inner arrays and objects. A member
// written as "@name" is the exception: it refers to the one named object.
UiValue ScriptedMovieView::MakeNode(int kind, const std::string* className, const NodeShape& shape, size_t reserve) {
    UiValue node = NewOwned(kind, className);
    if (reserve > 0) node.Node()->members.reserve(reserve);
    if (!shape.members.IsNull()) {
        const JsonObject object = JsonObject::FromValue(shape.members);
        for (const std::string& key : object.GetKeys()) {
            JsonValue member;
            object.GetValue(key, member);
            // No call arguments exist at this point, so a member written as "@arg0" becomes
            // undefined.
            node.Node()->members.emplace_back(key, ValueOf(member, nullptr, 0));
        }
    }
    if (!shape.refuse.IsNull()) {
        const JsonArray names = JsonArray::FromValue(shape.refuse);
        for (size_t i = 0; i < names.Size(); ++i) {
            std::string name;
            if (names.GetString(i, name)) node.RefuseMember(name);
        }
    }
    if (!shape.functions.IsNull()) AttachFunctions(node, JsonObject::FromValue(shape.functions));
    return node;
}

void ScriptedMovieView::AttachFunctions(UiValue& node, const JsonObject& functions) {
    const std::vector<std::string> names = functions.GetKeys();
    if (names.empty() || !node.Node()) return;
    NoteFunctions(node.Node());
    for (const std::string& name : names) {
        JsonObject reaction;
        // An entry that is not an object becomes an empty reaction: the function exists and its
        // call succeeds, but it does nothing.
        if (!functions.GetObject(name, reaction)) reaction = JsonObject();
        // A strong reference would make the node own a function that owns the node, and neither
        // would ever be freed.
        std::weak_ptr<UiNode> weak = node.Node();
        node.Node()->functions.emplace_back(
            name, [this, reaction, weak](const UiValue* args, unsigned argCount, UiValue* result) {
                // "set" without an object name changes the object itself.
                UiValue self = UiValue::FromNode(weak.lock());
                return RunReaction(reaction, self.Node() ? &self : nullptr, args, argCount, result);
            });
    }
}

void ScriptedMovieView::BuildNamedObjects() {
    const JsonObject& scenario = definition_->Scenario();
    JsonObject objects;
    if (scenario.GetObject("objects", objects)) {
        // Members may name other objects: make every node first, then fill.
        std::vector<std::pair<std::string, JsonObject>> definitions;
        for (const std::string& name : objects.GetKeys()) {
            JsonObject definition;
            if (!objects.GetObject(name, definition)) continue;
            std::string kind;
            definition.GetString("kind", kind);
            const int code = kind == "array" ? UiArray : kind == "displayObject" ? UiDisplayObject : UiObject;
            std::string className;
            definition.GetString("class", className);
            UiValue node = NewOwned(code, InternClassName(className));
            node.Node()->name = name;
            named_[name] = node;
            definitions.emplace_back(name, definition);
        }
        for (auto& entry : definitions) {
            // The definition is built into a temporary node whose content is then copied into the
            // node from the first pass. Putting the temporary into `named_` instead would break
            // references already made: if "a" has a member "@b", it points to the first-pass node
            // of "b". The class name stays empty here because the target already has its own.
            UiValue filled = MakeNode(named_[entry.first].GetType(), "", entry.second);
            UiNode& target = *named_[entry.first].Node();
            target.members = filled.Node()->members;
            target.refused = filled.Node()->refused;
            target.functions = filled.Node()->functions;
            // MakeNode noted the temporary node, not this one. The target has to be noted itself,
            // or the destructor would not clear the functions copied to it.
            if (!target.functions.empty()) NoteFunctions(named_[entry.first].Node());
            filled.Node()->ownerLink.reset();
        }
    }
    JsonObject functions;
    // The scenario's top-level functions belong to the root, where Invoke looks them up.
    if (scenario.GetObject("functions", functions)) AttachFunctions(root_, functions);
}

// Turns scenario JSON into a movie value. `args` are the arguments of the call being answered and
// may be null when `argCount` is 0. Arrays and objects become new nodes on each call, so a
// reaction that runs twice hands out two separate arrays.
UiValue ScriptedMovieView::ValueOf(const JsonValue& json, const UiValue* args, unsigned argCount) {
    switch (json.GetType()) {
    case JsonTypeNull: return UiValue::Null();
    case JsonTypeBool: return UiValue::Bool(json == true);
    case JsonTypeInt:
    case JsonTypeInt64:
    case JsonTypeDouble: {
        // The value is put into an array to use the typed getters of JsonArray: first as a double,
        // then as a 64-bit integer. Both end up as a double in the movie value.
        JsonArray holder;
        holder.Append(json);
        double number = 0;
        int64_t whole = 0;
        if (holder.GetDouble(0, number)) return UiValue::Number(number);
        if (holder.GetInt64(0, whole)) return UiValue::Number(static_cast<double>(whole));
        return UiValue::Number(0);
    }
    case JsonTypeString: {
        const std::string text = json.AsString();
        // With three arguments "@arg2" gives the third one and "@arg5" gives undefined. "@argue"
        // has no digits after "arg", so it is looked up as an object name. A name that no object
        // has stays plain text, with its "@", and so does a lone "@".
        if (text.size() > 1 && text[0] == '@') {
            const std::string name = text.substr(1);
            if (name.compare(0, 3, "arg") == 0 && name.size() > 3 &&
                std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
                const unsigned index = static_cast<unsigned>(std::atoi(name.c_str() + 3));
                return index < argCount ? args[index] : UiValue();
            }
            auto it = named_.find(name);
            if (it != named_.end()) return it->second;
        }
        return UiValue::String(text);
    }
    case JsonTypeArray: {
        UiValue array = NewOwned(UiArray, InternClassName(""));
        const JsonArray elements = JsonArray::FromValue(json);
        for (size_t i = 0; i < elements.Size(); ++i) array.Node()->elements.push_back(ValueOf(elements.At(i), args, argCount));
        return array;
    }
    case JsonTypeObject: {
        const JsonObject object = JsonObject::FromValue(json);
        std::string type;
        // An object without "$type" is either a definition, if it has "members", or a plain set of
        // members: {"a": 1} is wrapped as {"members": {"a": 1}} so that MakeNode can read both
        // alike.
        if (!object.GetString("$type", type)) return MakeNode(UiObject, "", object.HasKey("members") ? object : [&] {
            JsonObject wrapped;
            wrapped.SetObject("members", object);
            return wrapped;
        }());
        // Stays null when there is no "value".
        JsonValue inner;
        object.GetValue("value", inner);
        if (type == "undefined") return UiValue();
        if (type == "null") return UiValue::Null();
        if (type == "wstring") return UiValue::WString(inner.AsString());
        if (type == "string") return UiValue::String(inner.AsString());
        if (type == "number") return ValueOf(inner, args, argCount);
        std::string className;
        object.GetString("class", className);
        // Any other type name makes an object, and its "members", "refuse" and "functions" are
        // read as in a class definition.
        const int kind = type == "array" ? UiArray : type == "displayObject" ? UiDisplayObject : UiObject;
        UiValue node = MakeNode(kind, className, object);
        JsonArray elements;
        if (object.GetArray("elements", elements)) {
            for (size_t i = 0; i < elements.Size(); ++i) node.Node()->elements.push_back(ValueOf(elements.At(i), args, argCount));
        }
        return node;
    }
    default: return UiValue();
    }
}

// Runs the parts of a reaction in a fixed order: "set", "text", "show", "call", "return". Later
// parts see what earlier ones did, so a program called here already finds the new members and the
// new screen. Parts that are absent are skipped, and the answer is true in any case. `self` and
// `result` may be null; without `self`, plain "set" keys go to the root.
bool ScriptedMovieView::RunReaction(const JsonObject& reaction, UiValue* self, const UiValue* args, unsigned argCount,
                                    UiValue* result) {
    JsonObject sets;
    if (reaction.GetObject("set", sets)) {
        UiValue target = self ? *self : root_;
        for (const std::string& key : sets.GetKeys()) {
            JsonValue value;
            sets.GetValue(key, value);
            // "object.member" sets a member of a named object.
            const size_t dot = key.find('.');
            // With an object named "hero", the key "hero.name" sets its member "name". Only the
            // first dot splits the key, so "hero.a.b" sets "a.b". If no object has that name, the
            // whole key, dot included, is a member of the target.
            if (dot != std::string::npos && named_.count(key.substr(0, dot))) {
                named_[key.substr(0, dot)].SetMember(key.substr(dot + 1), ValueOf(value, args, argCount));
            } else {
                target.SetMember(key, ValueOf(value, args, argCount));
            }
        }
    }
    JsonObject texts;
    if (reaction.GetObject("text", texts)) {
        for (const std::string& id : texts.GetKeys()) {
            JsonValue source;
            texts.GetValue(id, source);
            const UiValue value = ValueOf(source, args, argCount);
            // A value that is not a string is shown as its JSON text.
            const std::string text = value.IsString() ? value.GetString() : value.ToJson();
            // This changes the items on the screen at this moment. A "show" in the same reaction
            // comes later and builds the new screen with the texts of the scenario.
            for (Item& item : items_) {
                if (item.id == id && item.text) item.text->SetText(text);
            }
        }
    }
    std::string screen;
    if (reaction.GetString("show", screen)) ShowScreen(screen);
    std::string command;
    if (reaction.GetString("call", command)) {
        std::vector<UiValue> callArgs;
        JsonArray list;
        if (reaction.GetArray("args", list)) {
            for (size_t i = 0; i < list.Size(); ++i) callArgs.push_back(ValueOf(list.At(i), args, argCount));
        }
        const UiValue answer = CallExternal(command, callArgs);
        // The program's answer is the result unless the reaction has a "return" of its own, which
        // is worked out after the call and takes its place.
        if (result && !reaction.HasKey("return")) *result = answer;
    }
    JsonValue returned;
    if (result && reaction.GetValue("return", returned)) *result = ValueOf(returned, args, argCount);
    return true;
}

UiValue ScriptedMovieView::CallExternal(const std::string& method, const std::vector<UiValue>& args) {
    const ReturnSlot slot = CallProgram(method, args.data(), static_cast<unsigned>(args.size()));
    // A program that set no return value gives undefined.
    return slot.set ? slot.value : UiValue();
}

bool ScriptedMovieView::CreateObject(UiValue* out, const std::string& className, const UiValue* args,
                                     unsigned argCount) {
    UiValue made;
    bool ok = true;
    // The plain object is not looked up among the scenario's classes, so a class of the name
    // "Object" there has no effect.
    if (className.empty() || className == "Object") {
        static const NodeShape plain;
        made = MakeNode(UiObject, InternClassName(className), plain, 0);
    } else {
        ClassInfo& info = FindClass(className);
        ok = info.kind >= 0;
        if (ok) {
            if (info.kind == UiObject) {
                // Guesses the room for a new object from the one made before it, which by now has
                // usually received its members. If a class has 3 members and the program adds 11,
                // the second object gets room for 14 at once instead of growing step by step. The
                // first measurement replaces the starting value, later ones can only raise it. The
                // reference is weak, so an object that is already gone is just not measured.
                if (const auto last = info.last.lock()) {
                    info.reserve = info.measured ? std::max(info.reserve, last->members.size()) : last->members.size();
                    info.measured = true;
                }
            }
            const size_t reserve =
                info.kind == UiObject ? std::max(info.reserve, info.memberCount + argCount) : 0;
            made = MakeNode(info.kind, info.name, info.shape, reserve);
            if (info.kind == UiObject) info.last = made.Node();
        }
    }
    if (ok) {
        // A constructor's arguments become its elements ("Date" and friends).
        for (unsigned i = 0; i < argCount; ++i) made.Node()->members.emplace_back(ArgName(i), args[i]);
    }
    // A refused class gives the caller an undefined value, and the failure is still recorded.
    if (out) *out = made;
    RecordCreate(className, args, argCount, ok);
    return ok;
}

void ScriptedMovieView::CreateArray(UiValue* out) {
    if (out) *out = NewOwned(UiArray, InternClassName(""));
    RecordCreateArray(true);
}

void ScriptedMovieView::CreateString(UiValue* out, const std::string& text) {
    // A string has no node, so it needs no link to the view, and making one is not recorded.
    if (out) *out = UiValue::String(text);
}

bool ScriptedMovieView::Invoke(const std::string& name, UiValue* result, const UiValue* args, unsigned argCount) {
    return InvokeNode(root_, name, args, argCount, result);
}

// Named objects come first and hide a root member of the same name.
bool ScriptedMovieView::GetVariable(const std::string& name, UiValue* out) {
    auto it = named_.find(name);
    if (it != named_.end()) {
        if (out) *out = it->second;
        return true;
    }
    return root_.GetMember(name, out);
}

bool ScriptedMovieView::InvokeNode(UiValue& target, const std::string& name, const UiValue* args, unsigned argCount,
                                   UiValue* result) {
    const UiFunction* function = target.Node() ? target.Node()->FindFunction(name) : nullptr;
    UiValue answer;
    bool ok = false;
    if (function) {
        const UiFunction call = *function;  // the reaction may change the node's functions
        ok = call(args, argCount, &answer);
    }
    // Recorded after the function ran, because the line holds its answer. Whatever the function
    // records itself, such as a call into the program, therefore stands before this line.
    RecordInvoke(target, name, args, argCount, ok, answer);
    if (!ok) {
        definition_->Loader().Log("Invoke of '" + name + "' on " + RecorderTarget(target) + " failed: no such function");
    }
    if (ok && result) *result = answer;
    return ok;
}

// Carries out one timed step. A step may have several parts, which run in this order: "call",
// "key", "click", "capture", "do". No arguments exist here, so "@arg0" in a step is undefined.
void ScriptedMovieView::RunStep(const JsonObject& step) {
    std::string command;
    if (step.GetString("call", command)) {
        std::vector<UiValue> args;
        JsonArray list;
        if (step.GetArray("args", list)) {
            for (size_t i = 0; i < list.Size(); ++i) args.push_back(ValueOf(list.At(i), nullptr, 0));
        }
        const UiValue answer = CallExternal(command, args);
        JsonValue expected;
        // An "expect" that is present but cannot be read still counts and is compared as null. A
        // mismatch is only logged; the step goes on.
        if (step.GetValue("expect", expected) || step.HasKey("expect")) {
            const UiValue want = ValueOf(expected, nullptr, 0);
            if (!answer.SameAs(want)) {
                definition_->Loader().Log("Step '" + command + "' expected " + want.ToJson() + ", got " +
                                          answer.ToJson());
            }
        }
    }
    int key = 0;
    if (step.GetInt("key", key)) {
        KitEvent press;
        press.type = KitEvent::KeyDown;
        press.keyCode = static_cast<unsigned>(key);
        // Goes through HandleEvent like real input, so both events are recorded and the reaction
        // under "keys" runs on the press.
        HandleEvent(press);
        press.type = KitEvent::KeyUp;
        HandleEvent(press);
    }
    JsonArray click;
    if (step.GetArray("click", click) && click.Size() == 2) {
        double x = 0, y = 0;
        int xi = 0, yi = 0;
        // Coordinates written as whole numbers are read as integers when they do not read as
        // doubles.
        if (!click.GetDouble(0, x) && click.GetInt(0, xi)) x = xi;
        if (!click.GetDouble(1, y) && click.GetInt(1, yi)) y = yi;
        // Stage coordinates: through the viewport as a window click would be.
        const MovieInfo info = GetMovieInfo();
        KitEvent press;
        press.type = KitEvent::MouseDown;
        const int vw = viewport_[2] > 0 ? viewport_[2] : info.width;
        const int vh = viewport_[3] > 0 ? viewport_[3] : info.height;
        // The reverse of what HandleEvent does. On a stage 1280 wide, shown 1920 wide from x 100,
        // a click at 640 becomes 100 + 640 * 1920 / 1280 = 1060, and HandleEvent turns 1060 back
        // into 640.
        press.x = static_cast<float>(viewport_[0] + x * vw / info.width);
        press.y = static_cast<float>(viewport_[1] + y * vh / info.height);
        HandleEvent(press);
        press.type = KitEvent::MouseUp;
        HandleEvent(press);
    }
    std::string capture;
    if (step.GetString("capture", capture)) {
        // Only notes the name and records a line; nothing is drawn here.
        captures_.push_back(capture);
        JsonObject line;
        line.SetString("op", "capture");
        line.SetString("name", capture);
        Record(line);
    }
    JsonObject reaction;
    if (step.GetObject("do", reaction)) RunReaction(reaction, nullptr, nullptr, 0, nullptr);
}

void ScriptedMovieView::Advance(float seconds) {
    // A zero, negative or non-finite time does not move the clock, but steps already due still
    // run: Advance(0) on a new view runs the steps at 0.
    if (seconds > 0 && std::isfinite(seconds)) timeMs_ += static_cast<double>(seconds) * 1000.0;
    started_ = true;
    // The 0.01 ms allow for rounding in the summed frame times: at 99.995 ms a step set for 100
    // runs now and not a frame later. After a long jump the due steps run one after the other, all
    // recorded with the time after the jump.
    while (nextStep_ < steps_.size() && NumberOf(steps_[nextStep_], "at") <= timeMs_ + 0.01) {
        // The index moves on before the step runs, so a program that calls Advance from within a
        // step continues with the next step and does not repeat this one.
        RunStep(steps_[nextStep_++]);
    }
}

// The first two arguments are not used: the stage is stretched over the given rectangle, whatever
// its proportions.
void ScriptedMovieView::SetViewport(int, int, int left, int top, int width, int height) {
    viewport_[0] = left;
    viewport_[1] = top;
    viewport_[2] = width;
    viewport_[3] = height;
}

void ScriptedMovieView::HandleEvent(const KitEvent& event) {
    // Recorded first, so that the input stands before the lines its reaction causes, and input
    // without a reaction is recorded too.
    RecordInput(event);

    if (event.type == KitEvent::KeyDown) {
        JsonObject keys, reaction;
        // Reactions are found by the decimal key code: key 13 looks for "13" under "keys".
        if (definition_->Scenario().GetObject("keys", keys) &&
            keys.GetObject(std::to_string(event.keyCode), reaction)) {
            RunReaction(reaction, nullptr, nullptr, 0, nullptr);
        }
        return;
    }
    if (event.type != KitEvent::MouseDown || event.button != 0) return;
    const MovieInfo info = GetMovieInfo();
    // Guards the divisions below: without a viewport size a click cannot be placed on the stage.
    if (viewport_[2] <= 0 || viewport_[3] <= 0) return;
    const float x = (event.x - viewport_[0]) * info.width / viewport_[2];
    const float y = (event.y - viewport_[1]) * info.height / viewport_[3];
    // The top-most item under the point that reacts to clicks.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        // The right and bottom edges are outside: an item at x 10 with width 20 takes 10 up to,
        // but not including, 30. Of two items side by side, only one gets a click on their common
        // border.
        if (!it->clickable || x < it->x || y < it->y || x >= it->x + it->w || y >= it->y + it->h) continue;
        JsonObject invoke;
        invoke.SetString("op", "invoke");
        invoke.SetString("target", "@" + it->id);
        invoke.SetString("name", "onClick");
        invoke.SetBool("ok", true);
        Record(invoke);
        // Copied because the reaction may show another screen, which clears `items_` and destroys
        // the item while its reaction is still running. The iterator must not be used after this
        // either, hence the return.
        const JsonObject reaction = it->onClick;
        RunReaction(reaction, nullptr, nullptr, 0, nullptr);
        return;
    }
}

// Replaces the items with those of another screen, built anew from the scenario, so texts changed
// by reactions are back to their first state when a screen is shown again. For an unknown name the
// current screen stays.
void ScriptedMovieView::ShowScreen(const std::string& name) {
    JsonObject screens;
    JsonArray list;
    if (!definition_->Scenario().GetObject("screens", screens) || !screens.GetArray(name, list)) {
        definition_->Loader().Log("No screen '" + name + "' in the movie");
        return;
    }
    screen_ = name;
    items_.clear();
    for (size_t i = 0; i < list.Size(); ++i) {
        JsonObject definition;
        if (!list.GetObject(i, definition)) continue;
        Item item;
        definition.GetString("id", item.id);
        definition.GetString("type", item.type);
        item.x = NumberOf(definition, "x");
        item.y = NumberOf(definition, "y");
        item.w = NumberOf(definition, "w");
        item.h = NumberOf(definition, "h");
        std::string color;
        definition.GetString("color", color);
        // White when the colour is missing or malformed.
        item.color = ParseArgb(color, 0xFFFFFFFF);
        definition.GetString("src", item.src);
        if (!item.src.empty()) item.src = ResolveFrontendDataFile(item.src);
        item.clickable = definition.GetObject("onClick", item.onClick);
        if (item.type == "text") {
            DrawTextParams params;
            params.color = item.color;
            definition.GetString("font", params.font);
            params.size = NumberOf(definition, "size", 16);
            std::string align, valign;
            definition.GetString("align", align);
            definition.GetString("valign", valign);
            params.hAlign = align == "right" ? 1 : align == "center" ? 2 : 0;
            params.vAlign = valign == "bottom" ? 1 : valign == "center" ? 2 : 0;
            params.multiline = BoolOf(definition, "multiline");
            // The styles are bits: bold is 1, italic is 2, both together are 3.
            params.fontStyle = (BoolOf(definition, "bold") ? 1 : 0) | (BoolOf(definition, "italic") ? 2 : 0);
            params.underline = BoolOf(definition, "underline");
            std::string text;
            definition.GetString("text", text);
            // The rectangle takes edges, not a size: x 10 with width 200 gives a right edge of
            // 210.
            item.text = std::make_unique<DrawText>(text, TextRect{item.x, item.y, item.x + item.w, item.y + item.h},
                                                   params, BoolOf(definition, "html"));
        }
        items_.push_back(std::move(item));
    }
    JsonObject line;
    line.SetString("op", "screen");
    line.SetString("name", name);
    Record(line);
}

// Gives the text of the first text item with this id, or an empty string if the screen has none. A
// reaction's "text", by contrast, changes each text item with the id.
std::string ScriptedMovieView::ItemText(const std::string& id) const {
    for (const Item& item : items_) {
        if (item.id == id && item.text) return item.text->GetText();
    }
    return "";
}

void ScriptedMovieView::Display() {
    const std::shared_ptr<KitRenderer> renderer = definition_->Loader().GetRenderer();
    if (!renderer) return;
    const MovieInfo info = GetMovieInfo();
    const int width = viewport_[2] > 0 ? viewport_[2] : info.width;
    const int height = viewport_[3] > 0 ? viewport_[3] : info.height;
    std::string background;
    definition_->Scenario().GetString("background", background);
    uint32_t argb = ParseArgb(background, 0xFF000000u);
    // The view's background alpha scales the alpha of the scenario's colour: 0.5 on an opaque
    // background gives 127, as the fraction is dropped. The clamp keeps the product within the
    // eight bits it is shifted into.
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(backgroundAlpha_, 0.0f, 1.0f) * ((argb >> 24) & 0xFF));
    argb = (argb & 0x00FFFFFFu) | (alpha << 24);
    // The renderer gets the window rectangle and the stage size, so the items below are passed in
    // stage units.
    renderer->BeginDisplay(viewport_[0], viewport_[1], width, height, static_cast<float>(info.width),
                           static_cast<float>(info.height), argb);
    for (Item& item : items_) {
        if (item.type == "rect") {
            renderer->DrawRect(item.x, item.y, item.w, item.h, item.color);
        } else if (item.type == "image") {
            // An image that failed once is not tried again by this view, which would otherwise try
            // to load it and log the failure on each frame.
            if (missingImages_.count(item.src)) continue;
            if (!renderer->DrawImage(item.src, item.x, item.y, item.w, item.h)) {
                missingImages_.insert(item.src);
                definition_->Loader().Log("Unable to load image '" + item.src + "'");
            }
        } else if (item.type == "text" && item.text) {
            renderer->DrawTextItem(*item.text);
        }
    }
    renderer->EndDisplay();
}

}  // namespace ZORVA
