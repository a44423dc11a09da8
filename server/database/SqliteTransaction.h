#pragma once
// One SQLite write transaction on a session: begun at construction (taking the
// write lock at once, so it cannot fail half way on a lock upgrade), rolled
// back on destruction unless committed. A failed Commit leaves it to the
// destructor to roll back.
namespace soci {
class session;
}

namespace ZORVA {

class SqliteTransaction {
public:
    explicit SqliteTransaction(soci::session& session);
    ~SqliteTransaction();

    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    // Throws soci::soci_error when the commit fails.
    void Commit();

private:
    soci::session& session_;
    bool finished_ = false;
};

}  // namespace ZORVA
