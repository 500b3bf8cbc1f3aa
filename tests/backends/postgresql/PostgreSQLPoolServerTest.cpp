// The session pool against PostgreSQL: what one borrower leaves on the
// connection (a transaction opened with SQL text, one that failed and waits
// for its end, auto-commit switched off) never reaches the next borrower, and
// the connection is handed on rather than closed. PostgreSQL has no current
// database to change and no auto-commit setting of its own: the driver sends
// the transactions' BEGIN itself. A plain client, outside the pool, checks
// what the server holds.

#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <string>

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::number;

namespace {

class PostgreSQLPool : public ::testing::Test {
protected:
  void SetUp() override {
    plain.Execute("DROP TABLE IF EXISTS pool_rows");
    plain.Execute("CREATE TABLE pool_rows (id INT PRIMARY KEY)");
  }
  void TearDown() override { plain.Execute("DROP TABLE IF EXISTS pool_rows"); }

  static Config::Params settings(const char* autoCommit) {
    Config::Params params = dorvan_test::server().config("libsarvik.so");
    params["AutoCommit"] = autoCommit;
    return params;
  }

  long long rows(const std::string& where = "TRUE") {
    return number(plain, "SELECT COUNT(*) FROM pool_rows WHERE " + where);
  }
  // Whether the server process `id` is inside a transaction block (open or failed).
  bool inTransaction(const std::string& id) {
    return number(plain, "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + id +
                             " AND state IN ('idle in transaction', 'idle in transaction (aborted)')") == 1;
  }

  ASDatabase plainDatabase{settings("on")};
  ASSession plain = plainDatabase.session();
};

TEST_F(PostgreSQLPool, ATransactionOpenedWithSqlTextEndsWithTheLease) {
  ASSessionPool pool(ASDatabase(settings("on")), 1);
  std::string id;
  for (const char* begin : {"BEGIN", "START TRANSACTION"}) {
    {
      ASSessionLease lease = pool.lease();
      if (id.empty())
        id = lease->id();
      lease->Execute(begin);
      lease->Execute("INSERT INTO pool_rows VALUES (1)");
      EXPECT_TRUE(inTransaction(id)) << begin;
    }
    EXPECT_FALSE(inTransaction(id)) << begin << ": the transaction outlived the lease";
    EXPECT_EQ(rows(), 0) << begin;
    ASSessionLease lease = pool.lease();
    ASSERT_EQ(lease->id(), id) << begin << ": the same connection, not a new one";
    lease->Execute("INSERT INTO pool_rows VALUES (2)");
    // Committed at once, as auto-commit promises, not inside the abandoned transaction.
    EXPECT_EQ(rows("id = 2"), 1) << begin;
    EXPECT_FALSE(inTransaction(id)) << begin;
    lease->Execute("DELETE FROM pool_rows");
  }
}

// After a failed statement the server refuses everything but the end of the
// transaction; the next borrower starts clean.
TEST_F(PostgreSQLPool, AFailedTransactionIsEndedBeforeTheNextBorrower) {
  for (const char* autoCommit : {"on", "off"}) {
    ASSessionPool pool(ASDatabase(settings(autoCommit)), 1);
    std::string id;
    {
      ASSessionLease lease = pool.lease();
      id = lease->id();
      if (std::string(autoCommit) == "on")
        lease->Execute("BEGIN");
      lease->Execute("INSERT INTO pool_rows VALUES (1)");
      EXPECT_NE(errorOf([&] { lease->Execute("INSERT INTO pool_rows VALUES (1)"); }), "no error");
      EXPECT_TRUE(inTransaction(id)) << autoCommit;
    }
    EXPECT_FALSE(inTransaction(id)) << autoCommit;
    ASSessionLease lease = pool.lease();
    ASSERT_EQ(lease->id(), id) << autoCommit;
    lease->Execute("INSERT INTO pool_rows VALUES (2)");
    lease->Commit();
    EXPECT_EQ(rows("id = 1"), 0) << autoCommit;
    EXPECT_EQ(rows("id = 2"), 1) << autoCommit;
    plain.Execute("DELETE FROM pool_rows");
  }
}

// The server has no auto-commit setting: the text is refused, and switching it
// off through the session is undone with the lease.
TEST_F(PostgreSQLPool, AutoCommitSwitchedOffIsSwitchedOnAgain) {
  ASSessionPool pool(ASDatabase(settings("on")), 1);
  std::string id;
  {
    ASSessionLease lease = pool.lease();
    id = lease->id();
    EXPECT_NE(errorOf([&] { lease->Execute("SET autocommit = off"); }), "no error");
    lease->setAutoCommit(false);
    lease->Execute("INSERT INTO pool_rows VALUES (1)");
  }
  ASSessionLease lease = pool.lease();
  ASSERT_EQ(lease->id(), id);
  lease->Execute("INSERT INTO pool_rows VALUES (2)");
  EXPECT_EQ(rows("id = 2"), 1) << "the write waits for a COMMIT";
  EXPECT_EQ(rows("id = 1"), 0);
  EXPECT_FALSE(inTransaction(id));
}

// The driver names a prepared statement of a forward-only cursor after its
// handle; a "ROLLBACK" text outside any transaction made it forget which names
// the server still holds, so that a later borrower's statement at a reused
// address failed with 42P05 ("prepared statement ... already exists"). Also
// with statements that fetch one row at a time, which have such cursors.
TEST_F(PostgreSQLPool, EveryBorrowersPreparedStatementsRunInEitherMode) {
  for (const unsigned int blockRows : {1u, ENVHandle::ENVHandleImp::defaultFetchBlockRows})
    for (const char* autoCommit : {"on", "off"}) {
      ASDatabase db(settings(autoCommit));
      dynamic_cast<ODBCDatabaseBase&>(db.imp()).environment().imp().setFetchBlockRows(blockRows);
      ASSessionPool pool(db, 1);
      for (int i = 1; i <= 6; ++i) {
        ASSessionLease lease = pool.lease();
        Buffer_t<int, int> value(i);
        ASCursor prepared = lease->toPlain().cursor("SELECT ? + 1", {value});
        EXPECT_EQ(errorOf([&] {
                    ASSERT_TRUE(prepared.Fetch());
                    EXPECT_EQ(integerValue(prepared[0]), i + 1);
                  }),
                  "no error")
            << autoCommit << ", " << blockRows << " rows a fetch, borrower " << i;
        EXPECT_EQ(errorOf([&] { lease->execute("INSERT INTO pool_rows VALUES (?)", i); }), "no error")
            << autoCommit << ", " << blockRows << " rows a fetch, borrower " << i;
        if (i % 2 == 0)
          lease->Commit();
      }
      plain.Execute("DELETE FROM pool_rows");
    }
}

TEST_F(PostgreSQLPool, WithAutoCommitOffTheBorrowersWorkIsRolledBack) {
  ASSessionPool pool(ASDatabase(settings("off")), 1);
  std::string id;
  {
    ASSessionLease lease = pool.lease();
    id = lease->id();
    lease->Execute("INSERT INTO pool_rows VALUES (1)");
  }
  EXPECT_FALSE(inTransaction(id));
  ASSessionLease lease = pool.lease();
  ASSERT_EQ(lease->id(), id);
  lease->Execute("INSERT INTO pool_rows VALUES (2)");
  lease->Commit();
  EXPECT_EQ(rows("id = 1"), 0);
  EXPECT_EQ(rows(), 1);
}

} // namespace
