/*
 * Generates the SQL text of one table from its column names and keeps it for later calls.
 * GetStatement looks up the kept text, builds it when empty and first asks SQLite for the columns
 * if the kind needs them. One mutex guards both the columns and the texts, and the caller gets a
 * copy to run outside it.
 */
#include "database/DBTable.h"

#include <soci/soci.h>

#include "Logger.h"

namespace ZORVA {

DBTable::DBTable(std::string name) : name_(std::move(name)) {}

DBTable::DBTable(std::string name, std::string insertSql, std::string updateSql,
                 std::string deleteSql, std::string replaceSql)
    : name_(std::move(name)) {
    statements_[kInsert] = std::move(insertSql);
    statements_[kUpdate] = std::move(updateSql);
    statements_[kDelete] = std::move(deleteSql);
    statements_[kReplace] = std::move(replaceSql);
}

bool DBTable::LoadColumns(soci::session& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    return LoadColumnsLocked(session);
}

std::vector<std::string> DBTable::Columns() {
    std::lock_guard<std::mutex> lock(mutex_);
    return columns_;
}

// The caller must hold mutex_; GetStatement uses this form because locking the non-recursive mutex
// again through LoadColumns would deadlock. Names gather in a local list first, so a failure part
// way leaves columns_ empty and the next call reads again.
bool DBTable::LoadColumnsLocked(soci::session& session) {
    columns_.clear();
    std::vector<std::string> columns;
    try {
        // The table name comes from the fixed list of tables, never from a caller.
        soci::rowset<soci::row> rows = (session.prepare << "PRAGMA table_info(" + name_ + ")");
        for (const soci::row& row : rows) {
            if (row.get_indicator(1) != soci::i_ok) continue;
            std::string column = row.get<std::string>(1);
            if (!column.empty()) columns.push_back(column);
        }
    } catch (const std::exception& e) {
        Logger::Instance().Log(1, "SOCI_ERROR: %s", e.what());
        return false;
    }
    if (columns.empty()) {
        Logger::Instance().Log(1, "SOCI_ERROR: no columns found for table %s", name_.c_str());
        return false;
    }
    columns_ = std::move(columns);
    return true;
}

bool DBTable::GetStatement(Kind kind, soci::session& session, std::string& sql) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string& cached = statements_[kind];
    if (cached.empty()) {
        // Delete needs only the table name, so it works even when the columns cannot be read.
        if (kind == kDelete) {
            cached = BuildDelete(name_);
        } else {
            if (columns_.empty() && !LoadColumnsLocked(session)) return false;
            cached = kind == kUpdate ? BuildUpdate(name_, columns_)
                                     : BuildInsert(name_, columns_, kind == kReplace);
        }
    }
    sql = cached;
    return true;
}

// Columns id and source of images give "INSERT INTO images (id,source) VALUES (:id,:source);".
std::string DBTable::BuildInsert(const std::string& table, const std::vector<std::string>& columns,
                                 bool replace) {
    std::string names, values;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            names += ",";
            values += ",";
        }
        names += columns[i];
        values += ":" + columns[i];
    }
    return std::string(replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + table + " (" +
           names + ") VALUES (" + values + ");";
}

std::string DBTable::BuildUpdate(const std::string& table, const std::vector<std::string>& columns) {
    std::string sets;
    for (const std::string& column : columns) {
        // The id chooses the row and is bound in the WHERE part: columns id and title give "SET
        // title = :title WHERE id = :id".
        if (column == "id") continue;
        if (!sets.empty()) sets += ",";
        sets += column + " = :" + column;
    }
    return "UPDATE " + table + " SET " + sets + " WHERE id = :id AND 1=1;";
}

std::string DBTable::BuildDelete(const std::string& table) {
    return "DELETE FROM " + table + " WHERE id = :id AND 1=1;";
}

}  // namespace ZORVA
