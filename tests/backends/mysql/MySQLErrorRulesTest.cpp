// How the MySQL backend reads the server's diagnostics: the code and the
// conditions of a failure from its SQLSTATE and native error number.

#include "backends/mysql/MySQLDatabase.h"
#include "backends/mysql/MySQLErrorRules.h"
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

TEST(MySQLErrorRules, ClassifyTheServersDiagnostics) {
  struct Case {
    const char* state;
    int nativeError;
    int code;
    const char* predicates;
  } cases[] = {
      // The connection went away.
      {"08S01", 2013, 1001, "lost"},
      {"08S01", 2006, 1001, "lost"},
      {"HY000", 2013, 1000, "lost"},
      {"HY000", 2006, 1000, "lost"},
      {"HY000", 2055, 1000, "lost"},
      {"08003", 0, 1001, "lost"},
      {"08007", 0, 1001, "lost"},
      // None came about.
      {"08001", 0, 1001, "connect"},
      {"08004", 1040, 1001, "connect"},
      {"HY000", 2002, 1001, "connect"},
      {"HY000", 2003, 1001, "connect"},
      {"HY000", 2005, 1001, "connect"},
      // How a connect reports a server that stopped answering in the handshake.
      {"08001", 2013, 1001, "connect"},
      // Duplicate keys: the native number confirmed by the integrity SQLSTATE, or the library's own code.
      {"23000", 1062, 1002, "duplicate"},
      {"23000", 1586, 1002, "duplicate"},
      {"23000", 1022, 1002, "duplicate"},
      {"23505", 1062, 1002, "duplicate"},
      {"23000", 2627, 1002, "duplicate"},
      {"HY000", 2627, 1003, "duplicate"},
      {"HY000", 1062, 1000, ""},
      {"23000", 1048, 1002, ""},
      {"23000", 1452, 1002, ""},
      {"40002", 0, 1002, ""},
      // Worth running the transaction again: deadlock or certification conflict, lock wait, node not ready.
      {"40001", 1213, 1000, "deadlock retryable"},
      {"40001", 0, 1000, "deadlock retryable"},
      {"HY000", 1205, 1000, "lockwait retryable"},
      {"08S01", 1047, 1001, "notready retryable"},
      {"HY000", 1180, 1000, "notready retryable"},
      // Statement text and privileges.
      {"42000", 1064, 1000, "syntax"},
      {"42000", 1149, 1000, "syntax"},
      {"28000", 1045, 1000, "access"},
      {"28000", 1698, 1000, "access"},
      {"28000", 0, 1000, "access"},
      {"42000", 1044, 1000, "access"},
      {"42000", 1142, 1000, "access"},
      {"42000", 1143, 1000, "access"},
      {"42000", 1227, 1000, "access"},
      {"42000", 1370, 1000, "access"},
      // Nothing a program reacts to in particular.
      {"42S02", 1146, 1000, ""},
      {"HY000", 0, 1000, ""},
      {"42000", 0, 1000, ""},
  };
  for (const auto& c : cases) {
    const std::string label = c.state + std::string("/") + std::to_string(c.nativeError);
    dorvan_test::ReportedCodes reports;
    try {
      detail::reportRecord({c.state, c.nativeError, "failed"}, &mysqlErrorRules());
      ADD_FAILURE() << label << ": not thrown";
    } catch (const ASError& e) {
      EXPECT_STREQ(e.what(), "failed") << label;
      EXPECT_EQ(e.code(), c.code) << label;
      EXPECT_EQ(e.sqlState(), c.state) << label;
      EXPECT_EQ(e.nativeError(), c.nativeError) << label;
      EXPECT_EQ(dorvan_test::predicatesOf(e), c.predicates) << label;
      // The report was delivered, with the same code, before the error was thrown.
      EXPECT_EQ(reports.codes(), std::vector<int>{c.code}) << label;
      // A failure told again under another message, or as one of unknown
      // outcome, keeps what it was read as.
      EXPECT_EQ(dorvan_test::predicatesOf(ASError("again", e)), c.predicates) << label;
    }
  }
}

// A database of the backend reads its connections' failures by these rules.
TEST(MySQLErrorRules, AreInstalledOnTheDatabasesEnvironment) {
  const ASDatabase db(*new MySQLDatabaseImp(Config(), nullptr));
  EXPECT_EQ(dynamic_cast<ODBCDatabaseBase&>(db.imp()).environment().imp().errorRules(), &mysqlErrorRules());
}

} // namespace
