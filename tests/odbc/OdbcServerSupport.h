#pragma once
// Helpers shared by the ODBC tests against the test server: statements run
// with plain ODBC calls on a connection, killing a connection from another
// one, and a loopback port that refuses connections.

#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/ODBCHandles.h"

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

namespace odbc_test {

// One ODBC statement on a connection, freed at the end of the scope.
class RawStatement {
public:
  explicit RawStatement(const rdbms::DBCHandle& dbc) : hstmt_(SQL_NULL_HSTMT) {
    rdbms::CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, dbc.hdbc(), &hstmt_), SQL_HANDLE_DBC, dbc.hdbc());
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

inline void execute(const rdbms::DBCHandle& dbc, const std::string& sql) { RawStatement(dbc).execute(sql); }
inline long long number(const rdbms::DBCHandle& dbc, const std::string& sql) { return RawStatement(dbc).number(sql); }

// Kills the server connection `id` through `other`, then waits until the
// server no longer lists it; fails when it is still there after ten seconds.
inline testing::AssertionResult killConnection(const rdbms::DBCHandle& other, long long id) {
  const std::string listed = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id);
  execute(other, "KILL " + std::to_string(id));
  for (int i = 0; i < 200; ++i) {
    if (number(other, listed) == 0)
      return testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return testing::AssertionFailure() << "connection " << id << " is still listed 10 s after KILL";
}

// A loopback port on which nothing listens: bound (so no one else can take it)
// but never listening, so connecting to it is refused, for as long as this lives.
class RefusingPort {
public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
      ADD_FAILURE() << "no loopback port to bind";
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::string port() const { return std::to_string(port_); }

private:
  int fd_;
  int port_ = 0;
};

} // namespace odbc_test
