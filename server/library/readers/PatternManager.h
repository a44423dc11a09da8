#pragma once
// The two pattern sets with which the media server recognises video files: one
// for movies, one for TV episodes. At start-up the pattern files in the
// server's conf folder are brought up to date (from the copies the program
// ships, then from the online pattern service when it offers a higher
// revision) and loaded; afterwards Match tells whether a path is a movie or a
// TV episode and what title, year, series, season and episode it carries.
//
// Initialize runs once on the start-up thread; Match may then be called from
// any thread at once (the machines are only read).
#include <string>

#include "JsonValue.h"
#include "PatternMachine.h"

namespace ZORVA {

class HttpClient;

class PatternManager {
public:
    // Settings read by Initialize when not set on the instance.
    static constexpr const char* kServiceUrlKey = "Patterns/ServiceUrl";  // "" = no online service
    static constexpr const char* kTvFile = "tv.patterns";
    static constexpr const char* kMovieFile = "movies.patterns";

    static PatternManager& GetInstance();

    PatternManager();
    PatternManager(const PatternManager&) = delete;
    PatternManager& operator=(const PatternManager&) = delete;

    // Installs the shipped pattern files where the conf folder of `appName`
    // lacks them (or holds a lower revision), updates them from the pattern
    // service, and loads both. False when either file cannot be loaded.
    bool Initialize(const std::string& appName);

    // On success `result` receives the winning set's members ("title", "year"
    // for a movie; "series", "title", "season", "episode" for TV; all strings),
    // the int "weight" and "type" = "movie" or "tv". A tie goes to the movie.
    bool Match(const std::string& text, JsonObject& result) const;

    // The text the pattern sets see for a path: at most the last
    // kMaxTextBytes bytes (from a "/" where there is one), control characters
    // as blanks, and runs of separators (blanks, dots, dashes, underscores,
    // brackets) cut to kMaxSeparatorRun characters. No pattern needs more to
    // tell a name, and it bounds the work a crafted name can cause.
    static constexpr size_t kMaxTextBytes = 1024;
    static constexpr size_t kMaxSeparatorRun = 8;
    static std::string BoundedText(const std::string& text);

    // The top-level int "revision" of a pattern file: 0 when absent, -1 when
    // the file is missing or no JSON object (both logged).
    static int LoadPatternFile(const std::string& path);

    void Shutdown();

    // Base address of the pattern service (files under "/patterns/"); set
    // here, it wins over the setting kServiceUrlKey.
    void SetServiceUrl(const std::string& url);
    std::string GetServiceUrl() const;

    // Folder of the pattern files the program ships; found by
    // FindShippedPatternDir when not set.
    void SetShippedPatternDir(const std::string& folder);
    // The first folder holding both shipped files: $ZORVA_DATA_DIR/patterns,
    // then data/patterns beside or above the program's folder, then
    // share/zorva/patterns above it, then the source tree's data/patterns.
    // "" when there is none.
    static std::string FindShippedPatternDir();

    const PatternMachine& GetTvPatterns() const { return tvPatterns; }
    const PatternMachine& GetMoviePatterns() const { return moviePatterns; }

private:
    void InstallShippedFile(const std::string& folder, const std::string& name) const;
    void UpdateFromService(HttpClient& client, const std::string& baseUrl, const std::string& folder,
                           const std::string& name, const char* label) const;
    static bool InstallFile(const std::string& source, const std::string& target, bool move);

    PatternMachine tvPatterns;
    PatternMachine moviePatterns;
    // Both files rewrite inputs alike, so Match normalizes once.
    bool sharedNormalizers = false;
    bool serviceUrlSet = false;
    std::string serviceUrl;
    std::string shippedDir;
};

}  // namespace ZORVA
