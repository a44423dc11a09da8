#pragma once
// Everything the program requires of the UI movie, as one table: the
// functions the movie may call with their argument kinds, and the functions,
// members and classes of the movie that the program uses.
#include <string>
#include <vector>

namespace ZORVA {

struct UiCommandSpec {
    const char* name;       // the function name the movie calls
    const char* className;  // the command class that runs it
    std::vector<int> kinds;  // exact argument kinds (UiValueType)
};

struct MovieInterface {
    // The 76 program functions, in the order of their groups.
    static const std::vector<UiCommandSpec>& Commands();
    // Functions of the model object.
    static const std::vector<std::string>& ModelFunctions();
    // Members of the model the program sets, and those it reads.
    static const std::vector<std::string>& ModelMembersSet();
    static const std::vector<std::string>& ModelMembersRead();
    // The function of the current screen object.
    static const std::vector<std::string>& ScreenFunctions();
    static const std::vector<std::string>& InvokerFunctions();
    // Answer functions of callback objects passed to commands.
    static const std::vector<std::string>& CallbackFunctions();
    static const std::vector<std::string>& MediaPlayerFunctions();
    // Classes the program creates; ArrayClasses must be of array kind.
    static const std::vector<std::string>& Classes();
    static const std::vector<std::string>& ArrayClasses();
    static const UiCommandSpec* FindCommand(const std::string& name);
};

}  // namespace ZORVA
