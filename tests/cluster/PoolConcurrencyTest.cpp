// Several threads share a session pool spread over the cluster's nodes while
// one node is shut down and started again: every thread keeps committing, no
// lease stays out, no session is left open, and no row is committed twice.

#include "rdbms/rdbms.h"
#include "tests/support/ClusterDatabase.h"
#include "tests/support/TestCluster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

// What one thread did: the items it knows committed, and those whose COMMIT
// was cut off (committed or not).
struct Done {
  std::set<int> committed;
  std::set<int> unknown;
  int reruns = 0;
  std::vector<std::string> errors;
};

// Sessions of the test user open on `node`, the asking one included.
int openSessions(int node) {
  ASSession session = ASDatabase(clusterConfig({node}, {{"AutoCommit", "on"}})).session();
  return std::stoi(
      scalar(session, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + cluster().user + "'"));
}

TEST(ClusterPool, KeepsWorkingWhileANodeIsStoppedAndStartedAgain) {
  ASSERT_TRUE(clusterCommand("heal"));
  const Config::Params settings = clusterConfig({1, 2, 3}, {{"AutoCommit", "on"}, {"HostOrder", "spread"}});
  {
    ASSession setup = ASDatabase(settings).session();
    setup.Execute("DROP TABLE IF EXISTS pool_rows");
    setup.Execute("CREATE TABLE pool_rows (thread INT, item INT, PRIMARY KEY (thread, item)) ENGINE=InnoDB");
  }

  const int threads = 4;
  std::vector<Done> done(threads);
  {
    ASDatabase db(settings);
    ASSessionPool::Options options;
    options.maxSize = 3; // fewer than the threads: they also wait for each other
    options.waitTimeout = std::chrono::seconds(30);
    ASSessionPool pool(db, options);

    std::atomic<bool> stop{false};
    // 0 before node 3 stops, 1 while it is down, 2 once it is back; commits on node 3 in each.
    std::atomic<int> phase{0};
    std::atomic<int> onNode3[3] = {{0}, {0}, {0}};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        Done& mine = done[static_cast<std::size_t>(t)];
        ASRetry retry;
        retry.attempts(10).onRetry([&mine](const ASError&, unsigned) { ++mine.reruns; });
        for (int item = 0; !stop; ++item) {
          const std::string insert =
              "INSERT INTO pool_rows VALUES (" + std::to_string(t) + ", " + std::to_string(item) + ")";
          try {
            ASSessionLease lease = pool.lease();
            const int at = phase;
            retry.run(*lease, [&](ASSession& s) { s.Execute(insert); });
            mine.committed.insert(item);
            if (nodeOf(*lease) == 3)
              ++onNode3[at];
          } catch (const ASError& e) {
            // A COMMIT cut off by the node's end: the row may be there or not.
            if (e.isOutcomeUnknown())
              mine.unknown.insert(item);
            else
              mine.errors.push_back(e.what());
          }
        }
      });
    }

    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
    pause();
    const bool stopped = clusterCommand("stop-node", 3);
    phase = 1;
    pause();
    const bool started = clusterCommand("start-node", 3);
    phase = 2;
    pause();
    stop = true;
    for (auto& worker : workers)
      worker.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(started);

    EXPECT_GT(onNode3[0], 0) << "the pool spread its sessions over every node";
    EXPECT_EQ(onNode3[1], 0);
    std::cout << onNode3[0] << " commits on node 3 before it stopped, " << onNode3[2] << " after it came back\n";
    EXPECT_EQ(pool.inUse(), 0u) << "every lease came back";
    EXPECT_LE(pool.size(), 3u);
  }

  {
    ASSession check = ASDatabase(settings).session();
    for (int t = 0; t < threads; ++t) {
      const Done& mine = done[static_cast<std::size_t>(t)];
      EXPECT_EQ(mine.errors, std::vector<std::string>()) << "thread " << t;
      EXPECT_FALSE(mine.committed.empty()) << "thread " << t;
      std::cout << "thread " << t << ": " << mine.committed.size() << " committed, " << mine.unknown.size()
                << " unknown, " << mine.reruns << " runs again\n";
      std::set<int> rows;
      ASCursor cursor = check.toPlain().cursor("SELECT item FROM pool_rows WHERE thread = " + std::to_string(t), {});
      cursor.execute();
      while (cursor.Fetch())
        rows.insert(static_cast<int>(Buffer_t<int, int>(cursor[0]).value()));
      for (int item : mine.committed)
        EXPECT_EQ(rows.count(item), 1u) << "thread " << t << " item " << item << " was committed";
      for (int item : rows)
        EXPECT_TRUE(mine.committed.count(item) || mine.unknown.count(item)) << "thread " << t << " item " << item;
    }
    check.Execute("DROP TABLE IF EXISTS pool_rows");
  }

  // The pool closed every session it opened: each node has only the asking session left.
  for (int node = 1; node <= cluster().nodes(); ++node) {
    int open = 0;
    for (int tries = 0; tries < 20 && (open = openSessions(node)) != 1; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(open, 1) << "node " << node;
  }
  EXPECT_TRUE(clusterCommand("heal"));
}

} // namespace
