// Sessions and pooled sessions of a database whose "Host" lists every node of
// the test cluster: connecting past servers that refuse or are not ready,
// reading one's writes on another node, and what the cluster's failures look
// like to a program.

#include "rdbms/rdbms.h"
#include "tests/support/ClusterDatabase.h"
#include "tests/support/TestCluster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rdbms;
using dorvan_test::cluster;
using dorvan_test::clusterCommand;
using dorvan_test::clusterConfig;
using dorvan_test::nodeOf;
using dorvan_test::scalar;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class Failover : public testing::Test {
protected:
  void SetUp() override {
    // Whatever an earlier test left behind, every node starts in the cluster.
    ASSERT_TRUE(clusterCommand("heal"));
    ASSession setup = ASDatabase(clusterConfig({1}, {{"AutoCommit", "on"}})).session();
    setup.Execute("DROP TABLE IF EXISTS failover");
    setup.Execute("CREATE TABLE failover (id INT PRIMARY KEY, v INT NOT NULL) ENGINE=InnoDB");
    setup.Execute("INSERT INTO failover VALUES (1, 0), (2, 0)");
  }
  void TearDown() override {
    EXPECT_TRUE(clusterCommand("heal"));
    ASDatabase(clusterConfig({1}, {{"AutoCommit", "on"}})).session().Execute("DROP TABLE IF EXISTS failover");
  }

  // The failure `f` raises, which must be an ASError.
  template <class F> static ASError failureOf(F f) {
    try {
      f();
    } catch (const ASError& e) {
      return e;
    }
    ADD_FAILURE() << "no failure";
    return ASError(RDBMS_GENERAL_ERROR, "no failure");
  }
};

TEST_F(Failover, ConnectsToTheFirstServerThatAnswersAndNamesEveryOneThatDidNot) {
  // Nothing listens on ports 1 and 2 of the loopback address: connecting is refused at once.
  const std::string refused = cluster().host + ":1," + cluster().host + ":2";
  Config::Params params = clusterConfig({2, 3});
  params["Host"] = refused + "," + params["Host"];
  const auto start = Clock::now();
  ASSession session = ASDatabase(params).session();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(nodeOf(session), 2);
  EXPECT_EQ(scalar(session, "SELECT @@port"), cluster().ports[1]) << "the driver reached the port the list gave";

  params["Host"] = refused;
  const ASError none = failureOf([&] { ASDatabase(params).session(); });
  EXPECT_THAT(none.what(), testing::StartsWith("[ODBCSessionImp]: No server of \"Host\" could be connected: " +
                                               cluster().host + ":1: "));
  EXPECT_THAT(none.what(), HasSubstr("; " + cluster().host + ":2: "));
  EXPECT_THAT(none.what(), HasSubstr("Can't connect to server on '" + cluster().host + "'"));
  EXPECT_EQ(none.code(), RDBMS_CONNECTION_ERROR);
  EXPECT_TRUE(none.isConnectFailure());
  EXPECT_FALSE(none.isConnectionLost());

  // Spread: each new session starts one node further along the list.
  ASDatabase spread(clusterConfig({1, 2, 3}, {{"HostOrder", "spread"}}));
  std::vector<int> nodes;
  std::vector<ASSession> sessions;
  for (int i = 0; i < 4; ++i) {
    sessions.push_back(spread.session());
    nodes.push_back(nodeOf(sessions.back()));
  }
  EXPECT_EQ(nodes, (std::vector<int>{1, 2, 3, 1}));
}

TEST_F(Failover, ASyncWaitingSessionReadsWhatAnotherNodeJustCommitted) {
  ASSession writer = ASDatabase(clusterConfig({1}, {{"AutoCommit", "on"}})).session();
  ASDatabase readers(clusterConfig({2}, {{"WsrepSyncWait", "1"}}));
  ASSession reader = readers.session();
  EXPECT_EQ(scalar(reader, "SELECT @@session.wsrep_sync_wait"), "1");
  reader.reinit();
  EXPECT_EQ(scalar(reader, "SELECT @@session.wsrep_sync_wait"), "1") << "a new connection gets the option too";
  for (int i = 1; i <= 20; ++i) {
    writer.Execute("UPDATE failover SET v = " + std::to_string(i) + " WHERE id = 1");
    ASSERT_EQ(scalar(reader, "SELECT v FROM failover WHERE id = 1"), std::to_string(i)) << "round " << i;
    reader.Rollback(); // a new snapshot for the next read
  }

  for (const char* wrong : {"16", "-1", "x", ""}) {
    const ASError e = failureOf([&] { ASDatabase(clusterConfig({2}, {{"WsrepSyncWait", wrong}})); });
    EXPECT_EQ(std::string(e.what()),
              std::string("[MySQLDatabaseImp]: \"WsrepSyncWait\" is a number from 0 to 15, not \"") + wrong + "\".");
  }
}

TEST_F(Failover, ANodeWithoutQuorumIsSkippedAndItsSessionsReplaced) {
  ASDatabase db(clusterConfig({3, 1, 2}, {{"AutoCommit", "on"}}));
  ASSessionPool pool(db, 2);
  ASSession kept = db.session(); // not pooled: it stays on node 3
  {
    ASSessionLease a = pool.lease(), b = pool.lease();
    ASSERT_EQ(nodeOf(*a), 3);
    ASSERT_EQ(nodeOf(*b), 3);
  }
  ASSERT_TRUE(clusterCommand("isolate", 3));

  // The node still answers, but refuses work with an error worth a rerun elsewhere.
  EXPECT_EQ(scalar(kept, "SELECT 1"), "1");
  const ASError refused = failureOf([&] { kept.Execute("UPDATE failover SET v = 5 WHERE id = 1"); });
  EXPECT_EQ(refused.nativeError(), 1047) << refused.what();
  EXPECT_TRUE(refused.isNodeNotReady());
  EXPECT_TRUE(refused.isRetryable());
  EXPECT_FALSE(refused.isConnectionLost()) << "the connection is still open";

  // The pool's check finds both idle sessions unready and moves them to node 1.
  {
    ASSessionLease a = pool.lease(), b = pool.lease();
    EXPECT_EQ(nodeOf(*a), 1);
    EXPECT_EQ(nodeOf(*b), 1);
    a->Execute("UPDATE failover SET v = 6 WHERE id = 1");
  }
  EXPECT_EQ(pool.size(), 2u);
  // A new session skips node 3, though it is listed first and accepts connections.
  ASSession fresh = db.session();
  EXPECT_EQ(nodeOf(fresh), 1);
  EXPECT_EQ(scalar(fresh, "SELECT v FROM failover WHERE id = 1"), "6");
}

TEST_F(Failover, TheLoserOfACertificationConflictRunsAgainAndCommits) {
  ASDatabase db(clusterConfig({1}));
  ASSession winner = db.session();
  ASSession loser = ASDatabase(clusterConfig({2})).session();
  winner.Execute("UPDATE failover SET v = 10 WHERE id = 1");
  loser.Execute("UPDATE failover SET v = 20 WHERE id = 1");
  winner.Commit();
  const ASError conflict = failureOf([&] { loser.Commit(); });
  EXPECT_EQ(conflict.sqlState(), "40001") << conflict.what();
  EXPECT_EQ(conflict.nativeError(), 1213);
  EXPECT_TRUE(conflict.isDeadlock());
  EXPECT_TRUE(conflict.isRetryable());
  EXPECT_FALSE(conflict.isConnectionLost());

  // Through the retry helper the loser runs again, after the winner's row, and commits.
  winner.setAutoCommit(true);
  int runs = 0;
  ASRetry().run(loser, [&](ASSession& s) {
    ++runs;
    s.Execute("UPDATE failover SET v = v + 1 WHERE id = 2");
    if (runs == 1)
      winner.Execute("UPDATE failover SET v = v + 100 WHERE id = 2");
  });
  EXPECT_EQ(runs, 2);
  ASSession reader = ASDatabase(clusterConfig({3}, {{"WsrepSyncWait", "1"}})).session();
  EXPECT_EQ(scalar(reader, "SELECT v FROM failover WHERE id = 2"), "101");
}

// Blocks until `flag` is set, or a minute has passed.
void waitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 6000 && !flag; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(Failover, TransactionsOnANodeThatDiesRunAgainElsewhereExceptACutOffCommit) {
  // Listed first, node 3 gets every session while it is up.
  ASDatabase db(clusterConfig({3, 1, 2}, {{"AutoCommit", "on"}}));
  ASSessionPool pool(db, 4);
  ASRetry retry;
  retry.attempts(5);
  {
    ASSessionLease idle = pool.lease();
    ASSERT_EQ(nodeOf(*idle), 3);
  }

  // Three transactions on node 3 when it dies: one in a running statement, one
  // between two statements, one whose COMMIT is on its way.
  std::atomic<bool> started[3] = {{false}, {false}, {false}};
  std::atomic<bool> paused{false}, killed{false};
  std::atomic<int> runs[3] = {{0}, {0}, {0}};
  int finalNode[3] = {0, 0, 0};
  std::string failure[3];
  auto transaction = [&](int i, std::function<void(ASSession&, int run)> work) {
    return std::thread([&, i, work] {
      try {
        ASSessionLease lease = pool.lease();
        retry.run(*lease, [&](ASSession& s) {
          const int run = ++runs[i];
          work(s, run);
          started[i] = true;
        });
        finalNode[i] = nodeOf(*lease);
      } catch (const ASError& e) {
        failure[i] = std::string(e.isOutcomeUnknown() ? "outcome unknown: " : "") + e.what();
      }
    });
  };
  std::thread running = transaction(0, [&](ASSession& s, int run) {
    s.Execute("UPDATE failover SET v = v + 1 WHERE id = 1");
    started[0] = true;
    if (run == 1)
      s.Execute("SELECT SLEEP(20)");
  });
  std::thread between = transaction(1, [&](ASSession& s, int run) {
    s.Execute("INSERT INTO failover VALUES (10, 0)");
    started[1] = true;
    if (run == 1)
      waitFor(killed);
    s.Execute("UPDATE failover SET v = v + 1 WHERE id = 2");
  });
  std::thread committing = transaction(2, [&](ASSession& s, int) {
    s.Execute("INSERT INTO failover VALUES (20, 0)");
    started[2] = true;
    waitFor(paused); // the COMMIT then goes to a node that takes it in and never answers
  });
  for (auto& s : started)
    waitFor(s);
  const bool pause = clusterCommand("pause", 3);
  paused = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto death = Clock::now();
  const bool kill = clusterCommand("kill", 3);
  killed = true;
  if (!kill)
    clusterCommand("heal"); // the paused node must run again for the threads to end
  running.join();
  between.join();
  committing.join();
  ASSERT_TRUE(pause);
  ASSERT_TRUE(kill);

  // The first two ran again on another node and committed once.
  for (int i : {0, 1}) {
    EXPECT_EQ(failure[i], "") << "transaction " << i;
    EXPECT_EQ(runs[i], 2) << "transaction " << i;
    EXPECT_NE(finalNode[i], 3) << "transaction " << i;
  }
  // The cut-off COMMIT is reported, not run again.
  EXPECT_THAT(failure[2], testing::StartsWith("outcome unknown: [ASTransaction]: the connection was lost during "
                                              "COMMIT, so the outcome of the transaction is unknown"));
  EXPECT_EQ(runs[2], 1);
  std::cout << "the transactions ran again and committed "
            << std::chrono::duration<double>(Clock::now() - death).count() << " s after the node died\n";

  // The idle session in the pool is found dead and replaced; connecting skips the dead node.
  {
    ASSessionLease lease = pool.lease();
    EXPECT_NE(nodeOf(*lease), 3);
    retry.run(*lease, [](ASSession& s) { s.Execute("UPDATE failover SET v = v + 1 WHERE id = 1"); });
  }
  const auto start = Clock::now();
  ASSession fresh = ASDatabase(clusterConfig({3, 1, 2}, {{"WsrepSyncWait", "1"}})).session();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "a refused node costs no waiting";
  EXPECT_EQ(nodeOf(fresh), 1);
  EXPECT_EQ(scalar(fresh, "SELECT v FROM failover WHERE id = 1"), "2") << "each run that committed, once";
  EXPECT_EQ(scalar(fresh, "SELECT v FROM failover WHERE id = 2"), "1");
  EXPECT_EQ(scalar(fresh, "SELECT COUNT(*) FROM failover WHERE id = 10"), "1");
  EXPECT_EQ(scalar(fresh, "SELECT COUNT(*) FROM failover WHERE id = 20"), "0")
      << "the node died before it passed the COMMIT on";
  EXPECT_EQ(pool.inUse(), 0u);
}

TEST_F(Failover, ACommitOnANodeBeingCutOffFromTheClusterHasAnUnknownOutcome) {
  ASDatabase db(clusterConfig({3, 1, 2}, {{"AutoCommit", "on"}}));
  ASSession session = db.session();
  ASSERT_EQ(nodeOf(session), 3);
  int runs = 0;
  std::string failure;
  try {
    ASRetry().run(session, [&](ASSession& s) {
      ++runs;
      s.Execute("UPDATE failover SET v = v + 1 WHERE id = 1");
      // The COMMIT then waits for the cluster until the node sees that it has left, and fails
      // with HY000/1180: the write set may or may not have reached the others.
      ASSERT_TRUE(clusterCommand("cut", 3));
    });
    failure = "no failure";
  } catch (const ASError& e) {
    failure = e.sqlState() + "/" + std::to_string(e.nativeError()) + (e.isNodeNotReady() ? " not ready" : "") +
              (e.isOutcomeUnknown() ? " unknown" : "") + ": " + e.what();
  }
  EXPECT_EQ(runs, 1);
  EXPECT_THAT(failure, testing::StartsWith("HY000/1180 not ready unknown: [ASTransaction]: the cluster node refused "
                                           "the COMMIT as not ready, so the outcome of the transaction is unknown"));
  ASSERT_TRUE(clusterCommand("heal"));
  ASSession reader = ASDatabase(clusterConfig({1}, {{"WsrepSyncWait", "1"}})).session();
  EXPECT_EQ(scalar(reader, "SELECT v FROM failover WHERE id = 1"), "0") << "the cut node kept the write set";
}

TEST_F(Failover, ConnectingToAHungNodeThatTimesOutIsAFailedConnect) {
  ASSERT_TRUE(clusterCommand("pause", 3));
  const ASError hung = failureOf([&] { ASDatabase(clusterConfig({3}, {{"ConnStr", "CONN_TIMEOUT=1;"}})).session(); });
  ASSERT_TRUE(clusterCommand("resume", 3));
  EXPECT_THAT(hung.what(), HasSubstr("handshake"));
  EXPECT_EQ(hung.code(), RDBMS_CONNECTION_ERROR);
  EXPECT_TRUE(hung.isConnectFailure());
  EXPECT_FALSE(hung.isConnectionLost());
  EXPECT_FALSE(hung.isOutcomeUnknown());
}

} // namespace
