#pragma once
// Prepared statements kept per SQLite connection of the plug-in's pools, so
// that a statement every page runs is compiled once per connection instead of
// once per use.
//
// A statement belongs to its connection and is used only by the thread that
// holds that connection leased (a pooled session is leased by one thread at a
// time); the cache's own mutex guards only its table. A user resets the
// statement when done with it (StatementLease does), so that no statement
// keeps a read snapshot open between uses. SQLite refuses to close a
// connection that still has statements, so the owner of the pools calls
// Clear before any of them closes.
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sqlite_api {
struct sqlite3;
struct sqlite3_stmt;
}  // namespace sqlite_api

namespace soci {
class session;
}

namespace ZORVA {

class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of `query` on the session's own connection, prepared on
    // its first use there; reset and without bindings. Throws soci::soci_error
    // when the session is not an open SQLite connection or the query does not
    // compile.
    sqlite_api::sqlite3_stmt* Get(soci::session& sql, const std::string& query);

    // Finalises every statement; the next Get prepares afresh.
    void Clear();

    // The SQLite handle of an open session of the SQLite backend; throws
    // soci::soci_error otherwise.
    static sqlite_api::sqlite3* NativeHandle(soci::session& sql);

private:
    std::mutex mutex_;
    std::map<sqlite_api::sqlite3*, std::unordered_map<std::string, sqlite_api::sqlite3_stmt*>> byConnection_;
};

// Resets (and unbinds) a cached statement when the user is done with it.
class StatementLease {
public:
    explicit StatementLease(sqlite_api::sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementLease();
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;

    sqlite_api::sqlite3_stmt* get() const { return statement_; }

private:
    sqlite_api::sqlite3_stmt* statement_;
};

}  // namespace ZORVA
