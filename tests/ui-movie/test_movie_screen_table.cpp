// The movie's screens and the program's: every screen the movie names in its
// table has the id the program's screen index gives it and a file named after
// it, and every screen a screen goes to (go, replace, restart) is in the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "frontend/screens/StateMachine.h"

namespace ZORVA {
namespace test {
namespace {

const std::string kMovie = std::string(ZORVA_SOURCE_DIR) + "/data/ui";

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The movie's table: "Name": id pairs of js/Screens.js.
std::map<std::string, int> MovieTable() {
    const std::string text = ReadAll(kMovie + "/js/Screens.js");
    const std::regex entry("\"([A-Za-z]+)\"\\s*:\\s*(-?[0-9]+)");
    std::map<std::string, int> table;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        table[(*it)[1]] = std::stoi((*it)[2]);
    return table;
}

TEST(MovieScreenTable, EveryScreenHasTheProgramsIdAndAFileOfItsName) {
    const std::map<std::string, int> table = MovieTable();
    ASSERT_TRUE(table.count("MainMenu") && table.count("Intro")) << "the table in js/Screens.js was not read";
    for (const auto& screen : table) {
        EXPECT_EQ(screen.second, GetScreenId(screen.first)) << screen.first;
        EXPECT_TRUE(std::filesystem::exists(kMovie + "/screens/" + screen.first + ".qml")) << screen.first;
    }
}

TEST(MovieScreenTable, EveryScreenFileIsAScreenOfTheTable) {
    const std::map<std::string, int> table = MovieTable();
    for (const auto& file : std::filesystem::directory_iterator(kMovie + "/screens")) {
        if (file.path().extension() != ".qml") continue;
        EXPECT_TRUE(table.count(file.path().stem().string())) << file.path().filename() << " is no screen of the table";
    }
}

TEST(MovieScreenTable, EveryScreenGoneToIsInTheTable) {
    const std::map<std::string, int> table = MovieTable();
    const std::regex named("\\b(go|replace|restart|show)\\(\\s*\"([^\"]*)\"");
    int found = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(kMovie)) {
        if (file.path().extension() != ".qml") continue;
        const std::string text = ReadAll(file.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it) {
            ++found;
            EXPECT_TRUE(table.count((*it)[2])) << file.path().filename() << " goes to \"" << (*it)[2] << "\"";
        }
    }
    EXPECT_GT(found, 0) << "the screens' go(\"...\") calls were not found";
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
