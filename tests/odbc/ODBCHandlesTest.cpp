// Environment and connection handles against the test server. Statements are
// run with plain ODBC calls on the connection's handle.

#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/ODBCHandles.h"

#include "rdbms/core/Error.h"
#include "tests/odbc/OdbcTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlext.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using odbc_test::failure;
using odbc_test::ReportedCodes;
using testing::HasSubstr;
using testing::StartsWith;

// One ODBC statement on a connection, freed at the end of the scope.
class RawStatement {
public:
  explicit RawStatement(const rdbms::DBCHandle& dbc) : hstmt_(SQL_NULL_HSTMT) {
    rdbms::CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, dbc.hdbc(), &hstmt_), SQL_HANDLE_STMT, hstmt_);
  }
  ~RawStatement() { SQLFreeHandle(SQL_HANDLE_STMT, hstmt_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;

  SQLHSTMT get() const { return hstmt_; }

  void execute(const std::string& sql) {
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    rdbms::CheckSuccessWithInfoWithData(SQLExecDirect(hstmt_, text.data(), SQL_NTS), SQL_HANDLE_STMT, hstmt_);
  }

  // The first column of the first row of `sql`, as an integer.
  long long number(const std::string& sql) {
    execute(sql);
    rdbms::CheckSuccess(SQLFetch(hstmt_), SQL_HANDLE_STMT, hstmt_);
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    rdbms::CheckSuccess(SQLGetData(hstmt_, 1, SQL_C_SBIGINT, &value, 0, &indicator), SQL_HANDLE_STMT, hstmt_);
    SQLCloseCursor(hstmt_);
    return value;
  }

private:
  SQLHSTMT hstmt_;
};

void execute(const rdbms::DBCHandle& dbc, const std::string& sql) { RawStatement(dbc).execute(sql); }
long long number(const rdbms::DBCHandle& dbc, const std::string& sql) { return RawStatement(dbc).number(sql); }

// A loopback port on which nothing listens: bound once by the system's choice, then closed.
int unusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "no free loopback port";
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string connectionString(const std::string& port, const std::string& password) {
  const auto& s = dorvan_test::server();
  return "DRIVER={" + s.driver + "};SERVER=" + s.host + ";PORT=" + port + ";DATABASE=" + s.database + ";UID=" + s.user +
         ";PWD={" + password + "}";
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

  rdbms::ENVHandle env{false, rdbms::STR_BINDING_UTF8};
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
    const long long id = number(dbc, "SELECT CONNECTION_ID()");
    execute(other, "KILL " + std::to_string(id));
    // Wait until the server has really dropped it.
    for (int i = 0; i < 100; ++i) {
      if (number(other, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id)) == 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ReportedCodes codes;
    // The driver reports SQLSTATE 08S01 (communication link failure).
    EXPECT_NE(failure([&] { dbc.commit(); }), "not thrown");
    EXPECT_EQ(codes.last(), rdbms::RDBMS_CONNECTION_ERROR);
    // Releasing it now must not throw although its rollback fails.
  }
  EXPECT_EQ(rowsSeenByOther(), 0);
}

TEST_F(ODBCHandles, FailedConnectionsCarryTheDriversMessage) {
  struct Case {
    const char* label;
    std::string connectionString;
    const char* text;
  } cases[] = {
      // The driver reports HY000 (native 2002) for a refused connection, outside the connection SQLSTATEs.
      {"refused port", connectionString(std::to_string(unusedPort()), dorvan_test::server().password),
       "Can't connect to server"},
      // SQLSTATE 28000 (native 1045).
      {"wrong password", connectionString(dorvan_test::server().port, "not-the-password"), "Access denied for user"},
  };
  for (const auto& c : cases) {
    ReportedCodes codes;
    const std::string message = failure([&] { rdbms::DBCHandle dbc(env, c.connectionString); });
    EXPECT_THAT(message, HasSubstr(c.text)) << c.label;
    EXPECT_THAT(message, StartsWith("[ma-")) << c.label; // the driver's own text, nothing in front of it
    EXPECT_EQ(codes.last(), rdbms::RDBMS_GENERAL_ERROR) << c.label;
  }
  // The environment is still usable.
  EXPECT_EQ(number(env.dbcHandle(dorvan_test::server().connectionString()), "SELECT 1"), 1);
}

TEST_F(ODBCHandles, ADuplicateKeyIsAnIntegrityError) {
  execute(other, "INSERT INTO odbc_handles VALUES (7)");
  ReportedCodes codes;
  const std::string message = failure([&] { execute(other, "INSERT INTO odbc_handles VALUES (7)"); });
  EXPECT_THAT(message, HasSubstr("Duplicate entry '7'"));
  EXPECT_EQ(codes.last(), rdbms::RDBMS_INTEGRITY_ERROR);
}

TEST_F(ODBCHandles, ADriverWarningIsLoggedOrFailsByTheCheck) {
  RawStatement stmt(other);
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
  const std::string message = failure([&] {
    rdbms::CheckSuccess(SQLGetData(stmt.get(), 1, SQL_C_CHAR, piece, sizeof piece, &indicator), SQL_HANDLE_STMT,
                        stmt.get());
  });
  EXPECT_THAT(message, HasSubstr("String data, right-truncated"));
}

} // namespace
