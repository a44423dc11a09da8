/*
 * Turns raw command-line words into trimmed, non-blank arguments that GetArg hands out by
 * position. Both Parse forms end in the one that takes a vector; blank words are dropped there, so
 * the words after them move down an index.
 */
#include "launcher/CommandLineArgs.h"

namespace ZORVA {

namespace {

std::string Trim(const std::string& word) {
    static const char* const kBlank = " \t\n\r";
    const size_t first = word.find_first_not_of(kBlank);
    if (first == std::string::npos) return "";
    const size_t last = word.find_last_not_of(kBlank);
    return word.substr(first, last - first + 1);
}

}  // namespace

bool CommandLineArgs::Parse(const std::vector<std::string>& words) {
    // Refused before words_ is cleared, so an empty list leaves the earlier arguments in place.
    if (words.empty()) return false;
    words_.clear();
    for (const std::string& word : words) {
        std::string trimmed = Trim(word);
        if (!trimmed.empty()) words_.push_back(std::move(trimmed));
    }
    // True even when every word was blank; IsValid tells whether one is left.
    return true;
}

bool CommandLineArgs::Parse(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int i = 0; argv != nullptr && i < argc && argv[i] != nullptr; ++i) words.emplace_back(argv[i]);
    return Parse(words);
}

bool CommandLineArgs::IsValid() const { return !words_.empty() && !words_.front().empty(); }

bool CommandLineArgs::GetArg(size_t index, std::string& out) const {
    if (index >= words_.size()) return false;
    out = words_[index];
    return true;
}

}  // namespace ZORVA
