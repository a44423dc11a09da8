#pragma once
// Opening SQLite sessions from the database layer's connection text.
//
// A connection is described by key=value pairs separated by ";":
//   dbname=<file>[;mode=readonly|readwrite|create][;timeout=<seconds>]
// ("db" is accepted for "dbname"). "readonly" opens the file read-only,
// "readwrite" (also the meaning when mode is absent) opens it for reading and
// writing without creating it, "create" creates it when missing. timeout is
// SQLite's busy time-out: a statement that meets a lock held by another
// connection retries for up to that long before it fails.
//
// SOCI's own SQLite connect string knows neither the modes nor paths with
// arbitrary characters, so the session is opened on an SQLite URI whose path
// is percent-encoded and whose "mode" parameter carries the open mode.
#include <string>

namespace soci {
class session;
}

namespace ZORVA {

enum class SqliteOpenMode { ReadOnly, ReadWrite, Create };

struct SqliteConnectionParams {
    std::string file;  // a path, or ":memory:"
    SqliteOpenMode mode = SqliteOpenMode::ReadWrite;
    int timeoutSeconds = 0;  // 0: no busy time-out
};

class SqliteConnection {
public:
    // "dbname=" file, then ";mode=" mode when mode is not empty, then
    // ";timeout=" seconds when they are above 0.
    static std::string MakeConnectionText(const std::string& file, const std::string& mode,
                                          int timeoutSeconds);

    // Reads a connection text. A ";" that does not start one of the known keys
    // belongs to the value before it, so a file name may contain ";". False,
    // with a reason in `error`, for a missing file, an unknown mode or a
    // time-out that is not a whole number of seconds.
    static bool Parse(const std::string& text, SqliteConnectionParams& out,
                      std::string* error = nullptr);

    // Opens `session` on the described file. Throws soci::soci_error when the
    // text cannot be read or the file cannot be opened in that mode. With
    // TraceStatements on and the logger at TRACE when it opens, the
    // connection logs each statement it starts ("[SQL] " and the statement's
    // text, without its values).
    static void Open(soci::session& session, const std::string& connectionText);
    static void Open(soci::session& session, const SqliteConnectionParams& params);
    // For connections opened from now on; off until a program turns it on.
    static void TraceStatements(bool on);

    // The connect string handed to SOCI's SQLite backend.
    static std::string SociConnectString(const SqliteConnectionParams& params);

    // The rowid of the last row inserted on this session's connection.
    static long long LastInsertRowId(soci::session& session);
    // Busy time-out in milliseconds for an open session.
    static void SetBusyTimeout(soci::session& session, int milliseconds);
};

}  // namespace ZORVA
