// A caller's batch of statements runs in one write transaction: all of it is
// kept when the batch reports success, none of it when it fails or throws.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "database/MediaDBPlugin.h"
#include "database/SqliteConnection.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

class WriteTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.Join("zorva.db");
        plugin = std::make_unique<MediaDBPlugin>(file);
        ASSERT_TRUE(plugin->Start());
    }
    void TearDown() override { plugin->Stop(); }

    // Rows written by the batches below, read on a connection of the test's
    // own.
    int Rows() {
        soci::session session;
        SqliteConnection::Open(session, "dbname=" + file + ";mode=readonly;timeout=5");
        int n = -1;
        session << "SELECT count(*) FROM settings WHERE key LIKE 'batch.%'", soci::into(n);
        return n;
    }

    // Inserts `count` settings rows through one prepared statement.
    static void InsertRows(soci::session& sql, int first, int count) {
        std::string key;
        std::string value = "v";
        soci::statement insert =
            (sql.prepare << "INSERT INTO settings (key, value) VALUES (:k, :v)",
             soci::use(key, "k"), soci::use(value, "v"));
        for (int i = first; i < first + count; ++i) {
            key = "batch." + std::to_string(i);
            insert.execute(true);
        }
    }

    test::TempDir dir;
    std::string file;
    std::unique_ptr<MediaDBPlugin> plugin;
};

TEST_F(WriteTransactionTest, KeepsAllOrNothingOfTheBatch) {
    enum class End { Commit, Refuse, Throw, SqlError };
    struct Case {
        const char* name;
        End end;
        bool result;
        int rowsAfter;  // rows in the table after the batch
    };
    // Each batch writes 50 rows before it ends; only the committed ones stay.
    const Case cases[] = {
        {"commit", End::Commit, true, 50},         {"refuse", End::Refuse, false, 50},
        {"throw", End::Throw, false, 50},          {"sql error", End::SqlError, false, 50},
        {"second commit", End::Commit, true, 100},
    };
    int first = 0;
    for (const Case& c : cases) {
        const bool result = plugin->RunWriteTransaction("Test", [&](soci::session& sql) {
            InsertRows(sql, first, 50);
            switch (c.end) {
                case End::Commit:
                    return true;
                case End::Refuse:
                    return false;
                case End::Throw:
                    throw std::runtime_error("batch failed");
                case End::SqlError:
                    sql << "INSERT INTO no_such_table VALUES (1)";
                    return true;
            }
            return true;
        });
        first += 50;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(Rows(), c.rowsAfter) << c.name;
    }
    EXPECT_FALSE(plugin->RunWriteTransaction("Test", nullptr));
}

// A failed batch leaves the write lock and the connection usable for the
// plug-in's own operations.
TEST_F(WriteTransactionTest, FailedBatchLeavesTheDatabaseUsable) {
    EXPECT_FALSE(plugin->RunWriteTransaction("Test", [](soci::session& sql) -> bool {
        InsertRows(sql, 0, 10);
        throw std::runtime_error("batch failed");
    }));
    SettingsInfo setting;
    setting.key = "after.failure";
    setting.value = "1";
    EXPECT_TRUE(plugin->ReplaceSetting(setting));
    SettingsInfo read;
    EXPECT_TRUE(plugin->SelectSetting("after.failure", read));
    EXPECT_EQ(read.value, "1");
    EXPECT_TRUE(plugin->RunWriteTransaction("Test", [](soci::session& sql) {
        InsertRows(sql, 0, 10);
        return true;
    }));
    EXPECT_EQ(Rows(), 10);
}

}  // namespace
}  // namespace ZORVA
