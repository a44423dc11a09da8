/*
 * Turns a short text into named JSON members by trying weighted regular expressions on it. A
 * machine runs the input through its normalizers, then walks its sorted patterns from the heaviest
 * down; the first whose Extract writes a member ends the walk, and post-normalizers rework the
 * captured values before they are merged into the caller's result. Expressions are compiled when
 * their text is set, and an empty handle marks a text that failed, which the matching code checks
 * for. Load and Save carry a machine's contents from and to a JSON file.
 */
#include "PatternMachine.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

#include "Logger.h"

namespace ZORVA {

// Keeps boost.regex out of the header, which needs only a handle to this type. The constructor
// throws on a malformed expression; Compile catches that.
struct CompiledRegex {
    explicit CompiledRegex(const std::string& text) : regex(text, boost::regex::perl) {}
    boost::regex regex;
};

namespace {

// "^" and "$" stand for the ends of the text only: a form feed, carriage
// return or line feed inside a file name is no line break, and every place
// after one would otherwise be a fresh start for each anchored pattern.
constexpr boost::match_flag_type kWholeText = boost::match_single_line;

// A pattern text that does not compile must not end the program: it is logged
// and leaves an empty handle behind.
PatternMachine::RegexHandle Compile(const std::string& text) {
    try {
        return std::make_shared<const CompiledRegex>(text);
    } catch (const std::exception& e) {
        Logger::Instance().Log(LogLevelError, "[PatternMachine] invalid regular expression '%s': %s",
                               text.c_str(), e.what());
        return nullptr;
    }
}

}  // namespace

// --- Normalizer -----------------------------------------------------------------

PatternMachine::Normalizer::Normalizer() = default;

PatternMachine::Normalizer::Normalizer(const std::string& actionText) : action(actionText) {}

PatternMachine::Normalizer::Normalizer(const std::string& actionText, const std::string& patternText,
                                       const std::string& formatterText)
    : action(actionText), pattern(patternText), formatter(formatterText), regex(Compile(patternText)) {}

// The compiled expression never changes once built, so copies share it.
PatternMachine::Normalizer::Normalizer(const Normalizer& other) = default;
PatternMachine::Normalizer& PatternMachine::Normalizer::operator=(const Normalizer& other) = default;
PatternMachine::Normalizer::~Normalizer() = default;

std::string PatternMachine::Normalizer::Normalize(const std::string& text) const {
    if (action == "boost::trim") return boost::algorithm::trim_copy(text);
    if (action != "replace" || !regex) return text;
    try {
        // format_all gives parentheses in the formatter a meaning, so a literal one must be
        // escaped there. With pattern "[._]+" and formatter " ", the text "a._b.c" becomes "a b
        // c".
        return boost::regex_replace(text, regex->regex, formatter, boost::format_all | kWholeText);
    } catch (const std::exception& e) {
        std::cerr << " Error in PatternMachine::Normalizer::Normalize, " << e.what() << "\n";
        return text;
    }
}

// Each return of false comes before the first assignment, so a rejected object leaves the old step
// in place. A trim step needs the action alone; any other action also needs a formatter and a
// pattern that compiles.
bool PatternMachine::Normalizer::FromJsonObject(const JsonObject& object) {
    std::string actionText;
    if (!object.GetString("action", actionText)) return false;
    if (actionText == "boost::trim") {
        action = actionText;
        // HasSameNormalizers compares these fields too, so leftovers of an earlier step would make
        // two equal trim steps differ.
        pattern.clear();
        formatter.clear();
        regex.reset();
        return true;
    }
    std::string patternText;
    std::string formatterText;
    if (!object.GetString("pattern", patternText) || !object.GetString("formatter", formatterText)) return false;
    RegexHandle compiled = Compile(patternText);
    if (!compiled) return false;
    action = actionText;
    pattern = patternText;
    formatter = formatterText;
    regex = compiled;
    return true;
}

JsonObject PatternMachine::Normalizer::ToJsonObject() const {
    JsonObject object;
    object.SetString("action", action);
    object.SetString("pattern", pattern);
    object.SetString("formatter", formatter);
    return object;
}

// --- Placeholder ----------------------------------------------------------------

bool PatternMachine::Placeholder::FromJsonObject(const JsonObject& object) {
    int index = 0;
    std::string memberName;
    if (!object.GetInt("idx", index) || !object.GetString("name", memberName)) return false;
    idx = index;
    name = memberName;
    return true;
}

JsonObject PatternMachine::Placeholder::ToJsonObject() const {
    JsonObject object;
    object.SetInt("idx", idx);
    object.SetString("name", name);
    return object;
}

// --- Pattern --------------------------------------------------------------------

PatternMachine::Pattern::Pattern() : regex(Compile("")) {}

PatternMachine::Pattern::Pattern(const std::string& text) { SetPattern(text); }

PatternMachine::Pattern::Pattern(const std::string& text, const std::map<int, std::string>& names)
    : placeholders(names) {
    SetPattern(text);
}

PatternMachine::Pattern::Pattern(const Pattern& other) = default;
PatternMachine::Pattern& PatternMachine::Pattern::operator=(const Pattern& other) = default;
PatternMachine::Pattern::~Pattern() = default;

// The text is kept even when it does not compile, but the earlier handle is replaced in any case,
// so an old expression never matches under a new text.
bool PatternMachine::Pattern::SetPattern(const std::string& text) {
    pattern = text;
    regex = Compile(text);
    return static_cast<bool>(regex);
}

// Stands apart from the machine's matching, which goes through Extract: neither normalizers nor
// placeholders are used here. An empty handle or an exception from boost counts as no match.
bool PatternMachine::Pattern::Match(const std::string& input) const {
    bool matched = false;
    if (regex) {
        try {
            matched = boost::regex_match(input, regex->regex, kWholeText);
        } catch (const std::exception& e) {
            Logger::Instance().Log(LogLevelError, " Error in PatternMachine::Pattern::Match, %s ", e.what());
            matched = false;
        }
    }
    Logger& logger = Logger::Instance();
    // A higher level is more verbose. Testing it here saves building a block that Log would drop.
    if (logger.level.load() >= LogLevelTrace) {
        std::ostringstream block;
        block << " [Pattern::Match]\n";
        block << "\t" << std::left << std::setw(9) << "input" << ": \"" << input << "\"\n";
        block << "\t" << std::left << std::setw(9) << "pattern" << ": \"" << pattern << "\"\n";
        block << "\t" << std::left << std::setw(9) << "result" << ": \"" << (matched ? "true" : "false") << "\"";
        logger.Log(LogLevelTrace, "%s", block.str().c_str());
    }
    return matched;
}

bool PatternMachine::Pattern::Extract(const std::string& input, JsonObject& out) const {
    if (!regex) return false;
    std::string text = input;
    for (const Normalizer& normalizer : normalizers) text = normalizer.Normalize(text);

    // The match holds iterators into `text`, not copies, so that string must stay alive and
    // unchanged until the last group is read.
    boost::smatch match;
    try {
        if (!boost::regex_search(text, match, regex->regex, kWholeText)) return false;
    } catch (const std::exception& e) {
        Logger::Instance().Log(LogLevelError, " Error in PatternMachine::Pattern::Match, %s ", e.what());
        return false;
    }
    bool written = false;
    for (const auto& [index, name] : placeholders) {
        // Skips group numbers the expression does not have and groups that took no part. For
        // "(a)|(b)" on "b" match.size() is 3 and group 1 is unmatched, so only group 2 can be
        // written; an index of 3 would be out of range.
        if (index < 0 || static_cast<size_t>(index) >= match.size() || !match[index].matched) continue;
        out.SetString(name, match[index].str());
        written = true;
    }
    // A match without any named value counts as a failure, which lets MatchNormalized go on to the
    // next pattern.
    return written;
}

// Expects a fresh Pattern, as placeholders and normalizers are added to those already held. After
// false the new text may already be stored, so the caller should discard the object, as LoadFrom
// does.
bool PatternMachine::Pattern::FromJsonObject(const JsonObject& object) {
    std::string text;
    JsonArray names;
    if (!object.GetString("pattern", text) || !object.GetArray("placeholders", names)) return false;
    if (!SetPattern(text)) return false;
    for (size_t i = 0; i < names.Size(); ++i) {
        JsonObject element;
        Placeholder placeholder;
        if (!names.GetObject(i, element) || !placeholder.FromJsonObject(element)) continue;
        placeholders.emplace(placeholder.idx, placeholder.name);  // the first name of a group stays
    }
    object.GetInt("weight", weight);
    object.GetString("description", description);
    JsonArray steps;
    if (object.GetArray("normalizers", steps)) {
        for (size_t i = 0; i < steps.Size(); ++i) {
            JsonObject element;
            Normalizer normalizer;
            // A step that cannot be read or compiled is left out and the pattern still loads;
            // later steps then work on text this one did not rewrite.
            if (steps.GetObject(i, element) && normalizer.FromJsonObject(element)) normalizers.push_back(normalizer);
        }
    }
    return true;
}

JsonObject PatternMachine::Pattern::ToJsonObject() const {
    JsonObject object;
    if (!description.empty()) object.SetString("description", description);
    object.SetString("pattern", pattern);
    JsonArray names;
    for (const auto& [index, name] : placeholders) names.Append(Placeholder{index, name}.ToJsonObject());
    object.SetArray("placeholders", names);
    object.SetInt("weight", weight);
    if (!normalizers.empty()) {
        JsonArray steps;
        for (const Normalizer& normalizer : normalizers) steps.Append(normalizer.ToJsonObject());
        object.SetArray("normalizers", steps);
    }
    return object;
}

// The set also uses this order to tell duplicates, so patterns with the same weight and text are
// one to it even if their placeholders differ. Weight 5 "a", weight 5 "b" and weight 9 "a" are
// stored in that order; the walk from the end tries 9 first, then "b", then "a".
bool PatternMachine::Pattern::operator<(const Pattern& other) const {
    if (weight != other.weight) return weight < other.weight;
    return pattern < other.pattern;
}

// --- PatternMachine -------------------------------------------------------------

PatternMachine::PatternMachine() = default;
PatternMachine::~PatternMachine() = default;
PatternMachine::PatternMachine(const PatternMachine& other) = default;
PatternMachine& PatternMachine::operator=(const PatternMachine& other) = default;

void PatternMachine::AddPattern(const Pattern& pattern) { patterns_.insert(pattern); }

void PatternMachine::AddNormalizer(const Normalizer& normalizer) { normalizers_.push_back(normalizer); }

void PatternMachine::AddPostNormalizer(const std::string& key, const Normalizer& normalizer) {
    postNormalizers_.emplace(key, normalizer);
}

std::string PatternMachine::Normalize(const std::string& input) const {
    std::string text = input;
    for (const Normalizer& normalizer : normalizers_) text = normalizer.Normalize(text);
    return text;
}

// Compares texts, not handles, because each Compile makes a new object even for the same text.
// Order counts, since each step works on the output of the one before.
bool PatternMachine::HasSameNormalizers(const PatternMachine& other) const {
    if (normalizers_.size() != other.normalizers_.size()) return false;
    for (size_t i = 0; i < normalizers_.size(); ++i) {
        const Normalizer& a = normalizers_[i];
        const Normalizer& b = other.normalizers_[i];
        if (a.action != b.action || a.pattern != b.pattern || a.formatter != b.formatter) return false;
    }
    return true;
}

// The set sorts by weight first, so its last element is the heaviest.
int PatternMachine::GetMaxWeight() const {
    return patterns_.empty() ? std::numeric_limits<int>::min() : patterns_.rbegin()->weight;
}

bool PatternMachine::Match(const std::string& input, JsonObject& result) const {
    return MatchNormalized(Normalize(input), result);
}

bool PatternMachine::MatchNormalized(const std::string& text, JsonObject& result) const {
    // Reused for each try without clearing, which works because Extract writes nothing to it when
    // it returns false.
    JsonObject found;
    for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
        if (!it->Extract(text, found)) continue;
        found.SetInt("weight", it->weight);
        // Only members with a post-normalizer are rewritten and trimmed; a captured " x " without
        // one keeps its blanks.
        for (const auto& [key, normalizer] : postNormalizers_) {
            std::string value;
            if (!found.GetString(key, value)) continue;
            found.SetString(key, boost::algorithm::trim_copy(normalizer.Normalize(value)));
        }
        result.Merge(found);
        return true;
    }
    return false;
}

bool PatternMachine::Load(const std::string& path) {
    JsonValue content;
    if (!content.LoadFromFile(path) || !content.IsObject()) {
        std::cerr << "Cannot load PatternMachine from file: " << path << "\n";
        return false;
    }
    // Read into a copy so that a file without patterns leaves this machine whole.
    PatternMachine loaded(*this);
    if (!loaded.LoadFrom(JsonObject::FromValue(content))) return false;
    *this = std::move(loaded);
    return true;
}

// Looks for the "patterns" array before changing anything, so false means nothing was touched.
// After that it succeeds: bad entries are left out one by one, and a file whose patterns are all
// rejected still gives true and a machine without patterns.
bool PatternMachine::LoadFrom(const JsonObject& file) {
    JsonArray patterns;
    if (!file.GetArray("patterns", patterns)) return false;

    int revision = 0;
    // A revision left from an earlier file must not survive, so a file without one sets 0.
    revision_ = file.GetInt("revision", revision) ? revision : 0;

    JsonArray steps;
    if (file.GetArray("normalizers", steps)) {
        // Cleared only when the file has the array: a missing one keeps the current steps. The
        // order in the file is the order in which the steps run.
        normalizers_.clear();
        for (size_t i = 0; i < steps.Size(); ++i) {
            JsonObject element;
            Normalizer normalizer;
            if (steps.GetObject(i, element) && normalizer.FromJsonObject(element)) AddNormalizer(normalizer);
        }
    }

    JsonArray postSteps;
    if (file.GetArray("post-normalizers", postSteps)) {
        postNormalizers_.clear();
        for (size_t i = 0; i < postSteps.Size(); ++i) {
            JsonObject element;
            JsonObject inner;
            std::string key;
            Normalizer normalizer;
            if (!postSteps.GetObject(i, element) || !element.GetString("key", key) ||
                !element.GetObject("normalizer", inner) || !normalizer.FromJsonObject(inner)) {
                continue;
            }
            // Of two entries with the same key, the earlier one in the file counts.
            AddPostNormalizer(key, normalizer);
        }
    }

    // Patterns are replaced, never merged with the old ones. Their order in the file does not set
    // the order of trial, as the set sorts them by weight and text.
    patterns_.clear();
    for (size_t i = 0; i < patterns.Size(); ++i) {
        JsonValue element = patterns.At(i);
        Pattern pattern;
        if (!pattern.FromJsonObject(JsonObject::FromValue(element))) {
            std::cerr << "Pattern::FromJsonObject error: " << element.AsString() << "\n";
            continue;
        }
        AddPattern(pattern);
    }
    return true;
}

// Writes the layout that LoadFrom reads. The step arrays are set even when empty, so that a
// machine loading the file drops its own steps instead of keeping them. Patterns go out lightest
// first, the order of the set.
bool PatternMachine::Save(const std::string& path) const {
    if (path.empty()) return false;
    JsonObject file;
    file.SetInt("revision", revision_);
    JsonArray steps;
    for (const Normalizer& normalizer : normalizers_) steps.Append(normalizer.ToJsonObject());
    file.SetArray("normalizers", steps);
    JsonArray postSteps;
    for (const auto& [key, normalizer] : postNormalizers_) {
        JsonObject element;
        element.SetString("key", key);
        element.SetObject("normalizer", normalizer.ToJsonObject());
        postSteps.Append(element);
    }
    file.SetArray("post-normalizers", postSteps);
    JsonArray patterns;
    for (const Pattern& pattern : patterns_) patterns.Append(pattern.ToJsonObject());
    file.SetArray("patterns", patterns);
    return file.SaveToFile(path);
}

int PatternMachine::GetPatternCount() const { return static_cast<int>(patterns_.size()); }

}  // namespace ZORVA
