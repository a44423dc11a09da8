/*
 * Runs an external command-line program on one music file and turns its XML answer into an
 * identifier, a title and an artist. Settings supply the program path, client id and time limit;
 * the child process's end state and exit code are judged before its output is parsed. Parsing is
 * event driven: expat calls the handlers, which share one ParserState on the stack and write
 * matches straight into the caller's result. The outcome separates a final answer for the file
 * from a failure worth another attempt.
 */
#include "library/readers/FingerprintTool.h"

#include <expat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>

#include "ConfigManager.h"
#include "Logger.h"
#include "platform/ChildProcess.h"

namespace ZORVA {

const char* const kFingerprintToolKey = "Media/FingerprintTool";
const char* const kFingerprintClientIdKey = "Media/FingerprintClientId";
const char* const kFingerprintTimeoutKey = "Media/FingerprintTimeout";

namespace {

const char kToolName[] = "genpuid";
// Only this much of the answer is read as XML; a longer one is cut there.
constexpr size_t kParsedOutputBytes = 1024;
// The tool's status for "this file holds no audio it can decode": as final as
// an answer without identifier.
constexpr int kToolExitNotAudio = 2;

const char kPuidPath[] = "/genpuid/track/puid-list/puid";
const char kTitlePath[] = "/genpuid/track/title";
const char kArtistPath[] = "/genpuid/track/artist/name";

// File names may hold anything; the log gets them with control characters
// written out.
std::string ForLog(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: bytes from 0x80 up, such as UTF-8 sequences, pass through
    // unchanged, where a signed char would be negative and count as below 0x20. A newline comes
    // out as the four characters \x0a, so a name cannot break a log line in two.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// State of one parse, handed to each handler as user data. `path` names the currently open
// elements, for example "/genpuid/track" between the title and artist elements; `text` holds the
// character data since the latest start tag. `out` and `parser` are borrowed, not owned.
struct ParserState {
    XML_Parser parser = nullptr;
    FingerprintTrackInfo* out = nullptr;
    std::string path;
    std::string text;
    bool failed = false;  // a handler could not finish (out of memory)
};

// Ends the parse from inside a handler. Handlers catch their exceptions and come here because
// expat is C code, through which an exception must not unwind. XML_FALSE makes the stop final, so
// XML_Parse returns an error, and `failed` tells that error from bad XML.
void Abort(ParserState& state) {
    state.failed = true;
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<ParserState*>(data);
    try {
        state.path += '/';
        state.path += name;
        if (state.path == kPuidPath) {
            // Cleared first, so a later puid element without an id attribute leaves the identifier
            // empty rather than keeping the earlier one.
            state.out->puid.clear();
            // Expat passes attributes as alternating names and values ended by a null pointer,
            // hence the step of two.
            for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
                if (std::string(attributes[i]) == "id") state.out->puid = attributes[i + 1];
            }
        }
        state.text.clear();
    } catch (const std::exception&) {
        Abort(state);
    }
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<ParserState*>(data);
    try {
        // Expat may deliver one run of text in several calls, so the pieces are appended; `text`
        // is not null-terminated and needs `length`.
        state.text.append(text, static_cast<size_t>(length));
    } catch (const std::exception&) {
        Abort(state);
    }
}

void XMLCALL OnEnd(void* data, const XML_Char* /*name*/) {
    auto& state = *static_cast<ParserState*>(data);
    try {
        if (state.path == kTitlePath) {
            state.out->title = state.text;
        } else if (state.path == kArtistPath) {
            state.out->artist = state.text;
        }
        // Drops the last path component, so "/genpuid/track/title" becomes "/genpuid/track". The
        // element name is not needed, since expat itself rejects mismatched end tags.
        const size_t slash = state.path.rfind('/');
        state.path.erase(slash == std::string::npos ? 0 : slash);
    } catch (const std::exception&) {
        Abort(state);
    }
}

struct ParserFreer {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

int TimeoutSeconds() {
    const int seconds =
        ConfigManager::Instance().GetInt(kFingerprintTimeoutKey, kDefaultFingerprintTimeoutSeconds);
    return seconds < 1 ? 1 : seconds;
}

}  // namespace

std::string GetFingerprintToolPath() {
    const std::string configured = ConfigManager::Instance().GetString(kFingerprintToolKey, "");
    if (!configured.empty()) return configured;
    const std::string ownFolder = ChildProcess::OwnProgramDirectory();
    if (ownFolder.empty()) return "";
    // The root folder already ends in a slash; joining it like the others would give "//genpuid".
    return ownFolder == "/" ? std::string("/") + kToolName : ownFolder + "/" + kToolName;
}

bool ParseFingerprintOutput(const std::string& xml, FingerprintTrackInfo& out, std::string& error) {
    error.clear();
    out = FingerprintTrackInfo{};
    // XML_Parse takes its length as an int, so the cast below is valid only up to INT_MAX.
    if (xml.size() > static_cast<size_t>(INT_MAX)) {
        error = "document too large";
        return false;
    }
    std::unique_ptr<XML_ParserStruct, ParserFreer> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        error = "cannot create an XML parser";
        return false;
    }
    ParserState state;
    state.parser = parser.get();
    state.out = &out;
    // The handlers receive this pointer as `data`, so `state` has to outlive the XML_Parse call.
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);

    // XML_TRUE marks this as the whole document: empty input or an element left open is an error
    // here. Fields stored before an error stay in `out`.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_ERROR) {
        if (state.failed) {
            error = "out of memory";
        } else {
            error = XML_ErrorString(XML_GetErrorCode(parser.get()));
            error += " on line ";
            error += std::to_string(XML_GetCurrentLineNumber(parser.get()));
        }
        return false;
    }
    return true;
}

namespace {

FingerprintStatus RunTool(const std::string& audioPath, FingerprintTrackInfo& out) {
    constexpr FingerprintStatus kRetry = FingerprintStatus::NotIdentifiedYet;
    Logger& log = Logger::Instance();
    const std::string tool = GetFingerprintToolPath();
    // Also catches an empty default, when the program's own folder is unknown. A relative setting
    // is refused before anything is started.
    if (tool.empty() || tool[0] != '/') {
        log.Log(LogLevelError, "[FingerprintTool] the fingerprint tool needs an absolute path (%s): %s",
                kFingerprintToolKey, ForLog(tool).c_str());
        return kRetry;
    }
    const std::string clientId = ConfigManager::Instance().GetString(kFingerprintClientIdKey, "");
    const int timeout = TimeoutSeconds();

    // The client id is a deployment secret: not part of the log line.
    log.Log(LogLevelDebug, " ... executing %s -rmd=0 %s", ForLog(tool).c_str(), ForLog(audioPath).c_str());

    ChildProcessOptions options;
    options.timeLimit = std::chrono::seconds(timeout);
    const ChildProcessResult run = ChildProcess::Run(tool, {clientId, "-rmd=0", audioPath}, options);

    using End = ChildProcessResult::End;
    // Only a normal exit goes on to the exit code; the other ends say nothing final about the file
    // and return the retry status.
    switch (run.end) {
    case End::NotStarted:
        log.Log(LogLevelError, "[FingerprintTool] cannot start %s: %s", ForLog(tool).c_str(), run.error.c_str());
        return kRetry;
    case End::TimedOut:
        log.Log(LogLevelError, "[FingerprintTool] %s did not finish within %d s and was stopped; file: %s",
                ForLog(tool).c_str(), timeout, ForLog(audioPath).c_str());
        return kRetry;
    case End::OutputOverflow:
        log.Log(LogLevelError, "[FingerprintTool] %s wrote more than %zu bytes and was stopped; file: %s",
                ForLog(tool).c_str(), options.maxOutputBytes, ForLog(audioPath).c_str());
        return kRetry;
    case End::Signalled:
        log.Log(LogLevelError, "[FingerprintTool] %s ended by signal %d; file: %s", ForLog(tool).c_str(),
                run.signal, ForLog(audioPath).c_str());
        return kRetry;
    case End::Exited:
        break;
    }
    // Has to come before the general non-zero check, which would turn this final answer into a
    // retry.
    if (run.exitCode == kToolExitNotAudio) {
        log.Log(LogLevelLog, "[FingerprintTool] no audio to fingerprint in %s", ForLog(audioPath).c_str());
        return FingerprintStatus::NoIdentifier;
    }
    if (run.exitCode != 0) {
        log.Log(LogLevelWarn, "[FingerprintTool] %s failed with exit status %d; file: %s", ForLog(tool).c_str(),
                run.exitCode, ForLog(audioPath).c_str());
        return kRetry;
    }

    // The tool ran to its end: from here on its answer is final for this file.
    std::string error;
    if (!ParseFingerprintOutput(run.output.substr(0, kParsedOutputBytes), out, error)) {
        log.Log(LogLevelWarn, "[FingerprintTool] unreadable answer for %s: %s", ForLog(audioPath).c_str(),
                error.c_str());
        return FingerprintStatus::NoIdentifier;
    }
    // A well-formed answer without a puid is final too, though title and artist may have been
    // filled.
    return out.puid.empty() ? FingerprintStatus::NoIdentifier : FingerprintStatus::Identified;
}

}  // namespace

bool RunFingerprintTool(const std::string& audioPath, FingerprintTrackInfo& out,
                        FingerprintStatus* status) {
    // Reset here because RunTool can return before parsing, and the caller must not see values
    // from an earlier file.
    out = FingerprintTrackInfo{};
    const FingerprintStatus outcome = RunTool(audioPath, out);
    if (status) *status = outcome;
    return outcome == FingerprintStatus::Identified;
}

}  // namespace ZORVA
