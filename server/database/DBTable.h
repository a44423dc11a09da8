#pragma once
// The statements of one table that are generated from its column list: insert,
// insert-or-replace, update by id and delete by id. The column list is asked
// from SQLite on first need; each statement is built once and kept. A column
// list that could not be read is not kept, so the next call tries again.
//
// Every statement names every column as a parameter (":column"), so the
// record's column mapping decides what is stored.
#include <mutex>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace ZORVA {

class DBTable {
public:
    enum Kind { kInsert = 0, kReplace, kUpdate, kDelete, kKindCount };

    explicit DBTable(std::string name);
    // Presets for some of the statements; an empty preset is generated on
    // first use like the others.
    DBTable(std::string name, std::string insertSql, std::string updateSql,
            std::string deleteSql, std::string replaceSql);

    DBTable(const DBTable&) = delete;
    DBTable& operator=(const DBTable&) = delete;

    const std::string& Name() const { return name_; }

    // Reads the column names with "PRAGMA table_info". False, logged, on a
    // database error or when the table has no columns.
    bool LoadColumns(soci::session& session);
    std::vector<std::string> Columns();

    // The statement of `kind`, generated on first use; false (logged) when the
    // column list cannot be read.
    bool GetStatement(Kind kind, soci::session& session, std::string& sql);

    static std::string BuildInsert(const std::string& table, const std::vector<std::string>& columns,
                                   bool replace);
    static std::string BuildUpdate(const std::string& table, const std::vector<std::string>& columns);
    static std::string BuildDelete(const std::string& table);

private:
    bool LoadColumnsLocked(soci::session& session);

    const std::string name_;
    std::mutex mutex_;
    std::vector<std::string> columns_;
    std::string statements_[kKindCount];
};

}  // namespace ZORVA
