// Environment and connection handles against the test server. Statements are
// run with plain ODBC calls on the connection's handle.

#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/ODBCHandles.h"

#include "rdbms/core/Error.h"
#include "tests/odbc/OdbcServerSupport.h"
#include "tests/support/MySQLErrors.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>

namespace {

using dorvan_test::errorOf;
using dorvan_test::ReportedCodes;
using odbc_test::execute;
using odbc_test::number;
using testing::HasSubstr;
using testing::StartsWith;

// The test server's connection string with some of its values replaced.
dorvan_test::ServerParams serverWith(const std::string& port, const std::string& password) {
  dorvan_test::ServerParams params = dorvan_test::server();
  params.port = port;
  params.password = password;
  return params;
}

class ODBCHandles : public testing::Test {
protected:
  void SetUp() override {
    execute(other, "DROP TABLE IF EXISTS odbc_handles");
    execute(other, "CREATE TABLE odbc_handles (id INT PRIMARY KEY) ENGINE=InnoDB");
  }
  void TearDown() override { execute(other, "DROP TABLE IF EXISTS odbc_handles"); }

  rdbms::DBCHandle connect() { return env.dbcHandle(dorvan_test::server().connectionString()); }
  long long rowsSeenByOther() { return number(other, "SELECT COUNT(*) FROM odbc_handles"); }

  // Failures read as the MySQL backend reads them.
  rdbms::ENVHandle env = dorvan_test::mysqlEnvironment();
  // A second connection, auto-committing, that looks at what the first one did.
  rdbms::DBCHandle other = connect();
};

TEST_F(ODBCHandles, CarryTheEnvironmentSettings) {
  rdbms::ENVHandle forcing(true, rdbms::STR_BINDING_UCS2);
  EXPECT_NE(forcing.henv(), nullptr);
  EXPECT_TRUE(forcing.forcePrepareOnExec());
  EXPECT_EQ(forcing.getStringsBindingType(), rdbms::STR_BINDING_UCS2);

  rdbms::DBCHandle dbc = forcing.dbcHandle(dorvan_test::server().connectionString());
  EXPECT_NE(dbc.hdbc(), nullptr);
  EXPECT_TRUE(dbc.forcePrepareOnExec());
  EXPECT_EQ(dbc.getStringsBindingType(), rdbms::STR_BINDING_UCS2);
  EXPECT_FALSE(other.forcePrepareOnExec());
  EXPECT_EQ(other.getStringsBindingType(), rdbms::STR_BINDING_UTF8);

  // Copies share one connection.
  rdbms::DBCHandle copy = dbc;
  EXPECT_EQ(copy.hdbc(), dbc.hdbc());
  EXPECT_NE(copy.hdbc(), other.hdbc());
  EXPECT_EQ(number(copy, "SELECT CONNECTION_ID()"), number(dbc, "SELECT CONNECTION_ID()"));
}

TEST_F(ODBCHandles, CommitAndRollbackEndTheTransaction) {
  rdbms::DBCHandle dbc = connect();
  dbc.setAutoCommit(false);
  execute(dbc, "INSERT INTO odbc_handles VALUES (1)");
  EXPECT_EQ(rowsSeenByOther(), 0);
  dbc.commit();
  EXPECT_EQ(rowsSeenByOther(), 1);

  execute(dbc, "INSERT INTO odbc_handles VALUES (2)");
  EXPECT_EQ(number(dbc, "SELECT COUNT(*) FROM odbc_handles"), 2);
  dbc.rollback();
  EXPECT_EQ(number(dbc, "SELECT COUNT(*) FROM odbc_handles"), 1);
  EXPECT_EQ(rowsSeenByOther(), 1);

  // Back in auto-commit mode every statement is committed at once.
  dbc.setAutoCommit(true);
  execute(dbc, "INSERT INTO odbc_handles VALUES (3)");
  EXPECT_EQ(rowsSeenByOther(), 2);
}

TEST_F(ODBCHandles, TheLastCopyRollsBackAnOpenTransaction) {
  {
    rdbms::DBCHandle dbc = connect();
    dbc.setAutoCommit(false);
    execute(dbc, "INSERT INTO odbc_handles VALUES (1)");
    {
      // Releasing one of two copies leaves the transaction open.
      rdbms::DBCHandle copy = dbc;
    }
    dbc.commit();
    execute(dbc, "INSERT INTO odbc_handles VALUES (2)");
  }
  EXPECT_EQ(number(other, "SELECT COUNT(*) FROM odbc_handles WHERE id = 1"), 1);
  EXPECT_EQ(number(other, "SELECT COUNT(*) FROM odbc_handles WHERE id = 2"), 0);
  // The row lock of the rolled-back insert is gone too.
  execute(other, "INSERT INTO odbc_handles VALUES (2)");
}

TEST_F(ODBCHandles, ALostConnectionFailsWithTheConnectionCodeAndIsStillReleased) {
  {
    rdbms::DBCHandle dbc = connect();
    dbc.setAutoCommit(false);
    execute(dbc, "INSERT INTO odbc_handles VALUES (1)");
    ASSERT_TRUE(odbc_test::killConnection(other, number(dbc, "SELECT CONNECTION_ID()")));
    ReportedCodes codes;
    // The driver reports SQLSTATE 08S01 (communication link failure).
    EXPECT_NE(errorOf([&] { dbc.commit(); }), "no error");
    EXPECT_EQ(codes.last(), rdbms::RDBMS_CONNECTION_ERROR);
    // Releasing it now must not throw although its rollback fails.
  }
  EXPECT_EQ(rowsSeenByOther(), 0);
}

TEST_F(ODBCHandles, FailedConnectionsCarryTheDriversMessage) {
  const odbc_test::RefusingPort refusing;
  struct Case {
    const char* label;
    std::string connectionString;
    const char* text;
    int code;
  } cases[] = {
      // The driver reports HY000 (native 2002) for a refused connection: a
      // connection error all the same, as when every server of a list refuses.
      {"refused port", serverWith(refusing.port(), dorvan_test::server().password).connectionString(),
       "Can't connect to server", rdbms::RDBMS_CONNECTION_ERROR},
      // SQLSTATE 28000 (native 1045).
      {"wrong password", serverWith(dorvan_test::server().port, "not-the-password").connectionString(),
       "Access denied for user", rdbms::RDBMS_GENERAL_ERROR},
  };
  for (const auto& c : cases) {
    ReportedCodes codes;
    const std::string message = errorOf([&] { rdbms::DBCHandle dbc(env, c.connectionString); });
    EXPECT_THAT(message, HasSubstr(c.text)) << c.label;
    EXPECT_THAT(message, StartsWith("[ma-")) << c.label; // the driver's own text, nothing in front of it
    EXPECT_EQ(codes.last(), c.code) << c.label;
  }
  // The environment is still usable.
  EXPECT_EQ(number(env.dbcHandle(dorvan_test::server().connectionString()), "SELECT 1"), 1);
}

TEST_F(ODBCHandles, ADuplicateKeyIsAnIntegrityError) {
  execute(other, "INSERT INTO odbc_handles VALUES (7)");
  ReportedCodes codes;
  const std::string message = errorOf([&] { execute(other, "INSERT INTO odbc_handles VALUES (7)"); });
  EXPECT_THAT(message, HasSubstr("Duplicate entry '7'"));
  EXPECT_EQ(codes.last(), rdbms::RDBMS_INTEGRITY_ERROR);
}

TEST_F(ODBCHandles, ADriverWarningIsLoggedOrFailsByTheCheck) {
  odbc_test::RawStatement stmt(other);
  stmt.execute("SELECT 'abcdefgh'");
  rdbms::CheckSuccess(SQLFetch(stmt.get()), SQL_HANDLE_STMT, stmt.get());
  // Too small a buffer: each piece of the value comes with a truncation warning.
  char piece[4];
  SQLLEN indicator = 0;
  {
    dorvan_test::LogCapture log;
    EXPECT_EQ(rdbms::CheckSuccessWithInfo(SQLGetData(stmt.get(), 1, SQL_C_CHAR, piece, sizeof piece, &indicator),
                                          SQL_HANDLE_STMT, stmt.get()),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(piece, "abc");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, 50);
    EXPECT_THAT(log.lines()[0].text, StartsWith("DIAGNOSTICS: [ma-"));
    EXPECT_THAT(log.lines()[0].text, HasSubstr("String data, right-truncated"));
  }
  const std::string message = errorOf([&] {
    rdbms::CheckSuccess(SQLGetData(stmt.get(), 1, SQL_C_CHAR, piece, sizeof piece, &indicator), SQL_HANDLE_STMT,
                        stmt.get());
  });
  EXPECT_THAT(message, HasSubstr("String data, right-truncated"));
}

// ---- connection strings

// A MariaDB string literal: quote and backslash escaped.
std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\')
      out += c;
    out += c;
  }
  return out + "'";
}

// A user of the test server that may use the test database, dropped again at the end.
class ServerUser {
public:
  ServerUser(const rdbms::DBCHandle& admin, const std::string& name, const std::string& password)
      : admin_(admin), account_(literal(name) + "@'127.0.0.1'") {
    execute(admin_, "DROP USER IF EXISTS " + account_);
    execute(admin_, "CREATE USER " + account_ + " IDENTIFIED BY " + literal(password));
    execute(admin_, "GRANT ALL PRIVILEGES ON `" + dorvan_test::server().database + "`.* TO " + account_);
  }
  ~ServerUser() {
    try {
      execute(admin_, "DROP USER IF EXISTS " + account_);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  ServerUser(const ServerUser&) = delete;
  ServerUser& operator=(const ServerUser&) = delete;

private:
  rdbms::DBCHandle admin_;
  std::string account_;
};

// The database and user a connection ended up with.
std::string whereConnected(const rdbms::DBCHandle& dbc) {
  odbc_test::RawStatement stmt(dbc);
  stmt.execute("SELECT CONCAT(DATABASE(), ' ', CURRENT_USER())");
  rdbms::CheckSuccess(SQLFetch(stmt.get()), SQL_HANDLE_STMT, stmt.get());
  char text[256] = {0};
  SQLLEN indicator = 0;
  rdbms::CheckSuccess(SQLGetData(stmt.get(), 1, SQL_C_CHAR, text, sizeof text, &indicator), SQL_HANDLE_STMT,
                      stmt.get());
  return text;
}

TEST_F(ODBCHandles, CredentialsCannotAddEntriesToTheConnectionString) {
  // Values that end an entry, open or close braces or look like further keys.
  // (This driver trims blanks at either end of a value, even in braces, so a
  // password with such blanks cannot be given through a connection string.)
  const struct {
    const char* user;
    const char* password;
  } cases[] = {
      {"dorvan_h1", "x};DATABASE={information_schema"},
      {"dorvan_h2", "p;DATABASE=information_schema"},
      {"dorvan_h3", "{braced}"},
      {"dorvan_h4", "}"},
      {"dorvan_h5", "a=b c"},
      {"dorvan;h6}", "}};{{"},
      {"dorvan h7=", "{;}"},
  };
  for (const auto& c : cases) {
    ServerUser user(other, c.user, c.password);
    dorvan_test::ServerParams params = dorvan_test::server();
    params.user = c.user;
    params.password = c.password;
    const std::string label = std::string(c.user) + " / " + c.password;
    std::string where;
    EXPECT_EQ(errorOf([&] { where = whereConnected(env.dbcHandle(params.connectionString())); }), "no error") << label;
    EXPECT_EQ(where, params.database + " " + c.user + "@127.0.0.1") << label;
  }
}

TEST_F(ODBCHandles, AConnectionStringLongerThanODBCAcceptsIsRefused) {
  // Padding that the driver ignores, then an entry that must count.
  auto padded = [](std::size_t length) {
    std::string s = dorvan_test::server().connectionString() + "DORVAN_PADDING=";
    const std::string last = ";DATABASE=information_schema";
    return s + std::string(length - s.size() - last.size(), 'x') + last;
  };
  EXPECT_EQ(whereConnected(env.dbcHandle(padded(32767))),
            "information_schema " + dorvan_test::server().user + "@127.0.0.1");
  // Cut to 16 bits, 65 636 bytes would have become a 100-byte prefix without the last entry.
  for (std::size_t length : {32768u, 65536u + 100u}) {
    ReportedCodes codes;
    EXPECT_EQ(errorOf([&] { env.dbcHandle(padded(length)); }),
              "[RDBMS]: connection string of " + std::to_string(length) +
                  " bytes is longer than ODBC accepts (at most 32767 bytes).");
    EXPECT_EQ(codes.last(), rdbms::RDBMS_GENERAL_ERROR);
  }
}

} // namespace
