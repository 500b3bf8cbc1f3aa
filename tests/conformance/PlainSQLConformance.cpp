// Plain SQL: text cursors and plain-SQL sessions with their transactions.

#include "tests/conformance/Conformance.h"

#include "tests/support/Failure.h"

using conformance::outOfRange;
using conformance::Row;
using conformance::rowsOf;
using rdbms::ASCursor;
using rdbms::ASSession;
using rdbms::base_buffer;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using rdbms::PlainSQLSession;
using Ids = std::vector<int>;
using Rows = std::vector<Row>;

// The text cursor has one int parameter, set to 3; its column buffers exist before execute, so
// their types can be read and a handle to column 1 kept across the run. Of the rows 1 to 3, ID >=
// 3 leaves only row 3.
TEST_P(PlainSQLConformance, ATextCursorHasItsOutputBuffersBeforeItRuns) {
  PlainSQLSession plain = db().plainSQLSession();
  Buffer_t<int, int> from(3);
  ASCursor cursor = plain.cursor(conformance::sql::itemsFrom(), {from});
  ASSERT_EQ(cursor.columns(), 2u);
  EXPECT_EQ(cursor[0].getRDBMSType(), rdbms::DB_INTEGER);
  EXPECT_EQ(cursor[1].getRDBMSType(), rdbms::DB_VARCHAR);
  // Index 2 is one past the two columns; errorOf captures the thrown message, expected to be the
  // outOfRange text.
  EXPECT_EQ(dorvan_test::errorOf([&] { cursor[2]; }), outOfRange);
  base_buffer name = cursor[1];
  cursor.execute();
  EXPECT_EQ(rowsOf(cursor), (Rows{{3, "three"}}));
  EXPECT_EQ(DBVStr(name).value(), "three") << "a buffer taken before the execution shows the rows";
}

// Both plain views share the session's implementation, so a rollback or commit through either acts
// on the one transaction, and read-only state pushed through one is seen through all.
TEST_P(PlainSQLConformance, PlainViewsOfASessionShareItsTransaction) {
  ASSession session = db().session();
  session.setAutoCommit(false);
  PlainSQLSession first = session.toPlain();
  PlainSQLSession second = session.toPlain();
  EXPECT_EQ(&first.implementation(), &session.implementation());

  session.Execute(conformance::sql::deleteItem(3));
  EXPECT_EQ(conformance::idsSeenBy(first), (Ids{1, 2}));
  // Rolling back through `second` undoes the delete issued through `session`, so id 3 is back.
  second.Rollback();
  EXPECT_EQ(conformance::idsSeenBy(first), (Ids{1, 2, 3})) << "rolled back through the other view";

  session.Execute(conformance::sql::deleteItem(2));
  second.Commit();
  // After the commit there is nothing left to undo, so id 2 stays deleted, also for a fresh
  // session.
  first.Rollback();
  EXPECT_EQ(conformance::idsSeenBy(first), (Ids{1, 3})) << "committed through the other view";
  EXPECT_EQ(conformance::idsSeenBy(db().plainSQLSession()), (Ids{1, 3}));

  first.PushReadOnly();
  EXPECT_TRUE(session.IsReadOnly());
  EXPECT_TRUE(second.IsReadOnly());
  second.PopReadOnly();
  EXPECT_FALSE(first.IsReadOnly());
}

TEST_P(PlainSQLConformance, PlainSessionsOfTheDatabaseHaveTransactionsOfTheirOwn) {
  PlainSQLSession first = db().plainSQLSession();
  PlainSQLSession second = db().plainSQLSession();
  ASSERT_NE(&first.implementation(), &second.implementation());
  first.setAutoCommit(false);
  // Each read of the second session sees what is committed at that moment.
  second.setAutoCommit(true);
  // The delete runs in first's open transaction, so until Commit only first sees ids 2 and 3.
  first.implementation().execute(conformance::sql::deleteItem(1));
  EXPECT_EQ(conformance::idsSeenBy(first), (Ids{2, 3}));
  EXPECT_EQ(conformance::idsSeenBy(second), (Ids{1, 2, 3})) << "not committed yet";
  first.Commit();
  EXPECT_EQ(conformance::idsSeenBy(second), (Ids{2, 3}));
}
