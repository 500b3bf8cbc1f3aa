// A connection ended from outside: the next statement fails as a lost
// connection, the uncommitted work is gone, and a re-initialisation recovers.

#include "tests/conformance/Conformance.h"

using conformance::idsSeenBy;
using rdbms::ASSession;
using Ids = std::vector<int>;

TEST_P(ConnectionConformance, AKilledConnectionFailsAsLostAndReinitRecovers) {
  if (!can().killConnection)
    GTEST_SKIP() << "the backend kills no connections";
  ASSession victim = db().session();
  victim.setAutoCommit(false);
  victim.Execute(conformance::sql::deleteItem(1));
  backend().killConnection(db(), victim);
  try {
    idsSeenBy(victim.toPlain());
    ADD_FAILURE() << "a statement ran on a killed connection";
  } catch (const rdbms::ASError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.sqlState() << " " << e.nativeError() << " " << e.what();
    EXPECT_FALSE(e.isRetryable()) << e.what();
  }
  EXPECT_FALSE(victim.isValid());
  victim.reinit();
  EXPECT_TRUE(victim.isValid());
  EXPECT_EQ(idsSeenBy(victim.toPlain()), (Ids{1, 2, 3})) << "the uncommitted work went with the connection";
}
