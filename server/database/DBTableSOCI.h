#pragma once
// Whole-record writes of one table: the generated statements of DBTable,
// executed with a record bound by name through its column mapping
// (database/RecordColumns.h). Each operation is given an open session by its
// caller, takes no lock of the caller's and logs its own errors.
#include <soci/soci.h>

#include <string>

#include "Logger.h"
#include "database/DBTable.h"

namespace ZORVA {

template <typename T>
class DBTableSOCI : public DBTable {
public:
    using DBTable::DBTable;

    bool Insert(soci::session& session, const T& record) { return Write(kInsert, session, record); }
    bool Replace(soci::session& session, const T& record) { return Write(kReplace, session, record); }
    // The row whose id is the record's id.
    bool Update(soci::session& session, const T& record) { return Write(kUpdate, session, record); }

    bool Delete(soci::session& session, int id) {
        std::string sql;
        if (!GetStatement(kDelete, session, sql)) return false;
        try {
            session << sql, soci::use(id, "id");
        } catch (const std::exception& e) {
            Logger::Instance().Log(1, "DBTableSOCI: %s, %s", sql.c_str(), e.what());
            return false;
        }
        return true;
    }

private:
    bool Write(Kind kind, soci::session& session, const T& record) {
        std::string sql;
        if (!GetStatement(kind, session, sql)) return false;
        try {
            // Bound through the record's named values: some records are only
            // ever written and have no reading half of a conversion. The
            // values are set twice because soci::values keeps a NULL only when
            // a name is set again (the first set of a name forces it to
            // i_ok); SOCI's own record binding does the same.
            //
            // The statement is prepared before the values are filled: SOCI
            // frees the uses a values object made only once they are bound,
            // so a statement that failed to prepare (a missing table, say)
            // would leak every one of them. The values outlive the statement,
            // whose clean-up reaches them.
            soci::values values;
            soci::statement statement(session);
            statement.alloc();
            statement.prepare(sql, soci::details::st_one_time_query);
            soci::indicator indicator = soci::i_ok;
            soci::type_conversion<T>::to_base(record, values, indicator);
            soci::type_conversion<T>::to_base(record, values, indicator);
            statement.exchange(soci::use(values));
            statement.define_and_bind();
            statement.execute(true);
        } catch (const std::exception& e) {
            Logger::Instance().Log(1, "DBTableSOCI: %s, %s", sql.c_str(), e.what());
            return false;
        }
        return true;
    }
};

}  // namespace ZORVA
