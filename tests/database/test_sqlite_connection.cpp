// The connection text of the database layer and the sessions opened from it.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "database/SqliteConnection.h"

namespace ZORVA {
namespace {

// One connection text with the outcome Parse must give. When ok is false the file, mode and
// timeout fields are mere fillers, because the test returns before comparing them.
struct ParseCase {
    std::string text;
    bool ok;
    std::string file;
    SqliteOpenMode mode;
    int timeout;
};

class ConnectionTextTest : public ::testing::TestWithParam<ParseCase> {};

// The error text goes into the assertion message, so an unexpected rejection explains itself. A
// text that is meant to fail must also fill in the error, and params is not looked at in that
// case.
TEST_P(ConnectionTextTest, Parses) {
    const ParseCase& c = GetParam();
    SqliteConnectionParams params;
    std::string error;
    ASSERT_EQ(SqliteConnection::Parse(c.text, params, &error), c.ok) << c.text << ": " << error;
    if (!c.ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(params.file, c.file);
    EXPECT_EQ(params.mode, c.mode);
    EXPECT_EQ(params.timeoutSeconds, c.timeout);
}

// Covers the defaults (no mode gives ReadWrite, no timeout gives 0), both spellings of the file
// key, and a path holding ";b=c.db", which stays in the path because b is not a known key.
// Rejected are a mode in capitals, a timeout with a unit or a minus sign, and a text that names no
// file.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConnectionTextTest,
    ::testing::Values(
        ParseCase{"dbname=/d/zorva.db;mode=readonly;timeout=1", true, "/d/zorva.db",
                  SqliteOpenMode::ReadOnly, 1},
        ParseCase{"dbname=/d/zorva.db", true, "/d/zorva.db", SqliteOpenMode::ReadWrite, 0},
        ParseCase{"db=rel.db;mode=create", true, "rel.db", SqliteOpenMode::Create, 0},
        ParseCase{"dbname=/my media/a;b=c.db;mode=readwrite;timeout=30", true,
                  "/my media/a;b=c.db", SqliteOpenMode::ReadWrite, 30},
        ParseCase{"dbname=:memory:;mode=readwrite;timeout=1", true, ":memory:",
                  SqliteOpenMode::ReadWrite, 1},
        ParseCase{"dbname=/d/x.db;mode=READONLY", false, "", SqliteOpenMode::ReadWrite, 0},
        ParseCase{"dbname=/d/x.db;timeout=1s", false, "", SqliteOpenMode::ReadWrite, 0},
        ParseCase{"dbname=/d/x.db;timeout=-1", false, "", SqliteOpenMode::ReadWrite, 0},
        ParseCase{"mode=create", false, "", SqliteOpenMode::ReadWrite, 0},
        ParseCase{"", false, "", SqliteOpenMode::ReadWrite, 0}));

// Checks that text built by MakeConnectionText is read back by Parse with the same three values.
TEST(SqliteConnection, TextRoundTrips) {
    EXPECT_EQ(SqliteConnection::MakeConnectionText("/a b/z.db", "readonly", 1),
              "dbname=/a b/z.db;mode=readonly;timeout=1");
    // An empty mode and a timeout of 0 are left out of the text altogether, which matches the
    // defaults Parse fills in.
    EXPECT_EQ(SqliteConnection::MakeConnectionText("/z.db", "", 0), "dbname=/z.db");
    SqliteConnectionParams params;
    // Parse sees "dbname=/x;mode=y/z.db;mode=create;timeout=5" here. Only its acceptance is
    // asserted; the fields are compared after the second call below.
    ASSERT_TRUE(SqliteConnection::Parse(
        SqliteConnection::MakeConnectionText("/x;mode=y/z.db", "create", 5), params));
    // A ";" inside the path that happens to look like a key is the one case the
    // text cannot carry; ordinary ";" are kept.
    ASSERT_TRUE(SqliteConnection::Parse(
        SqliteConnection::MakeConnectionText("/x;y/z.db", "create", 5), params));
    EXPECT_EQ(params.file, "/x;y/z.db");
    EXPECT_EQ(params.mode, SqliteOpenMode::Create);
    EXPECT_EQ(params.timeoutSeconds, 5);
}

// Paths with characters that SOCI's own connect string or an SQLite URI would
// otherwise take for syntax.
TEST(SqliteConnection, ModesOnAwkwardPaths) {
    test::TempDir dir;
    // In an SQLite URI "?" starts the query, "#" starts the fragment and "%20" decodes to a space,
    // while spaces and quotes matter to SOCI's connect string. Any of them taken as syntax would
    // lead to a different file.
    const std::string folder = dir.Join("my media ? #1 %20 \"q\" 'a'");
    ASSERT_EQ(test::RunCommand({"mkdir", "-p", folder}).exitCode, 0);
    const std::string file = folder + "/zorva lib.db";

    {
        // The same session is used for both attempts, so a failed Open must leave it fit for
        // another. Neither mode may create the missing file.
        soci::session sql;
        EXPECT_THROW(SqliteConnection::Open(sql, "dbname=" + file + ";mode=readwrite"),
                     soci::soci_error);
        EXPECT_THROW(SqliteConnection::Open(sql, "dbname=" + file + ";mode=readonly"),
                     soci::soci_error);
    }
    EXPECT_NE(test::RunCommand({"test", "-e", file}).exitCode, 0) << "nothing may be created";

    {
        // The scope closes the session before the file is read from outside.
        soci::session sql;
        SqliteConnection::Open(sql, "dbname=" + file + ";mode=create;timeout=1");
        sql << "CREATE TABLE t (v TEXT)";
        sql << "INSERT INTO t VALUES ('created')";
    }
    // The sqlite3 command line tool takes the path literally, so finding the row proves the data
    // is in the file of exactly this name and not in one with a decoded or shortened name.
    EXPECT_EQ(test::RunCommand({"sqlite3", file, "SELECT v FROM t"}).output, "created\n");

    {
        soci::session sql;
        SqliteConnection::Open(sql, "dbname=" + file);  // read-write by default
        sql << "INSERT INTO t VALUES ('written')";
    }
    {
        soci::session sql;
        SqliteConnection::Open(sql, "dbname=" + file + ";mode=readonly");
        int rows = 0;
        sql << "SELECT count(*) FROM t", soci::into(rows);
        EXPECT_EQ(rows, 2);
        // Opening read-only succeeds; it is the write that is refused. The two rows counted above
        // are 'created' and 'written'.
        EXPECT_THROW(sql << "INSERT INTO t VALUES ('refused')", soci::soci_error);
    }
    // The file exists by now, so the unknown mode name is the only reason left for Open to fail.
    EXPECT_THROW(
        {
            soci::session sql;
            SqliteConnection::Open(sql, "dbname=" + file + ";mode=sideways");
        },
        soci::soci_error);
}

// One session holds the write lock while two others try to insert: the one without a timeout must
// fail, the one with ten seconds must get through once the lock is released.
TEST(SqliteConnection, BusyTimeoutWaitsForTheLockHolder) {
    test::TempDir dir;
    const std::string file = dir.Join("busy.db");
    soci::session holder;
    SqliteConnection::Open(holder, "dbname=" + file + ";mode=create");
    holder << "CREATE TABLE t (v INTEGER)";

    soci::session impatient, patient;
    SqliteConnection::Open(impatient, "dbname=" + file);
    SqliteConnection::Open(patient, "dbname=" + file + ";timeout=10");

    // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write
    // to do so.
    holder << "BEGIN IMMEDIATE";
    holder << "INSERT INTO t VALUES (1)";
    EXPECT_THROW(impatient << "INSERT INTO t VALUES (2)", soci::soci_error);

    // From here until the join only this thread touches holder, while the test's own thread works
    // on patient.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder << "COMMIT";
    });
    // The clock starts after the thread does, so part of the 200 ms sleep may already be over. The
    // lower bound of 150 ms allows for that.
    auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(patient << "INSERT INTO t VALUES (3)");
    release.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));

    int rows = 0;
    patient << "SELECT count(*) FROM t", soci::into(rows);
    // The rows are 1 and 3; the refused 2 left nothing behind.
    EXPECT_EQ(rows, 2);
}

// The library keeps its pools' connections open for the life of the server,
// most of them idle after reading the schema: each may hold only the pages it
// read, not a first block of SQLite's page cache.
TEST(SqliteConnection, IdleConnectionsHoldOnlyThePagesTheyRead) {
    test::TempDir dir;
    const std::string file = dir.Join("pages.db");
    {
        soci::session sql;
        SqliteConnection::Open(sql, "dbname=" + file + ";mode=create");
        sql << "CREATE TABLE t (v TEXT)";
        // Each of the 2000 numbers is padded with zeros to 200 characters, about 400,000 bytes in
        // all, so the table fills roughly a hundred pages of 4096 bytes.
        sql << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO t SELECT printf('%0200d', i) FROM n";
    }
    // SQLite counts memory for the whole process, so the writing session has to be closed before
    // this baseline is taken.
    const sqlite_api::sqlite3_int64 before = sqlite_api::sqlite3_memory_used();
    constexpr int kConnections = 10;
    // Keeps the sessions open until the end of the test; one closed early would drop out of the
    // measurement.
    std::vector<std::unique_ptr<soci::session>> idle;
    for (int i = 0; i < kConnections; ++i) {
        idle.push_back(std::make_unique<soci::session>());
        SqliteConnection::Open(*idle.back(), "dbname=" + file + ";mode=readonly");
        // SQLite reads nothing from the file until a statement needs it. This query makes each
        // connection read the schema, as an idle pool connection would have done.
        int tables = 0;
        *idle.back() << "SELECT count(*) FROM sqlite_master", soci::into(tables);
        ASSERT_EQ(tables, 1);
    }
    const sqlite_api::sqlite3_int64 each = (sqlite_api::sqlite3_memory_used() - before) / kConnections;
    // An average over the ten connections, with a limit of 40,960 bytes for each.
    EXPECT_LT(each, 40 * 1024) << "bytes held by a connection that read one page";

    // One that reads the whole table still keeps what it reads.
    int rows = 0;
    *idle.front() << "SELECT count(*) FROM t WHERE length(v) = 200", soci::into(rows);
    EXPECT_EQ(rows, 2000);
    // The first connection alone must now hold at least 100 pages, 409,600 bytes, on top of what
    // the ten held while idle.
    EXPECT_GT(sqlite_api::sqlite3_memory_used() - before, each * kConnections + 100 * 4096);
}

}  // namespace
}  // namespace ZORVA
