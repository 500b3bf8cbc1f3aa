// The whole path below the library: unixODBC, the driver the test server names
// ("MySQL" for MariaDB, "PostgreSQL") and the server. The same source runs
// against each server the harness starts.

#include "tests/support/TestServer.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

namespace {

// Formats the first diagnostic record as "SQLSTATE: text". The state buffer holds the
// five-character SQLSTATE plus its terminator. Any return other than SQL_SUCCESS, including
// SQL_NO_DATA, gives "no diagnostics".
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len) != SQL_SUCCESS)
    return "no diagnostics";
  return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(text);
}

// The driver name picks the dialect: each server names its current-database function differently.
// The first column must come back as 42, and the second as the database the server was started
// with.
TEST(OdbcSmoke, ConnectsThroughTheServersDriverAndRunsAStatement) {
  const auto& server = dorvan_test::server();
  ASSERT_TRUE(server.driver == "MySQL" || server.driver == "PostgreSQL") << server.driver;
  const char* sql = server.driver == "MySQL" ? "SELECT 6 * 7, DATABASE()" : "SELECT 6 * 7, current_database()";

  SQLHENV env = SQL_NULL_HENV;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  // ODBC 3 must be set on the environment before a connection handle can be allocated from it.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));

  std::string conn = server.connectionString();
  // SQLDriverConnect takes a non-const SQLCHAR*, so the string's own buffer is passed. SQL_NTS
  // marks it as null-terminated, and NOPROMPT with no window never opens a dialog.
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&conn[0]), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagnostics(SQL_HANDLE_DBC, dbc);

  SQLHSTMT stmt = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
  rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diagnostics(SQL_HANDLE_STMT, stmt);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
  SQLINTEGER answer = 0;
  SQLLEN indicator = 0;
  // SQL_C_SLONG fills a 32-bit SQLINTEGER; the buffer length is ignored for fixed-size C types.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &answer, 0, &indicator)));
  EXPECT_EQ(answer, 42);
  SQLCHAR name[64] = {0};
  // The 64-byte buffer receives the name null-terminated; a longer name would be truncated.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &indicator)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), server.database);

  // Handles are released child first: the statement, then the connection after disconnecting, then
  // the environment.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

} // namespace
