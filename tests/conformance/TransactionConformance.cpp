// Transactions and scopes: a scope keeps what it commits and discards what it
// does not; a nested scope undoes only its own work.

#include "tests/conformance/Conformance.h"

using conformance::idsSeenBy;
using rdbms::ASSession;
using rdbms::ASTransaction;
using Ids = std::vector<int>;

namespace sql = conformance::sql;

// In auto-commit mode a scope gathers statements into one transaction: leaving it uncommitted
// undoes the delete of id 1, committing keeps the delete of id 2.
TEST_P(TransactionConformance, AScopeKeepsWhatItCommitsAndDiscardsWhatItDoesNot) {
  ASSession session = db().session();
  session.setAutoCommit(true);
  {
    ASTransaction scope(session);
    session.Execute(sql::deleteItem(1));
    EXPECT_EQ(idsSeenBy(session.toPlain()), (Ids{2, 3}));
  }
  EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3})) << "a scope left without commit rolls back";
  {
    ASTransaction scope(session);
    session.Execute(sql::deleteItem(2));
    EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3})) << "not committed yet";
    scope.commit();
    // A committed scope reports itself closed, so leaving the block rolls nothing back.
    EXPECT_FALSE(scope.isOpen());
  }
  EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{1, 3}));
  // The session is back in the mode the scope found: each statement commits.
  session.Execute(sql::deleteItem(3));
  EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{1}));
}

TEST_P(TransactionConformance, AScopeRolledBackKeepsNothing) {
  ASSession session = db().session();
  ASTransaction scope(session);
  session.Execute(sql::deleteItem(1));
  session.Execute(sql::deleteItem(2));
  // Rollback undoes both deletes and closes the scope, for this session and for others.
  scope.rollback();
  EXPECT_FALSE(scope.isOpen());
  EXPECT_EQ(idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
  EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3}));
}

// The first inner scope ends without commit and undoes only the delete of id 2, keeping the outer
// delete of id 1. The second inner scope commits the delete of id 3 into the outer transaction, so
// others see it only after outer.commit, leaving id 2.
TEST_P(TransactionConformance, ANestedScopeUndoesOnlyItsOwnWork) {
  if (!can().savepoints)
    GTEST_SKIP() << "the backend has no savepoints";
  ASSession session = db().session();
  ASTransaction outer(session);
  session.Execute(sql::deleteItem(1));
  {
    ASTransaction inner(session);
    session.Execute(sql::deleteItem(2));
  }
  EXPECT_EQ(idsSeenBy(session.toPlain()), (Ids{2, 3})) << "the inner scope's work alone is undone";
  {
    ASTransaction inner(session);
    session.Execute(sql::deleteItem(3));
    inner.commit();
  }
  EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3})) << "the outer scope has not committed";
  outer.commit();
  EXPECT_EQ(idsSeenBy(db().plainSQLSession()), (Ids{2}));
}
