/*
 * Finds a compiled statement by SQLite handle, then by query text, and compiles it on a miss. The
 * cache owns each statement until Clear finalises it. A lease only resets and unbinds, so it must
 * end before Clear runs.
 */
#include "database/StatementCache.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

namespace ZORVA {

StatementCache::~StatementCache() { Clear(); }

sqlite_api::sqlite3* StatementCache::NativeHandle(soci::session& sql) {
    // The library exports no type information for its backend classes, so
    // the backend is recognised by name.
    soci::details::session_backend* base = sql.get_backend();
    if (base == nullptr || base->get_backend_name() != "sqlite3") {
        throw soci::soci_error("Session is not an open SQLite connection.");
    }
    // The unchecked cast relies on the name test above.
    sqlite_api::sqlite3* handle = static_cast<soci::sqlite3_session_backend*>(base)->conn_;
    if (handle == nullptr) throw soci::soci_error("Session is not an open SQLite connection.");
    return handle;
}

sqlite_api::sqlite3_stmt* StatementCache::Get(soci::session& sql, const std::string& query) {
    sqlite_api::sqlite3* db = NativeHandle(sql);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto connection = byConnection_.find(db);
        if (connection != byConnection_.end()) {
            // Texts match byte for byte: one extra space means a second compiled statement.
            auto found = connection->second.find(query);
            if (found != connection->second.end()) return found->second;
        }
    }
    // Prepared outside the mutex: only this thread uses this connection now.
    sqlite_api::sqlite3_stmt* statement = nullptr;
    if (sqlite_api::sqlite3_prepare_v3(db, query.c_str(), static_cast<int>(query.size()),
                                       SQLITE_PREPARE_PERSISTENT, &statement,
                                       nullptr) != SQLITE_OK) {
        // A failed prepare leaves null here, and finalising null does nothing, so the message read
        // next is still the prepare's.
        sqlite_api::sqlite3_finalize(statement);
        throw soci::soci_error(std::string("Cannot prepare statement: ") + sqlite_api::sqlite3_errmsg(db));
    }
    std::lock_guard<std::mutex> hold(mutex_);
    byConnection_[db][query] = statement;
    return statement;
}

void StatementCache::Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& connection : byConnection_) {
        for (auto& entry : connection.second) sqlite_api::sqlite3_finalize(entry.second);
    }
    // Otherwise Get would return finalised pointers.
    byConnection_.clear();
}

StatementLease::~StatementLease() {
    if (statement_ == nullptr) return;
    sqlite_api::sqlite3_reset(statement_);
    // A reset keeps bound values; without this, a parameter the next user leaves unbound would
    // reuse the old one.
    sqlite_api::sqlite3_clear_bindings(statement_);
}

}  // namespace ZORVA
