// Inserter batches: every row in one execution, and a failing row named
// without leaving the others stored.

#include "tests/conformance/Conformance.h"

using conformance::idsSeenBy;
using conformance::Row;
using rdbms::ASSession;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using Ids = std::vector<int>;

namespace {

// An inserter of conformance_items whose batch holds `rows`.
rdbms::ASInserter batchOf(const rdbms::ASDomain& table, const std::vector<Row>& rows) {
  // The buffers are bound to the table value's own columns, so each assignment below changes what
  // the next addBatch records.
  Buffer_t<int, int> id(table["id"].getBinding());
  DBVStr name(table["name"].getBinding());
  rdbms::ASInserter inserter = table.inserter();
  inserter << table;
  for (const Row& row : rows) {
    id = row.first;
    name = row.second;
    // Records the values the buffers hold now as one more batch row.
    inserter.addBatch();
  }
  return inserter;
}

} // namespace

TEST_P(BatchConformance, ABatchInsertsEveryRow) {
  if (!can().batches)
    GTEST_SKIP() << "the backend has no batches";
  ASSession session = db().session();
  session.setAutoCommit(true);
  rdbms::ASInserter inserter = batchOf(items(), {{4, "four"}, {5, "five"}, {6, "six"}});
  EXPECT_EQ(inserter.batchSize(), 3u);
  // executeBatch returns the number of rows inserted, here 3, added to the initial IDs 1 to 3.
  EXPECT_EQ(inserter.executeBatch(session), 3);
  EXPECT_EQ(inserter.batchSize(), 0u) << "an executed batch is empty";
  EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3, 4, 5, 6}));
}

TEST_P(BatchConformance, AFailingRowIsNamedAndNoRowOfTheBatchStays) {
  if (!can().batches)
    GTEST_SKIP() << "the backend has no batches";
  ASSession session = db().session();
  session.setAutoCommit(true);
  // The third row's key is taken.
  rdbms::ASInserter inserter = batchOf(items(), {{4, "four"}, {5, "five"}, {2, "again"}, {6, "six"}});
  try {
    inserter.executeBatch(session);
    ADD_FAILURE() << "the batch was taken for inserted";
  } catch (const rdbms::ASBatchError& e) {
    // Rows are counted from 1: {2, "again"} is the third of the four.
    EXPECT_EQ(e.row(), 3u) << e.what();
    EXPECT_TRUE(e.isDuplicateKey()) << e.what();
    // Even rows 4 and 5, which came before the failing row, are not kept.
    EXPECT_EQ(e.stored(), 0u) << e.what();
  }
  EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3}));
  // The duplicate did not overwrite row 2, which keeps the name "two".
  EXPECT_EQ(conformance::itemsSeenBy(db().plainSQLSession())[1], (Row{2, "two"}));
}
