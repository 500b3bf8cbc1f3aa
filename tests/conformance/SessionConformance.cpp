// Sessions: plain statements, commit and rollback, re-initialisation.

#include "tests/conformance/Conformance.h"

#include "tests/support/Failure.h"

using conformance::Row;
using conformance::rowsOf;
using rdbms::ASCursor;
using rdbms::ASOrder;
using rdbms::ASSession;
using rdbms::Buffer_t;
using rdbms::OrderByExpression;
using Ids = std::vector<int>;
using Rows = std::vector<Row>;

// Execute gives 0 even though a row is deleted; the change shows only by reading the ids back.
TEST_P(SessionConformance, ExecuteReturnsZeroAlsoWhenRowsChange) {
  ASSession session = db().session();
  session.setAutoCommit(true);
  EXPECT_EQ(session.Execute(conformance::sql::deleteItem(3)), 0);
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2}));
}

// With auto-commit off the first delete is undone by Rollback; the repeated delete is committed
// and so seen by a separate plain session.
TEST_P(SessionConformance, RollbackDiscardsAndCommitKeepsTheTransaction) {
  ASSession session = db().session();
  session.setAutoCommit(false);
  session.Execute(conformance::sql::deleteItem(1));
  session.Rollback();
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
  session.Execute(conformance::sql::deleteItem(1));
  session.Commit();
  EXPECT_EQ(conformance::idsSeenBy(db().plainSQLSession()), (Ids{2, 3}));
}

// Both cursors read the one int buffer `from`; after reinit, setting it to 3 and running again
// must give only row 3, so both cursors outlive reinit and read the buffer's new value.
TEST_P(SessionConformance, AfterReinitTheSessionAndItsCursorsWork) {
  ASSession session = db().session();
  Buffer_t<int, int> from(2);
  ASCursor text = session.toPlain().cursor(conformance::sql::itemsFrom(), {from});
  rdbms::ASDomain table = items();
  ASCursor query = session.cursor();
  query.Project() << table["id"];
  query.Set(table["id"] >= from).Order(ASOrder(table["id"], OrderByExpression::ORDER_ASC));
  EXPECT_EQ(rowsOf(text).size(), 2u);
  EXPECT_EQ(rowsOf(query).size(), 2u);

  session.reinit();
  EXPECT_TRUE(session.isValid());
  from = 3;
  text.execute();
  EXPECT_EQ(rowsOf(text), (Rows{{3, "three"}}));
  query.execute();
  // The query projects only id, so the row helper gives an empty name.
  EXPECT_EQ(rowsOf(query), (Rows{{3, ""}}));
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
}
