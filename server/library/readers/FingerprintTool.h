#pragma once
// The acoustic-fingerprint tool: the server runs it once per music file and
// reads the identifier (PUID), title and artist from the XML it prints.
//
// Settings (ConfigManager):
//   "Media/FingerprintTool"      absolute path of the tool; default "genpuid"
//                                beside the server's own binary
//   "Media/FingerprintClientId"  client id handed to the tool (never logged)
//   "Media/FingerprintTimeout"   seconds the tool may run before it is
//                                killed; default 120, values below 1 count as 1
//
// How the caller stores the outcome (UpdateMusicPUID):
//   FingerprintStatus::Identified        store out.puid
//   FingerprintStatus::NoIdentifier      store "-1": the tool ran and has no
//                                        identifier for this file, and another
//                                        run would not find one
//   FingerprintStatus::NotIdentifiedYet  store nothing and report failure, so
//                                        the file stays "imported" and is tried
//                                        again at a later pass: the tool is
//                                        missing, could not start, was killed at
//                                        the time limit, crashed or failed for a
//                                        reason that may pass
#include <string>

namespace ZORVA {

struct FingerprintTrackInfo {
    std::string puid;
    std::string title;
    std::string artist;
};

enum class FingerprintStatus {
    Identified,
    NoIdentifier,
    NotIdentifiedYet,
};

extern const char* const kFingerprintToolKey;
extern const char* const kFingerprintClientIdKey;
extern const char* const kFingerprintTimeoutKey;
constexpr int kDefaultFingerprintTimeoutSeconds = 120;

// Runs the tool on `audioPath` with the arguments (client id, "-rmd=0",
// audioPath), no shell. `out` is reset first, then filled from the first
// 1024 bytes of the tool's output. True exactly when an identifier was found
// (status Identified). `status`, when given, tells the two kinds of false
// apart (see above). Blocks the calling thread while the tool runs; calls
// from several threads do not interfere.
bool RunFingerprintTool(const std::string& audioPath, FingerprintTrackInfo& out,
                        FingerprintStatus* status = nullptr);

// Reads the tool's XML: the id attribute of /genpuid/track/puid-list/puid,
// the text of /genpuid/track/title and of /genpuid/track/artist/name; later
// matches win. `out` is reset first. False for a document that is not
// well-formed, with `error` = the parser's text, " on line " and the line
// number; true otherwise, also when no puid was found.
bool ParseFingerprintOutput(const std::string& xml, FingerprintTrackInfo& out, std::string& error);

// The tool the next run will start: the setting, or the default beside the
// running program ("" when that cannot be told).
std::string GetFingerprintToolPath();

}  // namespace ZORVA
