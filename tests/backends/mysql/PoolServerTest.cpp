// The session pool against the server: what one borrower leaves on the
// connection (a transaction opened with SQL text, auto-commit switched off
// with SQL text, another current database) never reaches the next borrower.
// A plain client, outside the pool, checks what the server holds.

#include "rdbms/rdbms.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace rdbms;
using dorvan_test::number;

namespace {

class PoolServer : public ::testing::Test {
protected:
  void SetUp() override {
    plain.Execute("DROP TABLE IF EXISTS pool_rows");
    plain.Execute("CREATE TABLE pool_rows (id INT PRIMARY KEY) ENGINE=InnoDB");
  }
  void TearDown() override { plain.Execute("DROP TABLE IF EXISTS pool_rows"); }

  static Config::Params settings(const char* autoCommit) {
    Config::Params params = dorvan_test::server().config("libkelmor.so");
    params["AutoCommit"] = autoCommit;
    return params;
  }

  long long rows() { return number(plain, "SELECT COUNT(*) FROM pool_rows"); }
  // Whether a transaction (of another connection) holds row `id` locked.
  bool locked(int id) {
    try {
      number(plain, "SELECT COUNT(*) FROM pool_rows WHERE id = " + std::to_string(id) + " FOR UPDATE NOWAIT");
      return false;
    } catch (const ASError& e) {
      if (!e.isLockWaitTimeout())
        throw;
      return true;
    }
  }

  // The plain client: a session of a database of its own, in auto-commit mode.
  ASDatabase plainDatabase{settings("on")};
  ASSession plain = plainDatabase.session();
};

TEST_F(PoolServer, ATransactionOpenedWithSqlTextEndsWithTheLease) {
  ASSessionPool pool(ASDatabase(settings("on")), 1);
  std::string id;
  {
    ASSessionLease lease = pool.lease();
    id = lease->id();
    lease->Execute("START TRANSACTION");
    lease->Execute("INSERT INTO pool_rows VALUES (1)");
    EXPECT_TRUE(locked(1));
  }
  EXPECT_FALSE(locked(1)) << "the transaction still holds its row";
  {
    ASSessionLease lease = pool.lease();
    ASSERT_EQ(lease->id(), id) << "the same connection";
    lease->Execute("INSERT INTO pool_rows VALUES (2)");
    // Committed at once, as auto-commit promises, not inside the abandoned transaction.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(number(plain, "SELECT COUNT(*) FROM pool_rows WHERE id = 2"), 1);
    // A later COMMIT has nothing of the first borrower's left to commit.
    lease->Execute("COMMIT");
  }
  EXPECT_EQ(number(plain, "SELECT COUNT(*) FROM pool_rows WHERE id = 1"), 0);
}

TEST_F(PoolServer, AutoCommitSwitchedOffWithSqlTextIsSwitchedOnAgain) {
  ASSessionPool pool(ASDatabase(settings("on")), 1);
  {
    ASSessionLease lease = pool.lease();
    lease->Execute("SET autocommit = 0");
    lease->Execute("INSERT INTO pool_rows VALUES (1)");
  }
  ASSessionLease lease = pool.lease();
  lease->Execute("INSERT INTO pool_rows VALUES (2)");
  EXPECT_EQ(number(plain, "SELECT COUNT(*) FROM pool_rows WHERE id = 2"), 1) << "the write waits for a COMMIT";
  EXPECT_EQ(number(plain, "SELECT COUNT(*) FROM pool_rows WHERE id = 1"), 0);
}

TEST_F(PoolServer, TheNextBorrowerWorksInTheDatabaseTheConnectionStartedIn) {
  ASSessionPool pool(ASDatabase(settings("on")), 1);
  std::string id;
  {
    ASSessionLease lease = pool.lease();
    id = lease->id();
    lease->Execute("USE information_schema");
  }
  const std::string database = dorvan_test::server().database;
  ASCursor current = plain.toPlain().cursor("SELECT DB FROM information_schema.PROCESSLIST WHERE ID = " + id, {});
  ASSERT_TRUE(current.Fetch());
  EXPECT_EQ(DBVStr(current[0]).value(), database);
  ASSessionLease lease = pool.lease();
  lease->Execute("INSERT INTO pool_rows VALUES (1)");
  EXPECT_EQ(rows(), 1) << "the row went to " << database << ".pool_rows";
}

TEST_F(PoolServer, ASessionThatStartedInNoDatabaseIsClosedWhenABorrowerChoseOne) {
  Config::Params params = settings("on");
  params.erase("Database");
  ASSessionPool pool{ASDatabase(params), 1};
  {
    ASSessionLease lease = pool.lease();
    lease->Execute("USE " + dorvan_test::server().database);
  }
  EXPECT_EQ(pool.size(), 0u) << "there is no going back to no database";
}

TEST_F(PoolServer, WithAutoCommitOffTheBorrowersWorkIsRolledBack) {
  ASSessionPool pool(ASDatabase(settings("off")), 1);
  {
    ASSessionLease lease = pool.lease();
    lease->Execute("INSERT INTO pool_rows VALUES (1)");
  }
  ASSessionLease lease = pool.lease();
  lease->Execute("INSERT INTO pool_rows VALUES (2)");
  lease->Commit();
  EXPECT_EQ(number(plain, "SELECT COUNT(*) FROM pool_rows WHERE id = 1"), 0);
  EXPECT_EQ(rows(), 1);
}

// The warning about uncommitted work is for the borrower who left it: once the
// pool has rolled it back, the next borrower's return has nothing to report.
TEST_F(PoolServer, OnlyTheBorrowerWhoLeftChangesIsWarnedOfThem) {
  ASSessionPool pool(ASDatabase(settings("off")), 1);
  const std::string warning = "with changes it did not commit";
  for (const bool change : {true, false}) {
    ASSessionLease lease = pool.lease();
    if (change)
      lease->Execute("INSERT INTO pool_rows VALUES (1)");
    else
      number(*lease, "SELECT COUNT(*) FROM pool_rows");
    dorvan_test::LogCapture log;
    lease.release();
    const auto texts = log.texts();
    const bool warned = std::any_of(texts.begin(), texts.end(),
                                    [&](const std::string& t) { return t.find(warning) != std::string::npos; });
    EXPECT_EQ(warned, change) << (change ? "the borrower who changed a row" : "the next borrower");
  }
  EXPECT_EQ(rows(), 0);
}

// Giving back a session on which nothing ran sends nothing; one that ran a statement, one ROLLBACK.
TEST_F(PoolServer, ASessionGivenBackUnusedCostsNoRoundTrip) {
  ASSessionPool pool(ASDatabase(settings("on")), 1);
  pool.lease().release(); // opened: the connection's own setup is not the borrower's
  for (const bool work : {false, true}) {
    ASSessionLease lease = pool.lease();
    if (work)
      lease->Execute("SELECT 1");
    dorvan_test::LogCapture log(Platform::Logger::Info);
    lease.release();
    const auto texts = log.texts();
    const auto statements = std::count_if(texts.begin(), texts.end(),
                                          [](const std::string& t) { return t.find("execute") != std::string::npos; });
    EXPECT_EQ(statements, work ? 1 : 0) << (work ? "after a statement" : "unused");
  }
}

} // namespace
