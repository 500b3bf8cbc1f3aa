// How the PostgreSQL backend reads the server's diagnostics: the code and the
// conditions of a failure from its SQLSTATE (the driver's native numbers are
// its own and say nothing of the server's error).

#include "backends/postgresql/PostgreSQLDatabase.h"
#include "backends/postgresql/PostgreSQLErrorRules.h"
#include "rdbms/core/Error.h"
#include "rdbms/db/ASDatabase.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/odbc/detail/DiagnosticsDetail.h"
#include "tests/support/ErrorPredicates.h"
#include "tests/support/Failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace rdbms;

TEST(PostgreSQLErrorRules, ClassifyTheServersDiagnostics) {
  struct Case {
    const char* state;
    int nativeError;
    int code;
    const char* predicates;
  } cases[] = {
      // The connection went away: the server's and the driver's class 08, and
      // the server ending the session.
      {"08006", 0, 1000, "lost"},
      {"08S01", 35, 1001, "lost"},
      {"08003", 0, 1001, "lost"},
      {"08000", 0, 1000, "lost"},
      {"57P01", 7, 1000, "lost"},
      {"57P02", 7, 1000, "lost"},
      // None came about.
      {"08001", 101, 1001, "connect"},
      {"08004", 0, 1001, "connect"},
      // Unique violations alone are duplicate keys; other integrity failures are not.
      {"23505", 7, 1002, "duplicate"},
      {"23503", 7, 1002, ""},
      {"23502", 7, 1002, ""},
      // Worth running the transaction again: deadlock, serialization failure, lock time-out.
      {"40P01", 7, 1000, "deadlock retryable"},
      {"40001", 7, 1000, "deadlock retryable"},
      {"55P03", 7, 1000, "lockwait retryable"},
      // A statement cancelled by statement_timeout is not a lock time-out.
      {"57014", 7, 1000, ""},
      // Statement text and privileges.
      {"42601", 7, 1000, "syntax"},
      {"28P01", 0, 1000, "access"},
      {"28000", 0, 1000, "access"},
      // Nothing a program reacts to in particular: a missing table, a
      // privilege refused on an object (42501 is not an authentication failure).
      {"42P01", 7, 1000, ""},
      {"42501", 7, 1000, ""},
      {"HY000", 0, 1000, ""},
      {"", 0, 1000, ""},
  };
  for (const auto& c : cases) {
    const std::string label = c.state + std::string("/") + std::to_string(c.nativeError);
    try {
      detail::reportRecord({c.state, c.nativeError, "failed"}, &postgreSQLErrorRules());
      ADD_FAILURE() << label << ": not thrown";
    } catch (const ASError& e) {
      EXPECT_STREQ(e.what(), "failed") << label;
      EXPECT_EQ(e.code(), c.code) << label;
      EXPECT_EQ(dorvan_test::predicatesOf(e), c.predicates) << label;
    }
  }
}

// A database of the backend reads its connections' failures by these rules.
TEST(PostgreSQLErrorRules, AreInstalledOnTheDatabasesEnvironment) {
  const ASDatabase db(*new PostgreSQLDatabaseImp(Config(), nullptr));
  EXPECT_EQ(dynamic_cast<ODBCDatabaseBase&>(db.imp()).environment().imp().errorRules(), &postgreSQLErrorRules());
}

} // namespace
