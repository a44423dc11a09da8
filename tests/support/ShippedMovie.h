#pragma once
// The tests' UI movie: the JSON scenario that stands in for the shipped QML
// movie where a test drives the program, patched per test case (header only:
// only front-end test programs link the kit).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/common/DataFile.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/UiValue.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

// The scenario that declares every command, class and object the program
// uses, with a start screen like the shipped movie's.
inline std::string ScenarioMovieFile() { return std::string(ZORVA_SOURCE_DIR) + "/tests/fixtures/ui/scenario.gfx"; }

using Patch = std::function<void(JsonObject& scenario)>;

// A class or named object whose writes of `member` the movie refuses.
inline Patch RefuseInClass(const std::string& className, const std::string& member) {
    return [=](JsonObject& scenario) {
        JsonObject classes, definition;
        ASSERT_TRUE(scenario.GetObject("classes", classes));
        ASSERT_TRUE(classes.GetObject(className, definition));
        JsonArray refused;
        refused.AppendString(member);
        definition.SetArray("refuse", refused);
    };
}
inline Patch RefuseInObject(const std::string& object, const std::string& member) {
    return [=](JsonObject& scenario) {
        JsonObject objects, definition;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject(object, definition));
        JsonArray refused;
        refused.AppendString(member);
        definition.SetArray("refuse", refused);
    };
}
// Makes a class of another kind ("object", "array", "displayObject").
inline Patch ClassKind(const std::string& className, const std::string& kind) {
    return [=](JsonObject& scenario) {
        JsonObject classes, definition;
        ASSERT_TRUE(scenario.GetObject("classes", classes));
        ASSERT_TRUE(classes.GetObject(className, definition));
        definition.SetString("kind", kind);
    };
}
inline Patch DropModelMember(const std::string& member) {
    return [=](JsonObject& scenario) {
        JsonObject objects, model, members;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject("model", model));
        ASSERT_TRUE(model.GetObject("members", members));
        members.RemoveKey(member);
    };
}
// A named object without that function: invoking it fails.
inline Patch DropObjectFunction(const std::string& object, const std::string& function) {
    return [=](JsonObject& scenario) {
        JsonObject objects, definition, functions;
        ASSERT_TRUE(scenario.GetObject("objects", objects));
        ASSERT_TRUE(objects.GetObject(object, definition));
        ASSERT_TRUE(definition.GetObject("functions", functions));
        functions.RemoveKey(function);
    };
}

// A view of the scenario movie with the patches applied, written into `dir`
// first; null (and a test failure) when it cannot be played.
inline std::unique_ptr<MovieView> PlayShippedMovie(MovieLoader& loader, const std::string& dir,
                                                   const std::vector<Patch>& patches = {}) {
    JsonValue content;
    if (!content.LoadFromFile(ScenarioMovieFile())) {
        ADD_FAILURE() << "the scenario movie cannot be read";
        return nullptr;
    }
    JsonObject scenario = JsonObject::FromValue(content);
    for (const Patch& patch : patches) patch(scenario);
    const std::string path = dir + "/movie.gfx";
    if (!scenario.SaveToFile(path)) {
        ADD_FAILURE() << "cannot write " << path;
        return nullptr;
    }
    auto definition = loader.CreateMovie(path, 0);
    if (!definition) {
        ADD_FAILURE() << "the patched movie does not load";
        return nullptr;
    }
    return definition->CreateInstance();
}

// The scenario movie played from a folder of its own, with its callback
// object (the one the metadata manager hands its lists to) at hand.
struct CallbackMovie {
    ::testing::AssertionResult Play() {
        view = PlayShippedMovie(loader, dir.Path());
        if (!view) return ::testing::AssertionFailure() << "the scenario movie does not play";
        if (!view->GetVariable("callback", &callback))
            return ::testing::AssertionFailure() << "the movie has no callback object";
        return ::testing::AssertionSuccess();
    }

    MovieLoader loader;
    TempDir dir;
    std::unique_ptr<MovieView> view;
    UiValue callback;
};

}  // namespace test
}  // namespace ZORVA
