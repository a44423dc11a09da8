#pragma once
// The shipped UI movie (ShippedMovie.h) with every call into and out of it
// recorded and its model, invoker and callback objects at hand. Header only.
//
//   PlayedMovie movie;
//   ASSERT_TRUE(movie.Play(home.Path(), {RefuseInClass("com.zorva.model.Profile", "name")}));
//   script.SetMovie(movie.View());
//   ... movie.Invoked() ... movie.Entries("set", "isSignedIn") ...
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/UiValue.h"
#include "support/ShippedMovie.h"

namespace ZORVA {
namespace test {

// Recorder entries of one op, filtered by the member or function name.
inline std::vector<JsonObject> RecordedEntries(const CallRecorder& recorder, const std::string& op,
                                               const std::string& name = "") {
    std::vector<JsonObject> out;
    for (const JsonObject& entry : recorder.Entries(op)) {
        std::string entryName;
        entry.GetString("name", entryName);
        if (name.empty() || entryName == name) out.push_back(entry);
    }
    return out;
}
// A recorded call's arguments as JSON text.
inline std::string RecordedArgs(const JsonObject& entry) {
    JsonValue args;
    entry.GetValue("args", args);
    return args.AsString();
}

class PlayedMovie {
public:
    PlayedMovie() { loader.SetRecorder(recorder); }

    // Writes the patched movie into `dir` and plays it; the model, invoker and
    // callback objects are read out, and the recorder starts empty.
    bool Play(const std::string& dir, const std::vector<Patch>& patches = {}) {
        view = PlayShippedMovie(loader, dir, patches);
        if (!view || !view->GetVariable("model", &model) || !view->GetVariable("invoker", &invoker) ||
            !view->GetVariable("callback", &callback))
            return false;
        recorder->Clear();
        return true;
    }
    MovieView* View() const { return view.get(); }

    // Recorder entries of one op, filtered by the member or function name.
    std::vector<JsonObject> Entries(const std::string& op, const std::string& name = "") const {
        return RecordedEntries(*recorder, op, name);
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
    static std::string Args(const JsonObject& entry) { return RecordedArgs(entry); }

    MovieLoader loader;
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::unique_ptr<MovieView> view;
    UiValue model, invoker, callback;
};

}  // namespace test
}  // namespace ZORVA
