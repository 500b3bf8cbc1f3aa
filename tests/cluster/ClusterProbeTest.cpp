// What a client of a Galera cluster sees through the library's ODBC layer when a
// node crashes, when two nodes change the same row, when a node loses quorum, and
// when it reads on one node what it has just written on another. Failover and
// retries are built on these facts; the tests keep them true for the driver and
// server of this platform. Figures worth knowing (timings, miss counts) are
// printed and recorded as test properties, never asserted.

#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"
#include "rdbms/odbc/ConnectionString.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/STMTHandle.h"
#include "tests/support/TestCluster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rdbms;
using dorvan_test::cluster;
using dorvan_test::clusterCommand;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

const char* const lostConnection = "Lost connection to server during query";
const char* const goneAway = "Server has gone away";
const char* const notPrepared = "WSREP has not yet prepared node for application use";
const char* const deadlock = "Deadlock found when trying to get lock; try restarting transaction";

// The codes handed to the error facility while it lives, per thread, since
// several threads fail at once when a node dies under them.
class ReportedCodes : Platform::ErrorHandler::Backend {
public:
  ReportedCodes() : saved_(rdbms::error) { rdbms::error.backend = this; }
  ~ReportedCodes() override { rdbms::error = saved_; }
  ReportedCodes(const ReportedCodes&) = delete;
  ReportedCodes& operator=(const ReportedCodes&) = delete;

  int lastOfThisThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_[std::this_thread::get_id()];
  }

private:
  void report(const char*, int code, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_[std::this_thread::get_id()] = code;
  }
  rdbms::ErrorRecord saved_;
  std::mutex mutex_;
  std::map<std::thread::id, int> codes_;
};

// How a call ended: the library's message and error code, and the SQLSTATE,
// native error and text of the driver's first diagnostic record on the handle
// that failed.
struct Outcome {
  bool failed = false;
  std::string message;
  int code = 0;
  std::string state;
  long native = 0;
  std::string driverText;
  double seconds = 0;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (!o.failed)
    return out << "succeeded in " << o.seconds << " s";
  return out << "failed after " << o.seconds << " s with code " << o.code << ", \"" << o.message << "\" (" << o.state
             << "/" << o.native << " \"" << o.driverText << "\")";
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class ClusterProbe : public testing::Test {
protected:
  void SetUp() override {
    // Whatever an earlier test left behind, every node starts in the cluster.
    ASSERT_TRUE(clusterCommand("heal"));
    DBCHandle dbc = connect(1);
    ASSERT_FALSE(execute(dbc, "DROP TABLE IF EXISTS probe").failed);
    ASSERT_FALSE(execute(dbc, "CREATE TABLE probe (id INT PRIMARY KEY, v INT NOT NULL) ENGINE=InnoDB").failed);
    ASSERT_FALSE(execute(dbc, "INSERT INTO probe VALUES (1, 0), (2, 0), (3, 0), (4, 0)").failed);
  }
  void TearDown() override {
    EXPECT_TRUE(clusterCommand("heal"));
    DBCHandle dbc = connect(1);
    execute(dbc, "DROP TABLE IF EXISTS probe");
  }

  DBCHandle connect(int node) { return env.dbcHandle(cluster().connectionString(node)); }
  // A connection to `node` in a transaction that has set v of row `id` to `v`.
  DBCHandle changing(int node, int id, int v) {
    DBCHandle dbc = connect(node);
    dbc.setAutoCommit(false);
    EXPECT_FALSE(
        execute(dbc, "UPDATE probe SET v = " + std::to_string(v) + " WHERE id = " + std::to_string(id)).failed);
    return dbc;
  }

  Outcome failureOf(const std::logic_error& e, SQLSMALLINT handleType, SQLHANDLE handle) {
    Outcome o;
    o.failed = true;
    o.message = e.what();
    o.code = reported.lastOfThisThread();
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, 1, state, &native, text, sizeof text, &length))) {
      o.state = reinterpret_cast<char*>(state);
      o.native = native;
      o.driverText = reinterpret_cast<char*>(text);
    }
    return o;
  }

  // Runs `sql` on a new statement of the connection. When `value` is given, the
  // first row's column `column` (from 1) is read into it as text.
  Outcome execute(const DBCHandle& dbc, const std::string& sql, std::string* value = nullptr, int column = 1) {
    const auto start = Clock::now();
    Outcome o;
    std::optional<STMTHandle> stmt;
    try {
      stmt.emplace(dbc, sql);
      stmt->directExecute();
      if (value) {
        std::vector<base_buffer> row;
        stmt->checkOrUpdateOutputBuffers(row);
        stmt->bindOutputBuffers(row);
        *value = stmt->fetch() ? text(row.at(static_cast<std::size_t>(column - 1))) : "no row";
      }
      stmt->discardResults();
    } catch (const std::logic_error& e) {
      // A statement that could not even be allocated has its diagnostics on the connection.
      o = stmt ? failureOf(e, SQL_HANDLE_STMT, stmt->hstmt()) : failureOf(e, SQL_HANDLE_DBC, dbc.hdbc());
    }
    o.seconds = since(start);
    return o;
  }

  // The first column of the first row of `sql`, or "failed".
  std::string value(const DBCHandle& dbc, const std::string& sql, int column = 1) {
    std::string v;
    const Outcome o = execute(dbc, sql, &v, column);
    return o.failed ? "failed: " + o.message : v;
  }

  // Value v of row `id` as node `node` has it once every earlier write is applied there.
  std::string valueOn(int node, int id) {
    DBCHandle dbc = connect(node);
    EXPECT_FALSE(execute(dbc, "SET SESSION wsrep_sync_wait = 1").failed);
    return value(dbc, "SELECT v FROM probe WHERE id = " + std::to_string(id));
  }

  template <class F> Outcome endTransaction(DBCHandle& dbc, F f) {
    const auto start = Clock::now();
    Outcome o;
    try {
      f();
    } catch (const std::logic_error& e) {
      o = failureOf(e, SQL_HANDLE_DBC, dbc.hdbc());
    }
    o.seconds = since(start);
    return o;
  }
  Outcome commit(DBCHandle& dbc) {
    return endTransaction(dbc, [&] { dbc.commit(); });
  }
  Outcome rollback(DBCHandle& dbc) {
    return endTransaction(dbc, [&] { dbc.rollback(); });
  }

  // A connection attempt made with plain ODBC calls, since a failed DBCHandle leaves no
  // handle to read the driver's diagnostics from.
  Outcome rawConnect(const std::string& connectionString) {
    Outcome o;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env.henv(), &dbc)))
      return o;
    std::string text = connectionString;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS, nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) {
      SQLDisconnect(dbc);
    } else {
      SQLCHAR state[6] = {0}, message[1024] = {0};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
      o.failed = true;
      o.state = reinterpret_cast<char*>(state);
      o.native = native;
      o.driverText = reinterpret_cast<char*>(message);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return o;
  }

  static std::string text(base_buffer& b) {
    b.syncValues(true);
    if (b.IsNull())
      return "NULL";
    if (b.getRDBMSType() == DB_VARCHAR)
      return DBVStr(b).value();
    std::ostringstream printed;
    printed << b;
    return printed.str();
  }

  void expectFailure(const Outcome& o, const std::string& state, long native, int code, const std::string& text,
                     const std::string& label) {
    EXPECT_TRUE(o.failed) << label;
    EXPECT_EQ(o.state, state) << label << ": " << o;
    EXPECT_EQ(o.native, native) << label << ": " << o;
    EXPECT_EQ(o.code, code) << label << ": " << o;
    EXPECT_THAT(o.message, HasSubstr(text)) << label << ": " << o;
  }

  ENVHandle env{false, STR_BINDING_UTF8};
  ReportedCodes reported;
};

TEST_F(ClusterProbe, EveryUseOfAKilledNodesConnectionFailsAsALostConnection) {
  // Five connections to node 3, each caught by the crash in another state.
  DBCHandle idle = connect(3);
  ASSERT_FALSE(execute(idle, "SELECT 1").failed);
  DBCHandle running = connect(3);
  DBCHandle inTransaction = changing(3, 1, 1);
  DBCHandle commitsAfter = changing(3, 2, 1);
  DBCHandle committing = changing(3, 3, 1);

  Outcome sleeping, commitInFlight;
  std::thread sleeper([&] { sleeping = execute(running, "SELECT SLEEP(5)"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A paused node takes the COMMIT into its socket and never answers, so the node dies with the
  // COMMIT on its way and its outcome unknown to the client.
  const bool paused = clusterCommand("pause", 3);
  std::thread committer([&] { commitInFlight = commit(committing); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto killed = Clock::now();
  const bool kill = clusterCommand("kill", 3);
  if (!kill)
    clusterCommand("heal"); // the paused node must run again for the threads to end
  sleeper.join();
  committer.join();
  ASSERT_TRUE(paused);
  ASSERT_TRUE(kill);

  const struct {
    const char* label;
    Outcome outcome;
  } firstFailures[] = {
      {"a running statement", sleeping},
      {"a COMMIT in flight", commitInFlight},
      {"an idle connection's next statement", execute(idle, "SELECT 1")},
      {"the next statement of an open transaction", execute(inTransaction, "UPDATE probe SET v = 2 WHERE id = 1")},
      {"COMMIT of an open transaction", commit(commitsAfter)},
  };
  for (const auto& f : firstFailures) {
    expectFailure(f.outcome, "08S01", 2013, RDBMS_CONNECTION_ERROR, lostConnection, f.label);
    std::cout << f.label << ": " << f.outcome << "\n";
  }

  // From then on the connection is closed. COMMIT and ROLLBACK say the server has gone away;
  // a new statement cannot be allocated, and the connection's own diagnostics say why (08003).
  for (DBCHandle* dbc : {&idle, &running, &inTransaction, &commitsAfter, &committing}) {
    const Outcome next = execute(*dbc, "SELECT 1");
    EXPECT_TRUE(next.failed);
    EXPECT_EQ(next.state, "08003") << next;
    EXPECT_THAT(next.message, testing::HasSubstr("Connection not open")) << next;
    EXPECT_EQ(next.code, RDBMS_CONNECTION_ERROR) << next;
    expectFailure(commit(*dbc), "08S01", 2006, RDBMS_CONNECTION_ERROR, goneAway, "COMMIT after the loss");
    expectFailure(rollback(*dbc), "08S01", 2006, RDBMS_CONNECTION_ERROR, goneAway, "ROLLBACK after the loss");
  }

  // Connecting to the dead node is refused at once: HY000/2002, not one of the connection
  // SQLSTATEs, but its native number makes it a connection error.
  const auto start = Clock::now();
  Outcome refused;
  try {
    DBCHandle down = connect(3);
  } catch (const std::logic_error& e) {
    refused.failed = true;
    refused.message = e.what();
    refused.code = reported.lastOfThisThread();
  }
  refused.seconds = since(start);
  EXPECT_TRUE(refused.failed);
  EXPECT_THAT(refused.message, HasSubstr("Can't connect to server on '127.0.0.1'"));
  EXPECT_EQ(refused.code, RDBMS_CONNECTION_ERROR);
  const Outcome raw = rawConnect(cluster().connectionString(3));
  EXPECT_EQ(raw.state, "HY000") << raw;
  EXPECT_EQ(raw.native, 2002) << raw;
  std::cout << "connecting to the dead node: " << refused << "\n";
  RecordProperty("refused_connect_ms", static_cast<int>(refused.seconds * 1000));

  // The survivors commit again once they have dropped the dead node; none of the dead node's
  // transactions, the one whose COMMIT was in flight included, was committed.
  DBCHandle survivor = connect(1);
  const Outcome write = execute(survivor, "UPDATE probe SET v = 9 WHERE id = 4");
  EXPECT_FALSE(write.failed) << write;
  const double firstCommit = since(killed);
  std::cout << "first commit on a survivor " << firstCommit << " s after the kill (the statement took " << write.seconds
            << " s)\n";
  RecordProperty("first_commit_after_kill_ms", static_cast<int>(firstCommit * 1000));
  for (int id : {1, 2, 3})
    EXPECT_EQ(valueOn(2, id), "0") << "row " << id;
  EXPECT_EQ(value(survivor, "SHOW STATUS LIKE 'wsrep_cluster_size'", 2), "2");
}

TEST_F(ClusterProbe, ANodeShutDownCleanlyFailsItsConnectionsAlikeButLeavesAtOnce) {
  DBCHandle idle = connect(3);
  ASSERT_FALSE(execute(idle, "SELECT 1").failed);
  DBCHandle running = connect(3);
  DBCHandle inTransaction = changing(3, 1, 1);

  Outcome sleeping;
  std::thread sleeper([&] { sleeping = execute(running, "SELECT SLEEP(5)"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const bool stopped = clusterCommand("stop-node", 3);
  sleeper.join();
  ASSERT_TRUE(stopped);

  const struct {
    const char* label;
    Outcome outcome;
  } failures[] = {
      {"a running statement", sleeping},
      {"an idle connection's next statement", execute(idle, "SELECT 1")},
      {"the next statement of an open transaction", execute(inTransaction, "UPDATE probe SET v = 2 WHERE id = 1")},
  };
  for (const auto& f : failures)
    expectFailure(f.outcome, "08S01", 2013, RDBMS_CONNECTION_ERROR, lostConnection, f.label);
  expectFailure(commit(inTransaction), "08S01", 2006, RDBMS_CONNECTION_ERROR, goneAway, "COMMIT after the loss");

  // A node that leaves in good order is no member the others wait for: they commit at once.
  DBCHandle survivor = connect(1);
  const Outcome write = execute(survivor, "UPDATE probe SET v = 9 WHERE id = 4");
  EXPECT_FALSE(write.failed) << write;
  std::cout << "first commit on a survivor after a clean stop took " << write.seconds << " s\n";
  EXPECT_EQ(valueOn(2, 1), "0");
}

TEST_F(ClusterProbe, AHungNodeHoldsItsClientsUntilATimeoutEnds) {
  // The driver's own timeouts, in seconds, given in the connection string.
  auto withTimeout = [](const char* key) {
    std::string s = cluster().connectionString(3);
    appendConnectionStringEntry(s, key, "1");
    return s;
  };
  DBCHandle waiting = connect(3);
  ASSERT_FALSE(execute(waiting, "SELECT 1").failed);
  DBCHandle timed = env.dbcHandle(withTimeout("READ_TIMEOUT"));
  ASSERT_FALSE(execute(timed, "SELECT 1").failed);

  // A paused node keeps its connections open and accepts new ones, and answers nothing.
  ASSERT_TRUE(clusterCommand("pause", 3));
  std::atomic<bool> answered{false};
  Outcome waited;
  std::thread waiter([&] {
    waited = execute(waiting, "SELECT 1");
    answered = true;
  });

  // With a read timeout, the statement fails as on a dead node once it has passed.
  const Outcome timedOut = execute(timed, "SELECT 1");
  expectFailure(timedOut, "08S01", 2013, RDBMS_CONNECTION_ERROR, lostConnection, "read timeout");
  std::cout << "with a read timeout of 1 s: " << timedOut << "\n";
  // With a connect timeout, connecting fails in the handshake, which the driver reports as a lost
  // connection (the library, as a failed connect); a refused connection is a general error
  // instead (see the killed node).
  const auto start = Clock::now();
  Outcome notConnected;
  try {
    DBCHandle c = env.dbcHandle(withTimeout("CONN_TIMEOUT"));
  } catch (const std::logic_error& e) {
    notConnected.failed = true;
    notConnected.message = e.what();
    notConnected.code = reported.lastOfThisThread();
  }
  notConnected.seconds = since(start);
  EXPECT_TRUE(notConnected.failed);
  EXPECT_THAT(notConnected.message, HasSubstr("Lost connection to server at 'handshake: reading initial communication "
                                              "packet'"));
  EXPECT_EQ(notConnected.code, RDBMS_CONNECTION_ERROR);
  const Outcome raw = rawConnect(withTimeout("CONN_TIMEOUT"));
  EXPECT_EQ(raw.state, "08S01") << raw;
  EXPECT_EQ(raw.native, 2013) << raw;
  std::cout << "with a connect timeout of 1 s: " << notConnected << "\n";

  // Without a timeout the statement just waits, and completes once the node runs again.
  EXPECT_FALSE(answered);
  const bool resumed = clusterCommand("resume", 3);
  if (!resumed)
    clusterCommand("heal");
  waiter.join();
  ASSERT_TRUE(resumed);
  EXPECT_FALSE(waited.failed) << waited;
}

TEST_F(ClusterProbe, TheLaterOfTwoConflictingTransactionsFailsAsADeadlock) {
  // The loser finds out at its COMMIT, or, once the winner's write has reached its node, at its
  // next statement, whatever that statement touches. Its transaction is rolled back by then.
  for (bool atCommit : {true, false}) {
    const std::string label = atCommit ? "at COMMIT" : "at the next statement";
    const int row = atCommit ? 1 : 2;
    DBCHandle winner = changing(1, row, 10), loser = changing(2, row, 20);
    ASSERT_FALSE(execute(loser, "UPDATE probe SET v = 20 WHERE id = 4").failed);
    EXPECT_FALSE(commit(winner).failed) << label;

    const Outcome lost = atCommit ? commit(loser) : [&] {
      EXPECT_EQ(valueOn(2, row), "10");
      return execute(loser, "SELECT 1");
    }();
    expectFailure(lost, "40001", 1213, RDBMS_GENERAL_ERROR, deadlock, label);
    std::cout << label << ": " << lost << "\n";

    // The connection goes on in a new transaction. The winner's row is there once its node has
    // applied it, which an immediate read on the loser's node, even after the deadlock, may precede.
    EXPECT_FALSE(execute(loser, "SELECT v FROM probe WHERE id = " + std::to_string(row)).failed) << label;
    EXPECT_FALSE(commit(loser).failed) << label;
    EXPECT_EQ(valueOn(2, row), "10") << label;
    EXPECT_EQ(valueOn(1, 4), "0") << label;
  }
}

TEST_F(ClusterProbe, ANodeWithoutQuorumAnswersButRefusesWork) {
  DBCHandle cutOff = connect(3);
  DBCHandle inTransaction = changing(3, 1, 1);
  DBCHandle syncWaiting = connect(3);
  ASSERT_FALSE(execute(syncWaiting, "SET SESSION wsrep_sync_wait = 1").failed);
  ASSERT_TRUE(clusterCommand("isolate", 3));

  // SELECT 1 is no health check: the node answers it, and reports that it is not ready.
  EXPECT_EQ(value(cutOff, "SELECT 1"), "1");
  EXPECT_EQ(value(cutOff, "SHOW STATUS LIKE 'wsrep_ready'", 2), "OFF");
  EXPECT_EQ(value(cutOff, "SHOW STATUS LIKE 'wsrep_cluster_status'", 2), "non-Primary");
  // Work on data fails with native 1047 under SQLSTATE 08S01, the one of a lost connection,
  // although the connection stays open.
  for (const char* sql : {"SELECT v FROM probe WHERE id = 1", "UPDATE probe SET v = 5 WHERE id = 1",
                          "INSERT INTO probe VALUES (9, 9)", "BEGIN"})
    expectFailure(execute(cutOff, sql), "08S01", 1047, RDBMS_CONNECTION_ERROR, notPrepared, sql);
  // A transaction begun before the cut fails at COMMIT as well; it may have been rolled back
  // already when the node left the cluster, and then fails as a deadlock.
  const Outcome late = commit(inTransaction);
  EXPECT_TRUE(late.failed);
  EXPECT_THAT(late.state + "/" + std::to_string(late.native), testing::AnyOf("08S01/1047", "40001/1213")) << late;
  std::cout << "COMMIT of a transaction begun before the cut: " << late << "\n";
  // A session that waits for the cluster before it reads cannot even run SELECT 1.
  const Outcome waited = execute(syncWaiting, "SELECT 1");
  expectFailure(waited, "HY000", 1205, RDBMS_GENERAL_ERROR, "Lock wait timeout exceeded", "SELECT 1 with sync wait");
  std::cout << "SELECT 1 with sync wait: " << waited << "\n";
  // New connections are accepted as usual.
  DBCHandle fresh = connect(3);
  EXPECT_EQ(value(fresh, "SELECT 1"), "1");

  // Back in the cluster, the same connections work again.
  ASSERT_TRUE(clusterCommand("reconnect", 3));
  EXPECT_EQ(value(cutOff, "SELECT v FROM probe WHERE id = 1"), "0");
  EXPECT_EQ(valueOn(1, 1), "0");
  EXPECT_EQ(value(syncWaiting, "SELECT 1"), "1");
}

TEST_F(ClusterProbe, SyncWaitShowsAWriteOnAnotherNodeAtOnce) {
  DBCHandle writer = connect(1), waiting = connect(2), plain = connect(2);
  ASSERT_FALSE(execute(waiting, "SET SESSION wsrep_sync_wait = 1").failed);
  const int rounds = 100;
  int plainMissed = 0;
  for (int i = 1; i <= rounds; ++i) {
    const std::string v = std::to_string(i);
    ASSERT_FALSE(execute(writer, "UPDATE probe SET v = " + v + " WHERE id = 1").failed);
    plainMissed += value(plain, "SELECT v FROM probe WHERE id = 1") != v;
    ASSERT_EQ(value(waiting, "SELECT v FROM probe WHERE id = 1"), v) << "round " << i;
  }
  std::cout << "without sync wait, " << plainMissed << " of " << rounds << " immediate reads missed the write\n";
  RecordProperty("missed_without_sync_wait", plainMissed);
}

} // namespace
