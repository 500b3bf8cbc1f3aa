// Batches of rows through an inserter against the fixture's MariaDB: what
// they insert, the row a failure names, and that a failed batch leaves none of
// its rows behind, with and without the application's transaction; on a table
// that cannot roll back, that no row is sent twice.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;

namespace {

using IntBuffer = Buffer_t<int, int>;
using Rows = std::vector<std::pair<int, std::string>>;

const OrbColumnMeta gadgetRecords[] = {{"ID", "Id", 0, DB_INTEGER, ATTR_KEY | ATTR_IDENTITY},
                                       {"NAME", "Name", 20, DB_VARCHAR, 0},
                                       {nullptr, nullptr, 0, 0, 0}};
const OrbColumnMeta moodRecords[] = {
    {"ID", "Id", 0, DB_INTEGER, ATTR_KEY}, {"MOOD", "Mood", 10, DB_VARCHAR, 0}, {nullptr, nullptr, 0, 0, 0}};

class MySQLBatchServer : public testing::Test {
protected:
  void SetUp() override {
    session.setAutoCommit(true);
    for (const char* sql : {"DROP TABLE IF EXISTS gadgets",
                            "CREATE TABLE gadgets (ID INT AUTO_INCREMENT PRIMARY KEY, NAME VARCHAR(20)) ENGINE=InnoDB"})
      session.Execute(sql);
  }

  ASDomain table() {
    ASDomainMeta meta("gadgets");
    meta.setOrbMeta(db.imp().columnRecords("gadgets"), db.imp());
    ASDomain value(*new ASDomainImp(meta, db));
    value.Alias("g");
    return value;
  }

  Rows rows() {
    Rows result;
    // Another session: it sees only what was committed.
    ASSession reader = db.session();
    ASCursor cursor = reader.toPlain().cursor("SELECT ID, NAME FROM gadgets ORDER BY ID", {});
    while (cursor.Fetch())
      result.emplace_back(IntBuffer(cursor[0]).value(), cursor[1].IsNull() ? "NULL" : DBVStr(cursor[1]).value());
    return result;
  }

  // A number the server gives for a query, read by another session.
  long long number(const std::string& sql) {
    ASSession reader = db.session();
    ASCursor cursor = reader.toPlain().cursor(sql, {});
    EXPECT_TRUE(cursor.Fetch()) << sql;
    base_buffer value = cursor[0];
    return integerValue(value);
  }

  ASDatabase db{
      Config(dorvan_test::server().config("libkelmor.so"), {{"gadgets", gadgetRecords}, {"moods", moodRecords}})};
  ASSession session = db.session();
  ASDomain gadgets = table();
  IntBuffer id{gadgets["ID"].getBinding()};
  DBVStr name{gadgets["NAME"].getBinding()};
};

TEST_F(MySQLBatchServer, ABatchInsertsItsRowsAndLeavesTheIdentityToTheServer) {
  ASInserter inserter = gadgets.inserter();
  inserter << gadgets;
  EXPECT_EQ(inserter.executeBatch(session), 0) << "an empty batch";
  for (const char* value : std::vector<const char*>{"alpha", "beta", "", nullptr}) {
    id.SetNull();
    if (value)
      name = value;
    else
      name.SetNull();
    inserter.addBatch();
  }
  EXPECT_EQ(inserter.batchSize(), 4u);
  dorvan_test::LogCapture log(Platform::Logger::Info);
  EXPECT_EQ(inserter.executeBatch(session), 4);
  const auto texts = log.texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& line) { return line.find("]: 4 rows of 1 parameters") != line.npos; }),
            1)
      << "an InnoDB table takes the rows together";
  EXPECT_EQ(inserter.batchSize(), 0u);
  EXPECT_TRUE(id.IsNull()) << "generated values are not read back";
  EXPECT_EQ(rows(), (Rows{{1, "alpha"}, {2, "beta"}, {3, ""}, {4, "NULL"}}));

  // The single-row path of the same inserter is untouched by the batch.
  id.SetNull();
  name = "single";
  EXPECT_EQ(inserter.execute(session), 1);
  // The server reserves generated values for a batch in chunks and may skip
  // some, which is why a batch does not derive them.
  EXPECT_GT(id.value(), 4);
  const int single = id.value();
  id.SetNull();
  EXPECT_EQ(session.Insert(gadgets), 1);
  EXPECT_GT(id.value(), single);
}

TEST_F(MySQLBatchServer, ADuplicateKeyInTheMiddleNamesItsRowAndLeavesNothingOfTheBatch) {
  session.Execute("INSERT INTO gadgets VALUES (3, 'taken')");
  // 2 500 rows take three blocks of parameter arrays; the duplicate is in the
  // last, so the first two blocks have been executed when it fails.
  struct Case {
    bool applicationTransaction;
    int rows;
    int duplicateRow;
  };
  for (const Case& c : {Case{false, 5, 3}, Case{true, 5, 3}, Case{false, 2500, 2345}, Case{true, 2500, 2345}}) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.applicationTransaction ? " rows in a transaction" : " rows"));
    ASInserter inserter = gadgets.inserter();
    inserter << gadgets;
    for (int row = 1; row <= c.rows; ++row) {
      id = row == c.duplicateRow ? 3 : 100 + row;
      name = "row " + std::to_string(row);
      inserter.addBatch();
    }
    boost::optional<ASTransaction> transaction;
    if (c.applicationTransaction) {
      transaction.emplace(session);
      session.Execute("INSERT INTO gadgets VALUES (99, 'before')");
    }
    try {
      inserter.executeBatch(session);
      ADD_FAILURE() << "the batch with a duplicate key was inserted";
    } catch (const ASBatchError& e) {
      EXPECT_EQ(e.row(), static_cast<std::size_t>(c.duplicateRow));
      EXPECT_TRUE(e.isDuplicateKey());
      EXPECT_EQ(e.code(), RDBMS_INTEGRITY_ERROR);
      const std::string start = "[RDBMS]: row " + std::to_string(c.duplicateRow) + " of the batch of " +
                                std::to_string(c.rows) + " rows could not be inserted: ";
      EXPECT_EQ(std::string(e.what()).substr(0, start.size()), start);
      EXPECT_NE(std::string(e.what()).find("Duplicate entry '3'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(inserter.batchSize(), 0u);
    if (transaction) {
      // The application's transaction goes on with what it did before the batch.
      transaction->commit();
      EXPECT_EQ(rows(), (Rows{{3, "taken"}, {99, "before"}}));
      session.Execute("DELETE FROM gadgets WHERE ID = 99");
    } else {
      EXPECT_EQ(rows(), (Rows{{3, "taken"}}));
    }
  }
}

TEST_F(MySQLBatchServer, RowsThatDisagreeOnTheIdentityOrOnTheColumnsAreRefused) {
  ASInserter inserter = gadgets.inserter();
  inserter << gadgets;
  id = 1;
  name = "given";
  inserter.addBatch();
  id.SetNull();
  EXPECT_EQ(errorOf([&] { inserter.addBatch(); }),
            "[RDBMS]: the rows of this batch give the identity column a value; this row leaves it NULL.");
  id = 2;
  inserter << gadgets["NAME"];
  EXPECT_EQ(errorOf([&] { inserter.addBatch(); }),
            "[RDBMS]: columns were added to the inserter while its batch was being built.");
  EXPECT_EQ(inserter.batchSize(), 1u);
  inserter.clearBatch();
  EXPECT_EQ(inserter.executeBatch(session), 0);

  ASProject source;
  source << gadgets["ID"] << gadgets["NAME"];
  ASInserter copier = gadgets.inserter(source);
  copier << gadgets;
  EXPECT_EQ(errorOf([&] { copier.addBatch(); }),
            "[RDBMS]: an INSERT ... SELECT takes its rows from its query, not from a batch.");
  EXPECT_TRUE(rows().empty());
}

// The driver reports every row of a block as done, and the server's row
// count says none was inserted: the server refused a value and the driver
// passed its error on as a warning. The batch fails on the right row.
TEST_F(MySQLBatchServer, ARowTheServerRefusedIsNamedThoughTheDriverReportsTheBlockDone) {
  for (const char* sql : {"DROP TABLE IF EXISTS moods",
                          "CREATE TABLE moods (ID INT PRIMARY KEY, MOOD ENUM('calm', 'busy')) ENGINE=InnoDB"})
    session.Execute(sql);
  ASDomain moods = session.domain("moods");
  IntBuffer key(moods["ID"].getBinding());
  DBVStr mood(moods["MOOD"].getBinding());
  ASInserter inserter = moods.inserter();
  inserter << moods;
  for (int row = 1; row <= 5; ++row) {
    key = row;
    mood = row == 4 ? "angry" : "calm";
    inserter.addBatch();
  }
  try {
    inserter.executeBatch(session);
    ADD_FAILURE() << "the batch passed for a success";
  } catch (const ASBatchError& e) {
    EXPECT_EQ(e.row(), 4u) << e.what();
    EXPECT_EQ(e.stored(), 0u);
    EXPECT_EQ(e.sqlState(), "01000");
    EXPECT_EQ(e.nativeError(), 1265);
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM moods"), 0);
}

// A table without transactions keeps what a failed statement wrote before it
// failed, so rows sent together cannot be sent again to find the failing one.
// Each row goes alone: the failure names its row, the rows before it stay
// (and are counted), none is stored twice.
TEST_F(MySQLBatchServer, OnATableThatCannotRollBackNoRowIsStoredTwice) {
  struct Case {
    const char* what;
    const char* create;
    bool applicationTransaction;
    // Row 500 of 1000 fails: a value the CHECK refuses, or a key already taken.
    bool duplicate;
  } cases[] = {
      {"refused value, no key", "CREATE TABLE logs (ID INT, NAME VARCHAR(20) CHECK (NAME <> 'bad')) ENGINE=MyISAM",
       false, false},
      {"duplicate key, in a transaction", "CREATE TABLE logs (ID INT PRIMARY KEY, NAME VARCHAR(20)) ENGINE=MyISAM",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* sql : {"DROP TABLE IF EXISTS logs", c.create, "INSERT INTO logs VALUES (7, 'before')"})
      session.Execute(sql);
    // A database of its own: the table is discovered anew for each case.
    ASDatabase fresh{Config(dorvan_test::server().config("libkelmor.so"), {})};
    ASSession writer = fresh.session();
    writer.setAutoCommit(true);
    ASDomain logs = writer.domain("logs");
    IntBuffer key(logs["ID"].getBinding());
    DBVStr text(logs["NAME"].getBinding());
    ASInserter inserter = logs.inserter();
    inserter << logs;
    for (int row = 1; row <= 1000; ++row) {
      key = row == 500 && c.duplicate ? 7 : 1000 + row;
      text = row == 500 && !c.duplicate ? "bad" : "row " + std::to_string(row);
      inserter.addBatch();
    }
    boost::optional<ASTransaction> transaction;
    if (c.applicationTransaction)
      transaction.emplace(writer);
    try {
      inserter.executeBatch(writer);
      ADD_FAILURE() << "the batch was inserted";
    } catch (const ASBatchError& e) {
      EXPECT_EQ(e.row(), 500u) << e.what();
      EXPECT_EQ(e.stored(), 499u);
      EXPECT_EQ(e.isDuplicateKey(), c.duplicate);
      EXPECT_NE(std::string(e.what()).find("the table cannot roll back: the 499 rows before it stay stored"),
                std::string::npos)
          << e.what();
    }
    transaction.reset();
    EXPECT_EQ(number("SELECT COUNT(*) FROM logs"), 500) << "the row before the batch and rows 1 to 499";
    EXPECT_EQ(number("SELECT COUNT(DISTINCT ID) FROM logs"), 500) << "no row twice";
    EXPECT_EQ(number("SELECT MAX(ID) FROM logs"), 1499);
  }
}

// A lock-wait time-out (like a deadlock) belongs to no row: running the rows
// one at a time would only wait again.
TEST_F(MySQLBatchServer, ABatchThatWaitedTooLongForALockIsNotRunAgainRowByRow) {
  ASSession holder = db.session();
  holder.setAutoCommit(false);
  holder.Execute("INSERT INTO gadgets VALUES (3, 'held')");
  session.Execute("SET SESSION innodb_lock_wait_timeout = 1");
  ASInserter inserter = gadgets.inserter();
  inserter << gadgets;
  for (int row = 1; row <= 5; ++row) {
    id = row;
    name = "row " + std::to_string(row);
    inserter.addBatch();
  }
  dorvan_test::LogCapture log(Platform::Logger::Debug);
  try {
    inserter.executeBatch(session);
    ADD_FAILURE() << "the batch was inserted past a held lock";
  } catch (const ASBatchError& e) {
    EXPECT_TRUE(e.isLockWaitTimeout()) << e.what();
    EXPECT_EQ(e.row(), 0u) << e.what();
  }
  for (const std::string& line : log.texts())
    EXPECT_EQ(line.find("]: 1 rows of"), std::string::npos) << line;
  holder.Rollback();
  EXPECT_TRUE(rows().empty());
}

// After a re-initialisation the batch's statement of the old connection is
// not used again: the rows go on the new one, inside its transaction.
TEST_F(MySQLBatchServer, AfterReinitTheRowsGoOnTheNewConnection) {
  ASInserter inserter = gadgets.inserter();
  inserter << gadgets;
  id = 1;
  name = "first";
  inserter.addBatch();
  EXPECT_EQ(inserter.executeBatch(session), 1);
  session.reinit();
  {
    ASTransaction transaction(session);
    id = 2;
    name = "second";
    inserter.addBatch();
    EXPECT_EQ(inserter.executeBatch(session), 1);
    EXPECT_EQ(rows(), (Rows{{1, "first"}})) << "seen by others before the commit";
  }
  EXPECT_EQ(rows(), (Rows{{1, "first"}})) << "the rollback did not undo the row";
}

// The identity column enters the statement when the rows give it values:
// another text, prepared anew, so every value lands in its own column.
TEST_F(MySQLBatchServer, ABatchWhoseStatementChangedIsPreparedAgain) {
  ASInserter inserter = gadgets.inserter();
  inserter << gadgets;
  id.SetNull();
  name = "generated";
  inserter.addBatch();
  EXPECT_EQ(inserter.executeBatch(session), 1);
  for (int key : {10, 11}) {
    id = key;
    name = "given " + std::to_string(key);
    inserter.addBatch();
  }
  EXPECT_EQ(inserter.executeBatch(session), 2);
  EXPECT_EQ(rows(), (Rows{{1, "generated"}, {10, "given 10"}, {11, "given 11"}}));
}

} // namespace
