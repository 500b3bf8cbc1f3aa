// Typed errors raised by real conditions on the test server: a deadlock between
// two connections, a lock-wait time-out, a duplicate key, a killed connection,
// syntax and access errors, and connections that cannot be made.

#include "rdbms/core/ASError.h"
#include "rdbms/odbc/ConnectionString.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/STMTHandle.h"

#include "rdbms/buffers/NumericBuffers.h"
#include "tests/support/ErrorPredicates.h"
#include "tests/support/MySQLErrors.h"
#include "tests/support/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rdbms;
using dorvan_test::predicatesOf;
using testing::HasSubstr;

using BigInt = Buffer_t<long long, long long>;

// What a failing call threw: the typed error, or a description of anything else.
struct Caught {
  std::unique_ptr<ASError> error;
  std::string other;
};

template <class F> Caught caught(F f) {
  Caught result;
  try {
    f();
    result.other = "not thrown";
  } catch (const ASError& e) {
    result.error.reset(new ASError(e));
  } catch (const std::exception& e) {
    result.other = std::string("not an ASError: ") + e.what();
  }
  return result;
}

void run(const DBCHandle& dbc, const std::string& sql) { STMTHandle(dbc, sql).directExecute(); }

// The single value of `sql`, read as a 64-bit integer.
long long scalar(const DBCHandle& dbc, const std::string& sql) {
  STMTHandle stmt(dbc, "SELECT CAST((" + sql + ") AS SIGNED)");
  stmt.directExecute();
  std::vector<base_buffer> row;
  stmt.checkOrUpdateOutputBuffers(row);
  stmt.bindOutputBuffers(row);
  EXPECT_TRUE(stmt.fetch()) << sql;
  row[0].syncValues(true);
  const long long value = BigInt(row[0]).value();
  stmt.discardResults();
  return value;
}

// Polls `condition` (each poll a round trip to the server) until it holds;
// fails the test if it never does.
void waitUntil(const std::function<bool()>& condition, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "gave up waiting until " << what;

      return;
    }
    std::this_thread::yield();
  }
}

std::string connectionString(const std::string& port, const std::string& user, const std::string& password) {
  const auto& s = dorvan_test::server();
  std::string text;
  appendConnectionStringEntry(text, "DRIVER", s.driver);
  appendConnectionStringEntry(text, "SERVER", s.host);
  appendConnectionStringEntry(text, "PORT", port);
  appendConnectionStringEntry(text, "DATABASE", s.database);
  appendConnectionStringEntry(text, "UID", user);
  appendConnectionStringEntry(text, "PWD", password);
  return text;
}

class ErrorConditions : public testing::Test {
protected:
  void SetUp() override {
    run(observer, "DROP TABLE IF EXISTS error_conditions");
    run(observer, "CREATE TABLE error_conditions (id INT PRIMARY KEY, n INT) ENGINE=InnoDB");
    run(observer, "INSERT INTO error_conditions VALUES (1, 0), (2, 0)");
  }
  void TearDown() override { run(observer, "DROP TABLE IF EXISTS error_conditions"); }

  DBCHandle connect() { return env.dbcHandle(dorvan_test::server().connectionString()); }
  DBCHandle transaction() {
    DBCHandle dbc = connect();
    dbc.setAutoCommit(false);
    return dbc;
  }
  long long connectionId(const DBCHandle& dbc) { return scalar(dbc, "SELECT CONNECTION_ID()"); }
  // Whether the connection is running a statement. (The processlist is read
  // live; the server's transaction tables are a cache that polling keeps stale.)
  bool busy(long long id) {
    return scalar(observer, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' AND ID = " +
                                std::to_string(id)) == 1;
  }

  // Failures read as the MySQL backend reads them.
  ENVHandle env = dorvan_test::mysqlEnvironment();
  // Auto-committing; sets up, watches and cleans up.
  DBCHandle observer = connect();
};

TEST_F(ErrorConditions, ADeadlockBetweenTwoConnectionsIsRetryable) {
  DBCHandle a = transaction();
  DBCHandle b = transaction();
  run(a, "UPDATE error_conditions SET n = 1 WHERE id = 1");
  run(b, "UPDATE error_conditions SET n = 2 WHERE id = 2");

  // a asks for b's row on a thread of its own, where it waits; b then asks for
  // a's row. (Had b asked first, the cycle would close all the same.)
  const long long aId = connectionId(a);
  Caught first, second;
  {
    std::thread waiting([&] { first = caught([&] { run(a, "UPDATE error_conditions SET n = 1 WHERE id = 2"); }); });
    struct Join {
      std::thread& t;
      ~Join() { t.join(); }
    } join{waiting};
    waitUntil([&] { return busy(aId); }, "the first connection runs its statement");
    second = caught([&] { run(b, "UPDATE error_conditions SET n = 2 WHERE id = 1"); });
  }

  // The server rolls one of them back; the other goes on.
  const bool firstIsVictim = first.error != nullptr;
  Caught& victim = firstIsVictim ? first : second;
  Caught& survivor = firstIsVictim ? second : first;
  ASSERT_TRUE(victim.error) << first.other << " / " << second.other;
  EXPECT_EQ(survivor.other, "not thrown") << (survivor.error ? survivor.error->what() : "");
  const ASError& e = *victim.error;
  EXPECT_THAT(e.what(), HasSubstr("Deadlock found"));
  EXPECT_EQ(e.sqlState(), "40001");
  EXPECT_EQ(e.nativeError(), 1213);
  EXPECT_EQ(e.code(), RDBMS_GENERAL_ERROR);
  EXPECT_EQ(predicatesOf(e), "deadlock retryable");

  // Running the victim's transaction again succeeds once the other commits.
  (firstIsVictim ? b : a).commit();
  DBCHandle& again = firstIsVictim ? a : b;
  run(again, "UPDATE error_conditions SET n = 3 WHERE id = 1");
  run(again, "UPDATE error_conditions SET n = 3 WHERE id = 2");
  again.commit();
  EXPECT_EQ(scalar(observer, "SELECT SUM(n) FROM error_conditions"), 6);
}

TEST_F(ErrorConditions, ALockWaitTimeOutIsRetryable) {
  DBCHandle holder = transaction();
  run(holder, "UPDATE error_conditions SET n = 1 WHERE id = 1");
  DBCHandle waiter = transaction();
  run(waiter, "SET SESSION innodb_lock_wait_timeout=1");
  const Caught c = caught([&] { run(waiter, "UPDATE error_conditions SET n = 2 WHERE id = 1"); });
  ASSERT_TRUE(c.error) << c.other;
  EXPECT_THAT(c.error->what(), HasSubstr("Lock wait timeout exceeded"));
  EXPECT_EQ(c.error->sqlState(), "HY000");
  EXPECT_EQ(c.error->nativeError(), 1205);
  EXPECT_EQ(c.error->code(), RDBMS_GENERAL_ERROR);
  EXPECT_EQ(predicatesOf(*c.error), "lockwait retryable");
}

TEST_F(ErrorConditions, ADuplicateKeyKeepsTheIntegrityCode) {
  const Caught c = caught([&] { run(observer, "INSERT INTO error_conditions VALUES (1, 5)"); });
  ASSERT_TRUE(c.error) << c.other;
  EXPECT_THAT(c.error->what(), HasSubstr("Duplicate entry '1'"));
  EXPECT_EQ(c.error->sqlState(), "23000");
  EXPECT_EQ(c.error->nativeError(), 1062);
  EXPECT_EQ(c.error->code(), RDBMS_INTEGRITY_ERROR);
  EXPECT_EQ(predicatesOf(*c.error), "duplicate");

  // A different integrity violation is not a duplicate key.
  const Caught null = caught([&] { run(observer, "INSERT INTO error_conditions VALUES (NULL, 5)"); });
  ASSERT_TRUE(null.error) << null.other;
  EXPECT_EQ(null.error->code(), RDBMS_INTEGRITY_ERROR);
  EXPECT_EQ(predicatesOf(*null.error), "") << null.error->what() << " " << null.error->nativeError();
}

TEST_F(ErrorConditions, AKilledConnectionIsLost) {
  DBCHandle victim = transaction();
  run(victim, "UPDATE error_conditions SET n = 9 WHERE id = 1");
  // Prepared before the connection goes, executed after.
  STMTHandle prepared(victim, "SELECT n FROM error_conditions WHERE id = 2");
  prepared.prepare();
  const long long id = connectionId(victim);
  run(observer, "KILL " + std::to_string(id));
  waitUntil(
      [&] {
        return scalar(observer,
                      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id)) == 0;
      },
      "the killed connection is gone");

  struct Step {
    const char* what;
    std::function<void()> call;
  } steps[] = {
      {"a prepared statement", [&] { prepared.execute(); }},
      {"commit", [&] { victim.commit(); }},
      {"the prepared statement again", [&] { prepared.execute(); }},
      {"rollback", [&] { victim.rollback(); }},
  };
  for (const auto& step : steps) {
    const Caught c = caught(step.call);
    ASSERT_TRUE(c.error) << step.what << ": " << c.other;
    EXPECT_EQ(predicatesOf(*c.error), "lost")
        << step.what << ": " << c.error->sqlState() << " " << c.error->nativeError() << " " << c.error->what();
    EXPECT_EQ(c.error->code(), RDBMS_CONNECTION_ERROR) << step.what;
  }
  EXPECT_EQ(scalar(observer, "SELECT n FROM error_conditions WHERE id = 1"), 0) << "nothing was committed";
}

TEST_F(ErrorConditions, SyntaxAndAccessErrors) {
  struct Case {
    const char* sql;
    const char* sqlState;
    int nativeError;
    const char* predicates;
  } cases[] = {
      {"SELEC 1", "42000", 1064, "syntax"},
      {"SELECT * FROM error_conditions WHERE", "42000", 1064, "syntax"},
      {"SELECT User FROM mysql.user", "42000", 1142, "access"},
      {"CREATE DATABASE error_conditions_elsewhere", "42000", 1044, "access"},
      {"SET GLOBAL max_connections = 300", "42000", 1227, "access"},
      // Neither: an unknown table.
      {"SELECT * FROM no_such_table", "42S02", 1146, ""},
  };
  for (const auto& c : cases) {
    const Caught got = caught([&] { run(observer, c.sql); });
    ASSERT_TRUE(got.error) << c.sql << ": " << got.other;
    EXPECT_EQ(got.error->sqlState(), c.sqlState) << c.sql;
    EXPECT_EQ(got.error->nativeError(), c.nativeError) << c.sql << ": " << got.error->what();
    EXPECT_EQ(got.error->code(), RDBMS_GENERAL_ERROR) << c.sql;
    EXPECT_EQ(predicatesOf(*got.error), c.predicates) << c.sql;
  }
}

TEST_F(ErrorConditions, ConnectionsThatCannotBeMade) {
  // A loopback port that is bound but not listening, kept bound until the end,
  // so connecting to it is refused and no other process can take it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string refusedPort = std::to_string(ntohs(addr.sin_port));

  const auto& s = dorvan_test::server();
  struct Case {
    const char* what;
    std::string connectionString;
    const char* predicates;
  } cases[] = {
      {"refused", connectionString(refusedPort, s.user, s.password), "connect"},
      {"wrong password", connectionString(s.port, s.user, "not-the-password"), "access"},
      {"unknown user", connectionString(s.port, "nobody_here", s.password), "access"},
  };
  for (const auto& c : cases) {
    const Caught got = caught([&] { DBCHandle dbc(env, c.connectionString); });
    ASSERT_TRUE(got.error) << c.what << ": " << got.other;
    EXPECT_EQ(predicatesOf(*got.error), c.predicates)
        << c.what << ": " << got.error->sqlState() << " " << got.error->nativeError() << " " << got.error->what();
  }
  ::close(fd);
}

} // namespace
