// INSERT, UPDATE and DELETE statement objects.

#include "tests/conformance/Conformance.h"

#include "tests/support/Failure.h"

using conformance::itemsSeenBy;
using conformance::Row;
using rdbms::ASSession;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using Ids = std::vector<int>;
using Rows = std::vector<Row>;

// The id and name buffers are the table's own bindings, so assigning them changes what the
// inserter sends, and `inserter << table` takes every column. Each run inserts one row: ids 4 and
// 5 after 1 to 3.
TEST_P(StatementConformance, AnInserterRunsAgainWithTheBuffersNewValues) {
  ASSession session = db().session();
  session.setAutoCommit(true);
  rdbms::ASDomain table = items();
  Buffer_t<int, int> id(table["id"].getBinding());
  DBVStr name(table["name"].getBinding());
  rdbms::ASInserter inserter = table.inserter();
  inserter << table;
  for (const Row& row : {Row{4, "four"}, Row{5, "five"}}) {
    id = row.first;
    name = row.second;
    EXPECT_EQ(inserter.execute(session), 1) << row.first;
  }
  EXPECT_EQ(itemsSeenBy(session.toPlain()), (Rows{{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}, {5, "five"}}));
}

// The where clause reads `from` at each Execute: 2 matches ids 2 and 3, 9 matches none, so "never"
// is written nowhere by this updater.
TEST_P(StatementConformance, UpdatersAndDeletersReturnTheRowsTheyChanged) {
  ASSession session = db().session();
  session.setAutoCommit(true);
  rdbms::ASDomain table = items();
  DBVStr name(20);
  Buffer_t<int, int> from(2);
  rdbms::ASUpdater updater = table.updater();
  (updater << table["name"].assign(name)).where(table["id"] >= from);
  name = "late";
  EXPECT_EQ(updater.Execute(session), 2);
  from = 9;
  name = "never";
  EXPECT_EQ(updater.Execute(session), 0);
  EXPECT_EQ(itemsSeenBy(session.toPlain()), (Rows{{1, "one"}, {2, "late"}, {3, "late"}}));
  rdbms::ASUpdater everyRow = table.updater();
  everyRow << table["name"].assign(name);
  // With no where, the current name "never" goes into all three rows.
  EXPECT_EQ(everyRow.Execute(session), 3);

  Buffer_t<int, int> key(1);
  rdbms::ASDeleter deleter = table.deleter();
  // key is 1: the first run deletes row 1, the second finds nothing and gives 0.
  deleter.where(table["id"] == key);
  EXPECT_EQ(deleter.Execute(session), 1);
  EXPECT_EQ(deleter.Execute(session), 0);
  EXPECT_EQ(itemsSeenBy(session.toPlain()), (Rows{{2, "never"}, {3, "never"}}));
  rdbms::ASDeleter all = table.deleter();
  // A deleter without a where removes both remaining rows.
  EXPECT_EQ(all.Execute(session), 2);
  EXPECT_TRUE(itemsSeenBy(session.toPlain()).empty());
}

// Insert and the deleter run in the session's open transaction: the session sees 1, 3, 7 while a
// separate session still sees 1, 2, 3. After Rollback the buffers still hold 7 and "seven", so the
// second Insert adds that row again.
TEST_P(StatementConformance, StatementsRunInTheSessionsTransaction) {
  ASSession session = db().session();
  session.setAutoCommit(false);
  rdbms::ASDomain table = items();
  Buffer_t<int, int> id(table["id"].getBinding());
  DBVStr name(table["name"].getBinding());
  id = 7;
  name = "seven";
  EXPECT_EQ(session.Insert(table), 1);
  rdbms::ASDeleter deleter = table.deleter();
  Buffer_t<int, int> key(2);
  deleter.where(table["id"] == key);
  EXPECT_EQ(deleter.Execute(session), 1);
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 3, 7}));
  EXPECT_EQ(conformance::idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3})) << "not committed yet";
  session.Rollback();
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
  EXPECT_EQ(session.Insert(table), 1);
  session.Commit();
  EXPECT_EQ(conformance::idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3, 7}));
}

// An updater starts with an empty where; giving it only a condition and no assignments makes
// Execute throw the quoted message, and no row changes.
TEST_P(StatementConformance, AnUpdaterWithoutSettersFailsWhenItRuns) {
  ASSession session = db().session();
  rdbms::ASDomain table = items();
  rdbms::ASUpdater updater = table.updater();
  EXPECT_TRUE(updater.where().isEmpty());
  Buffer_t<int, int> key(1);
  updater.where(table["id"] == key);
  EXPECT_EQ(dorvan_test::errorOf([&] { updater.Execute(session); }), "UPDATE query shall contain attributes.");
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
}
