#pragma once
// Recognises structured facts (title, year, series, season, episode...) in short
// texts such as a media file's path. A machine holds weighted regular
// expressions whose capture groups are named by placeholders, plus rewriting
// steps (normalizers) applied to the input before matching and to the captured
// values after matching. Pattern sets live in JSON pattern files (Load/Save).
//
// Regular expressions are boost.regex in Perl syntax, case-sensitive unless the
// expression says otherwise, compiled once when the text is set. A text that
// does not compile leaves an empty handle: the pattern then never matches and
// the normalizer returns its input unchanged.
//
// Matching never changes a machine, so one loaded machine may serve several
// threads at once; Load, Save and the Add operations must not overlap with any
// other call on the same machine.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "JsonValue.h"

namespace ZORVA {

// A compiled expression (boost.regex), shared by the copies of a pattern.
struct CompiledRegex;

class PatternMachine {
public:
    using RegexHandle = std::shared_ptr<const CompiledRegex>;

    // One text-rewriting step.
    class Normalizer {
    public:
        Normalizer();
        explicit Normalizer(const std::string& action);
        Normalizer(const std::string& action, const std::string& pattern, const std::string& formatter);
        Normalizer(const Normalizer& other);
        Normalizer& operator=(const Normalizer& other);
        ~Normalizer();

        // "replace": every match of the pattern replaced by the formatter (Perl
        // group references and boost's format extensions such as "(?1x:y)");
        // "boost::trim": leading and trailing white space removed; any other
        // action returns the text unchanged.
        std::string Normalize(const std::string& text) const;

        bool FromJsonObject(const JsonObject& object);
        JsonObject ToJsonObject() const;

        // False when the pattern text did not compile (or was never set).
        bool IsCompiled() const { return static_cast<bool>(regex); }

        std::string action;
        std::string pattern;
        std::string formatter;
        RegexHandle regex;
    };

    struct Placeholder {
        int idx = 0;       // capture-group number; 0 is the whole match
        std::string name;  // result member that receives the group's text

        bool FromJsonObject(const JsonObject& object);
        JsonObject ToJsonObject() const;
    };

    class Pattern {
    public:
        Pattern();
        explicit Pattern(const std::string& text);
        Pattern(const std::string& text, const std::map<int, std::string>& placeholders);
        Pattern(const Pattern& other);
        Pattern& operator=(const Pattern& other);
        ~Pattern();

        // Stores the text and compiles it; false (and an empty handle) when it
        // is not a valid expression.
        bool SetPattern(const std::string& text);
        bool IsCompiled() const { return static_cast<bool>(regex); }

        // The whole input must match. At TRACE level the logger gets a short
        // block with the input, the pattern and the result.
        bool Match(const std::string& input) const;
        // The first match anywhere in the input (after this pattern's own
        // normalizers) writes one string member per placeholder whose group took
        // part. True only when at least one member was written; `out` is left
        // untouched otherwise.
        bool Extract(const std::string& input, JsonObject& out) const;

        bool FromJsonObject(const JsonObject& object);
        JsonObject ToJsonObject() const;

        // Higher weight first is the machine's order of trial; equal weights
        // compare their texts byte-wise.
        bool operator<(const Pattern& other) const;

        std::string description;
        std::string pattern;
        std::map<int, std::string> placeholders;
        std::vector<Normalizer> normalizers;
        int weight = 0;
        RegexHandle regex;
    };

    PatternMachine();
    virtual ~PatternMachine();
    PatternMachine(const PatternMachine& other);
    PatternMachine& operator=(const PatternMachine& other);

    // A pattern equivalent to one already held (same weight and text) is dropped.
    virtual void AddPattern(const Pattern& pattern);
    virtual void AddNormalizer(const Normalizer& normalizer);
    // A key already present keeps its normalizer.
    virtual void AddPostNormalizer(const std::string& key, const Normalizer& normalizer);
    // Tries the patterns from the highest weight down; the first that extracts
    // something wins. Its members (post-normalized and trimmed) and the int
    // "weight" are merged into `result`. False with `result` untouched when no
    // pattern matched.
    virtual bool Match(const std::string& input, JsonObject& result) const;
    // Reads a pattern file. The file is read into a copy of this machine, which
    // replaces this one only when the file is a JSON object with a "patterns"
    // array; collections the file does not carry are kept.
    virtual bool Load(const std::string& path);
    // Writes the revision, normalizers, post-normalizers and patterns
    // (atomically); false for an empty path or a failed write.
    virtual bool Save(const std::string& path) const;
    virtual int GetPatternCount() const;

    // The file's top-level "revision" as the last successful Load found it; 0
    // when the file had none.
    int GetRevision() const { return revision_; }
    void SetRevision(int revision) { revision_ = revision; }

    const std::vector<Normalizer>& GetNormalizers() const { return normalizers_; }
    const std::map<std::string, Normalizer>& GetPostNormalizers() const { return postNormalizers_; }
    const std::set<Pattern>& GetPatterns() const { return patterns_; }

    // Match in two steps, for a caller that holds several machines with the
    // same normalizers: Normalize once, then MatchNormalized on each.
    // Match(input) is MatchNormalized(Normalize(input)).
    std::string Normalize(const std::string& input) const;
    bool MatchNormalized(const std::string& normalized, JsonObject& result) const;
    // True when both machines rewrite every input the same way (same actions,
    // patterns and formatters in the same order).
    bool HasSameNormalizers(const PatternMachine& other) const;
    // The highest pattern weight held; INT_MIN without patterns.
    int GetMaxWeight() const;

private:
    bool LoadFrom(const JsonObject& file);

    std::set<Pattern> patterns_;
    std::vector<Normalizer> normalizers_;
    std::map<std::string, Normalizer> postNormalizers_;
    int revision_ = 0;
};

}  // namespace ZORVA
