#include "database/SqliteConnection.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "Logger.h"

namespace ZORVA {

namespace {

const char* ModeText(SqliteOpenMode mode) {
    switch (mode) {
        case SqliteOpenMode::ReadOnly: return "ro";
        case SqliteOpenMode::ReadWrite: return "rw";
        case SqliteOpenMode::Create: return "rwc";
    }
    return "rw";
}

// Keys that start a new pair; anything else after a ";" is part of the value.
bool SplitKnownKey(const std::string& segment, std::string& key, std::string& value) {
    static const char* const keys[] = {"dbname", "db", "mode", "timeout"};
    size_t eq = segment.find('=');
    if (eq == std::string::npos) return false;
    size_t begin = segment.find_first_not_of(" \t");
    size_t end = segment.find_last_not_of(" \t", eq == 0 ? 0 : eq - 1);
    if (begin == std::string::npos || begin >= eq || end == std::string::npos) return false;
    std::string name = segment.substr(begin, end - begin + 1);
    for (const char* known : keys) {
        if (name == known) {
            key = name;
            value = segment.substr(eq + 1);
            return true;
        }
    }
    return false;
}

// Everything outside the unreserved characters and "/" is escaped, so the URI
// holds no space, quote, "?", "#" or "%" of its own.
std::string PercentEncode(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() * 3);
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

sqlite_api::sqlite3* HandleOf(soci::session& session) {
    // The library exports no type information for its backend classes, so the
    // backend is recognised by name.
    soci::details::session_backend* base = session.get_backend();
    if (base == nullptr || base->get_backend_name() != "sqlite3") {
        throw soci::soci_error("Session is not an open SQLite connection.");
    }
    auto* backend = static_cast<soci::sqlite3_session_backend*>(base);
    if (backend->conn_ == nullptr) {
        throw soci::soci_error("Session is not an open SQLite connection.");
    }
    return backend->conn_;
}

// Every statement a connection starts, at TRACE: what the program asks of its
// database, and how often, read from the log. The text is the statement as
// prepared, its parameters unexpanded, so no bound value reaches the log.
std::atomic<bool> g_traceStatements{false};

std::once_flag g_configured;

// SQLite gives every connection's page cache a first block of twenty pages
// (about 88 KB, every page of it touched) on its first read. The library keeps
// thirty connections open for the life of the server, most of them idle after
// reading the schema's few pages, so the blocks alone held 2.6 MB; without
// them each connection takes its pages one by one as it reads them. Only
// possible before SQLite's first use in the process.
void ConfigureSqlite() {
    std::call_once(g_configured, [] {
        if (sqlite_api::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) != SQLITE_OK) {
            Logger::Instance().Log(LogLevelDebug, "SQLite was in use already: page caches keep their first block");
        }
    });
}

int TraceStatement(unsigned type, void*, void*, void* text) {
    Logger& log = Logger::Instance();
    if (type == SQLITE_TRACE_STMT && text != nullptr && log.level.load() >= LogLevelTrace)
        log.Log(LogLevelTrace, "[SQL] %s", static_cast<const char*>(text));
    return 0;
}

}  // namespace

std::string SqliteConnection::MakeConnectionText(const std::string& file, const std::string& mode,
                                                 int timeoutSeconds) {
    std::string text = "dbname=" + file;
    if (!mode.empty()) text += ";mode=" + mode;
    if (timeoutSeconds > 0) text += ";timeout=" + std::to_string(timeoutSeconds);
    return text;
}

bool SqliteConnection::Parse(const std::string& text, SqliteConnectionParams& out,
                             std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error != nullptr) *error = reason;
        return false;
    };

    std::string file, mode, timeout;
    bool haveFile = false;
    std::string* current = nullptr;  // the value the next unknown segment extends
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t next = text.find(';', pos);
        if (next == std::string::npos) next = text.size();
        std::string segment = text.substr(pos, next - pos);
        std::string key, value;
        if (SplitKnownKey(segment, key, value)) {
            if (key == "dbname" || key == "db") {
                file = value;
                haveFile = true;
                current = &file;
            } else if (key == "mode") {
                mode = value;
                current = &mode;
            } else {
                timeout = value;
                current = &timeout;
            }
        } else if (current != nullptr) {
            *current += ";" + segment;
        } else if (!segment.empty()) {
            return fail("unexpected text before the first key: '" + segment + "'");
        }
        pos = next + 1;
    }

    if (!haveFile || file.empty()) return fail("no database file (dbname) given");

    SqliteConnectionParams params;
    params.file = file;
    if (mode.empty() || mode == "readwrite") {
        params.mode = SqliteOpenMode::ReadWrite;
    } else if (mode == "readonly") {
        params.mode = SqliteOpenMode::ReadOnly;
    } else if (mode == "create") {
        params.mode = SqliteOpenMode::Create;
    } else {
        return fail("unknown mode '" + mode + "'");
    }
    if (!timeout.empty()) {
        errno = 0;
        char* end = nullptr;
        long seconds = std::strtol(timeout.c_str(), &end, 10);
        if (errno != 0 || end == timeout.c_str() || *end != '\0' || seconds < 0 ||
            seconds > INT_MAX / 1000) {
            return fail("bad timeout '" + timeout + "'");
        }
        params.timeoutSeconds = static_cast<int>(seconds);
    }
    out = params;
    return true;
}

std::string SqliteConnection::SociConnectString(const SqliteConnectionParams& params) {
    if (params.file == ":memory:") return "db=:memory:";
    // "file://" + "/abs" keeps the authority empty, also for a path that itself
    // starts with "//".
    std::string uri = params.file.size() > 0 && params.file[0] == '/'
                          ? "file://" + PercentEncode(params.file)
                          : "file:" + PercentEncode(params.file);
    uri += "?mode=";
    uri += ModeText(params.mode);
    return "db=" + uri;
}

void SqliteConnection::Open(soci::session& session, const std::string& connectionText) {
    SqliteConnectionParams params;
    std::string error;
    if (!Parse(connectionText, params, &error)) {
        throw soci::soci_error("Bad connection parameters: " + error);
    }
    Open(session, params);
}

void SqliteConnection::Open(soci::session& session, const SqliteConnectionParams& params) {
    if (params.file.empty()) throw soci::soci_error("Bad connection parameters: no file");
    ConfigureSqlite();
    // The URI form depends on SQLite interpreting URI file names by default
    // (Debian builds it so); without that the path would be taken literally.
    if (params.file != ":memory:" && !sqlite_api::sqlite3_compileoption_used("USE_URI")) {
        throw soci::soci_error("This SQLite does not accept URI file names.");
    }
    // SQLite creates a database readable by everyone (0644 less the umask),
    // and gives its -wal and -shm files the database's mode. The library
    // holds the account, so a new database starts as an empty private file,
    // which SQLite takes as an empty database.
    if (params.file != ":memory:" && params.mode == SqliteOpenMode::Create) {
        const int fd = ::open(params.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    session.open(soci::sqlite3, SociConnectString(params));
    SetBusyTimeout(session, params.timeoutSeconds * 1000);
    if (g_traceStatements.load() && Logger::Instance().level.load() >= LogLevelTrace)
        sqlite_api::sqlite3_trace_v2(HandleOf(session), SQLITE_TRACE_STMT, &TraceStatement, nullptr);
}

void SqliteConnection::TraceStatements(bool on) { g_traceStatements = on; }

long long SqliteConnection::LastInsertRowId(soci::session& session) {
    return static_cast<long long>(sqlite_api::sqlite3_last_insert_rowid(HandleOf(session)));
}

void SqliteConnection::SetBusyTimeout(soci::session& session, int milliseconds) {
    sqlite_api::sqlite3_busy_timeout(HandleOf(session), milliseconds < 0 ? 0 : milliseconds);
}

}  // namespace ZORVA
