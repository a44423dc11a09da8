#pragma once
// One cached statement on a session's own connection (so it runs inside the
// session's transaction), read by column position. The readers convert each
// value as the SOCI record conversions do: by the column's declared type
// (INTEGER read as a 32-bit int, FLOAT as a double, TEXT or no declared type
// as text), so a row read here is exactly the row a SOCI read gives.
//
// The statement comes from a StatementCache, prepared once per connection,
// and is reset for its next user when this object goes. Every failure throws
// soci::soci_error.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/MediaObject.h"
#include "database/MediaObjectDetail.h"
#include "database/StatementCache.h"
#include "database/VirtualObject.h"

namespace ZORVA {

class NativeRows {
public:
    enum class Kind { Integer, LongLong, Double, Text };

    NativeRows(StatementCache& cache, soci::session& sql, const std::string& query);
    NativeRows(const NativeRows&) = delete;
    NativeRows& operator=(const NativeRows&) = delete;

    // Resets the statement and binds the values to its parameters 1, 2, ...
    void Bind(const std::vector<int>& values);
    void BindInt64(int parameter, long long value);
    // The text is copied by SQLite.
    void BindText(int parameter, const std::string& value);
    bool Step();
    // The statement itself, for binding values by name.
    sqlite_api::sqlite3_stmt* Raw() const { return statement_; }

    // The position of the first column of that name in [from, to); a column
    // the row lacks fails the read as a lookup by name does.
    int Column(const char* name, int from = 0, int to = -1) const;
    int ColumnCount() const { return static_cast<int>(names_.size()); }

    bool IsNull(int column) const;
    int Int(int column, int nullValue) const;
    long long Int64(int column, long long nullValue) const;
    double Double(int column, double nullValue) const;
    std::string Text(int column, const std::string& nullValue = std::string()) const;
    // objects.filesize is TEXT holding the decimal size; a row without a
    // valid size is not used, so anything else fails the read.
    uint64_t FileSize(int column, const char* name) const;

    // The current row as a virtual_objects row ("SELECT *").
    VirtualObject ReadVirtualObject() const;

private:
    static Kind KindOf(const char* declared);
    std::string TextOf(int column) const;
    [[noreturn]] void Fail(const char* what) const;

    sqlite_api::sqlite3* db_ = nullptr;
    sqlite_api::sqlite3_stmt* statement_ = nullptr;
    StatementLease lease_;
    std::vector<std::string> names_;
    std::vector<Kind> kinds_;
};

// Readers of objects and object_details rows: the record's columns are
// found by name among [from, to) of the statement (all of them for to = -1)
// once, and each call reads the current row.
std::function<MediaObject()> ObjectRowReader(const NativeRows& rows, int from = 0, int to = -1);
std::function<MediaObjectDetail()> DetailRowReader(const NativeRows& rows, int from = 0, int to = -1);

}  // namespace ZORVA
