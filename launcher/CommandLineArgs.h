#pragma once
// The launcher's command-line words, as the system split them (argv).
#include <string>
#include <vector>

namespace ZORVA {

class CommandLineArgs {
public:
    // An empty list answers false and keeps the words held so far. Otherwise
    // the held words are replaced by the given ones, each trimmed of blanks,
    // tabs, newlines and carriage returns at both ends, empty ones dropped.
    bool Parse(const std::vector<std::string>& words);
    // argv as main receives it (argc may be 0, argv may then be null).
    bool Parse(int argc, const char* const* argv);

    // True when there is a word and the first is not empty.
    bool IsValid() const;
    // False when `index` lies outside the list.
    bool GetArg(size_t index, std::string& out) const;

    const std::vector<std::string>& Words() const { return words_; }

private:
    std::vector<std::string> words_;
};

}  // namespace ZORVA
