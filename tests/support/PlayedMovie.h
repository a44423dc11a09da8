#pragma once
// The shipped UI movie played by the kit stand-in for front-end tests,
// patched per case, with every call into and out of it recorded. Header only:
// only test programs that link the kit include it.
//
//   PlayedMovie movie;
//   ASSERT_TRUE(movie.Play(home.Join("movie.gfx"), {RefuseInClass("com.zorva.model.Profile", "name")}));
//   script.SetMovie(movie.View());
//   ... movie.Invoked() ... movie.Entries("set", "isSignedIn") ...
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/common/DataFile.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {
namespace test {

using MoviePatch = std::function<void(JsonObject& scenario)>;

// The class's objects refuse the member.
inline MoviePatch RefuseInClass(const std::string& className, const std::string& member) {
    return [=](JsonObject& scenario) {
        JsonObject classes, definition;
        ASSERT_TRUE(scenario.GetObject("classes", classes));
        ASSERT_TRUE(classes.GetObject(className, definition));
        JsonArray refused;
        refused.AppendString(member);
        definition.SetArray("refuse", refused);
    };
}
// The named object refuses the member.
inline MoviePatch RefuseInObject(const std::string& object, const std::string& member) {
    return [=](JsonObject& scenario) {
        JsonObject objects, definition;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject(object, definition));
        JsonArray refused;
        refused.AppendString(member);
        definition.SetArray("refuse", refused);
    };
}
inline MoviePatch ClassKind(const std::string& className, const std::string& kind) {
    return [=](JsonObject& scenario) {
        JsonObject classes, definition;
        ASSERT_TRUE(scenario.GetObject("classes", classes));
        ASSERT_TRUE(classes.GetObject(className, definition));
        definition.SetString("kind", kind);
    };
}
inline MoviePatch DropModelMember(const std::string& member) {
    return [=](JsonObject& scenario) {
        JsonObject objects, model, members;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject("model", model));
        ASSERT_TRUE(model.GetObject("members", members));
        members.RemoveKey(member);
    };
}
// The named object loses one of its functions (invokes of it then fail).
inline MoviePatch DropFunction(const std::string& object, const std::string& function) {
    return [=](JsonObject& scenario) {
        JsonObject objects, definition, functions;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject(object, definition));
        ASSERT_TRUE(definition.GetObject("functions", functions));
        functions.RemoveKey(function);
    };
}

class PlayedMovie {
public:
    PlayedMovie() { loader.SetRecorder(recorder); }

    // Writes the patched movie to `path` and plays it; the model, invoker and
    // callback objects are read out, and the recorder starts empty.
    bool Play(const std::string& path, const std::vector<MoviePatch>& patches = {}) {
        JsonValue content;
        if (!content.LoadFromFile(ResolveFrontendDataFile("ZOrva.gfx"))) return false;
        JsonObject scenario = JsonObject::FromValue(content);
        for (const MoviePatch& patch : patches) patch(scenario);
        if (!scenario.SaveToFile(path)) return false;
        auto definition = loader.CreateMovie(path, 0);
        if (!definition) return false;
        view = definition->CreateInstance();
        if (!view || !view->GetVariable("model", &model) || !view->GetVariable("invoker", &invoker) ||
            !view->GetVariable("callback", &callback))
            return false;
        recorder->Clear();
        return true;
    }
    MovieView* View() const { return view.get(); }

    // Recorder entries of one op, filtered by the member or function name.
    std::vector<JsonObject> Entries(const std::string& op, const std::string& name = "") const {
        std::vector<JsonObject> out;
        for (const JsonObject& entry : recorder->Entries(op)) {
            std::string entryName;
            entry.GetString("name", entryName);
            if (name.empty() || entryName == name) out.push_back(entry);
        }
        return out;
    }
    // The names of the functions invoked, in order.
    std::vector<std::string> Invoked() const {
        std::vector<std::string> names;
        for (const JsonObject& entry : Entries("invoke")) {
            std::string name;
            entry.GetString("name", name);
            names.push_back(name);
        }
        return names;
    }
    static std::string Args(const JsonObject& entry) {
        JsonValue args;
        entry.GetValue("args", args);
        return args.AsString();
    }

    MovieLoader loader;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::unique_ptr<MovieView> view;
    UiValue model, invoker, callback;
};

}  // namespace test
}  // namespace ZORVA
