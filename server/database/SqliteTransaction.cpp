#include "database/SqliteTransaction.h"

#include <soci/soci.h>

namespace ZORVA {

SqliteTransaction::SqliteTransaction(soci::session& session) : session_(session) {
    session_ << "BEGIN IMMEDIATE";
}

SqliteTransaction::~SqliteTransaction() {
    if (finished_) return;
    try {
        session_ << "ROLLBACK";
    } catch (...) {
        // SQLite already rolled back on its own (a full disk, an I/O error).
    }
}

void SqliteTransaction::Commit() {
    session_ << "COMMIT";
    finished_ = true;
}

}  // namespace ZORVA
