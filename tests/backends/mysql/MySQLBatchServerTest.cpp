// Batches of rows through an inserter against the fixture's MariaDB: what
// they insert, the row a failure names, and that a failed batch leaves none of
// its rows behind, with and without the application's transaction.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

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

  ASDatabase db{Config(dorvan_test::server().config("libkelmor.so"), {{"gadgets", gadgetRecords}})};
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
  EXPECT_EQ(inserter.executeBatch(session), 4);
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

} // namespace
