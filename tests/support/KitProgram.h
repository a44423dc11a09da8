#pragma once
// The program's side of a kit movie in tests: a log sink that keeps the
// kit's messages and an external interface that records each call with its
// values and answers it through a function of the test (header only: only
// front-end test programs link the kit).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontend/kit/Movie.h"

namespace ZORVA {
namespace test {

class RecordingLog : public KitLog {
public:
    void LogMessage(const std::string& text) override { lines.push_back(text); }
    int Count(const std::string& needle) const {
        int n = 0;
        for (const auto& line : lines) n += line.find(needle) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

class Program : public ExternalInterface {
public:
    void Callback(MovieView* view, const std::string& method, const UiValue* args, unsigned argCount) override {
        calls.push_back(method);
        values.emplace_back(args, args + argCount);
        auto it = answers.find(method);
        if (it != answers.end()) it->second(view, args, argCount);
    }
    std::vector<std::string> calls;
    std::vector<std::vector<UiValue>> values;  // each call's arguments
    std::map<std::string, std::function<void(MovieView*, const UiValue*, unsigned)>> answers;
};

}  // namespace test
}  // namespace ZORVA
