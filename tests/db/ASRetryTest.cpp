// Which failures the retry helper answers with another run, and the settings it refuses.

#include "rdbms/db/ASRetry.h"
#include "rdbms/db/ASTransaction.h"
#include "tests/support/Failure.h"
#include "tests/support/backend/TestBackend.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <chrono>
#include <string>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;

namespace {

TEST(ASRetry, OnlyFailuresKnownToHaveCommittedNothingAreWorthAnotherRun) {
  const ASError lostAtCommit(RDBMS_CONNECTION_ERROR, "lost", "08S01", 2013);
  const ASOutcomeUnknownError unknown("unknown", lostAtCommit);
  struct Case {
    const char* name;
    const ASError& failure; // a reference: a copy would lose the unknown outcome's type
    bool duringWork;        // worth another run when the work raised it
    bool atCommit;          // worth another run when the COMMIT raised it
  } cases[] = {
      {"deadlock or certification conflict", ASError(RDBMS_GENERAL_ERROR, "d", "40001", 1213), true, true},
      {"lock-wait time-out", ASError(RDBMS_GENERAL_ERROR, "l", "HY000", 1205), true, false},
      {"node not ready", ASError(RDBMS_GENERAL_ERROR, "q", "08S01", 1047), true, false},
      {"write a node cut off could not replicate", ASError(RDBMS_GENERAL_ERROR, "c", "HY000", 1180), true, false},
      {"connection lost", ASError(RDBMS_CONNECTION_ERROR, "g", "08S01", 2013), true, false},
      {"server gone", ASError(RDBMS_CONNECTION_ERROR, "g", "HY000", 2006), true, false},
      {"connection not open", ASError(RDBMS_CONNECTION_ERROR, "n", "08003", 0), true, false},
      {"connection refused", ASError(RDBMS_CONNECTION_ERROR, "r", "08001", 2003), true, false},
      {"outcome unknown", unknown, false, false},
      {"duplicate key", ASError(RDBMS_INTEGRITY_ERROR, "k", "23000", 1062), false, false},
      {"syntax", ASError(RDBMS_GENERAL_ERROR, "s", "42000", 1064), false, false},
      {"access denied", ASError(RDBMS_GENERAL_ERROR, "a", "28000", 1045), false, false},
      {"the library's own", ASError(RDBMS_GENERAL_ERROR, "own"), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ASRetry::isWorthAnotherRun(c.failure, false), c.duringWork) << c.name;
    EXPECT_EQ(ASRetry::isWorthAnotherRun(c.failure, true), c.atCommit) << c.name;
  }
}

TEST(ASRetry, AnUnknownOutcomeKeepsTheLostConnectionsCodesAndIsNotRetryable) {
  const ASOutcomeUnknownError e("unknown", ASError(RDBMS_CONNECTION_ERROR, "lost", "08S01", 2013));
  const ASError& asError = e;
  EXPECT_TRUE(asError.isOutcomeUnknown());
  EXPECT_TRUE(asError.isConnectionLost());
  EXPECT_FALSE(asError.isRetryable());
  EXPECT_EQ(asError.code(), RDBMS_CONNECTION_ERROR);
  EXPECT_EQ(asError.sqlState(), "08S01");
  EXPECT_EQ(asError.nativeError(), 2013);
  EXPECT_STREQ(asError.what(), "unknown");
  EXPECT_FALSE(ASError(RDBMS_CONNECTION_ERROR, "lost", "08S01", 2013).isOutcomeUnknown());
  const ASError copy = e; // sliced: a plain copy no longer says so
  EXPECT_FALSE(copy.isOutcomeUnknown());
}

TEST(ASRetry, ANodeThatIsNotReadyAtCommitLeavesTheOutcomeUnknown) {
  // A node leaving the cluster while the COMMIT is on its way answers 1047
  // also when the cluster has committed the transaction.
  ASDatabase db(*new dorvan_test::TestDatabaseImp(Config(), nullptr));
  ASSession session = db.session();
  session.imp<dorvan_test::TestSessionImp>().commitFailure = {"WSREP has not yet prepared node", "08S01", 1047};
  try {
    ASTransaction transaction(session);
    transaction.commit();
    ADD_FAILURE() << "the COMMIT succeeded";
  } catch (const ASError& e) {
    EXPECT_TRUE(e.isOutcomeUnknown());
    EXPECT_TRUE(e.isNodeNotReady());
    EXPECT_FALSE(e.isRetryable());
    EXPECT_STREQ(e.what(), "[ASTransaction]: the cluster node refused the COMMIT as not ready, so the outcome of the "
                           "transaction is unknown (it may or may not have been committed): WSREP has not yet "
                           "prepared node");
  }
  unsigned runs = 0;
  try {
    ASRetry().attempts(5).run(session, [&](ASSession&) { ++runs; });
    ADD_FAILURE() << "the COMMIT succeeded";
  } catch (const ASError& e) {
    EXPECT_TRUE(e.isOutcomeUnknown()) << e.what();
  }
  EXPECT_EQ(runs, 1u);
}

// A session whose ROLLBACK fails with an error that does not say the connection is gone.
struct RollbackRefused : dorvan_test::TestSessionImp {
  using TestSessionImp::TestSessionImp;
  void do_rollback() override {
    calls.push_back("rollback refused");
    processError(RDBMS_GENERAL_ERROR, "[TestSession]: rollback refused");
  }
};

// An auto-committing session of such a kind, with no calls recorded yet.
ASSession rollbackRefusingSession() {
  auto* db = new dorvan_test::TestDatabaseImp(Config({{"AutoCommit", "on"}}, {}), nullptr);
  ASDatabase database(*db);
  ASSession session = db->session(*new RollbackRefused(*db)); // keeps the database alive
  session.imp<RollbackRefused>().calls.clear();
  return session;
}

TEST(ASTransaction, AScopeWhoseRollbackFailsLeavesAutoCommitOff) {
  ASSession session = rollbackRefusingSession();
  auto& imp = session.imp<RollbackRefused>();
  { ASTransaction scope(session); }
  // Switching auto-commit on would commit what the rollback was to discard.
  EXPECT_EQ(imp.calls, (std::vector<std::string>{"autoCommit off", "rollback refused"}));
  EXPECT_EQ(session.implementation().requestedAutoCommit(), boost::optional<bool>(false));
}

TEST(ASRetry, RunsAfterARollbackThatFailedEndInTheCallersMode) {
  ASSession session = rollbackRefusingSession();
  auto& imp = session.imp<RollbackRefused>();
  // A cluster node cut off from the others refuses the work and the rollback alike.
  unsigned runs = 0;
  ASRetry().backOff(std::chrono::milliseconds(0), std::chrono::milliseconds(0)).run(session, [&](ASSession&) {
    if (++runs == 1)
      processError(RDBMS_CONNECTION_ERROR, "WSREP has not yet prepared node", "08S01", 1047);
  });
  EXPECT_EQ(runs, 2u);
  EXPECT_EQ(imp.calls, (std::vector<std::string>{"autoCommit off", "rollback refused", "reinit", "autoCommit off",
                                                 "commit", "autoCommit on"}));
  EXPECT_EQ(session.implementation().requestedAutoCommit(), boost::optional<bool>(true));
}

TEST(ASRetry, SettingsThatAllowNoRunOrNegativePausesAreRefused) {
  using std::chrono::milliseconds;
  ASRetry retry;
  EXPECT_EQ(retry.attempts(), 3u);
  EXPECT_EQ(errorOf([&] { retry.attempts(0); }), "[ASRetry]: the work must be allowed at least one run.");
  EXPECT_EQ(retry.attempts(), 3u);
  const char* const pauses =
      "[ASRetry]: a pause cannot be negative, and the longest pause cannot be shorter than the first.";
  EXPECT_EQ(errorOf([&] { retry.backOff(milliseconds(-1), milliseconds(10)); }), pauses);
  EXPECT_EQ(errorOf([&] { retry.backOff(milliseconds(20), milliseconds(10)); }), pauses);
  EXPECT_EQ(errorOf([&] { retry.attempts(1).backOff(milliseconds(0), milliseconds(0)); }), "no error");
  EXPECT_EQ(retry.attempts(), 1u);
}

} // namespace
