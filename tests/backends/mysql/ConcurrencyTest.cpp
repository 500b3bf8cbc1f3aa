// Several threads opening sessions on one database at the same moment, each
// then working with its own session: the database serialises its backend
// calls, nothing else is shared. Two transactions that deadlock, each run
// through the retry helper on a thread of its own.

#include "rdbms/rdbms.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace rdbms;

namespace {

// One integer key column, closed by an entry of null names and zeros; the first test hands it to
// Config under the table's name and reads it back through columnRecords under that same name.
const OrbColumnMeta counterRecords[] = {{"ID", "Id", 0, DB_INTEGER, ATTR_KEY}, {nullptr, nullptr, 0, 0, 0}};

TEST(MySQLConcurrency, SessionsOpenedFromSeveralThreadsAtOnceWork) {
  ASDatabase db(Config(dorvan_test::server().config("libkelmor.so"), {{"concurrency_rows", counterRecords}}));
  {
    // In a scope of its own, so this session is gone before the workers start; with autocommit
    // each statement stands without a commit.
    ASSession setup = db.session();
    setup.setAutoCommit(true);
    setup.Execute("DROP TABLE IF EXISTS concurrency_rows");
    setup.Execute("CREATE TABLE concurrency_rows (ID INT PRIMARY KEY) ENGINE=InnoDB");
    // IDs 1 to 8: thread t asks for ID >= t + 1, so it expects 8 - t rows, e.g. 8 for thread 0 and
    // 5 for thread 3.
    setup.Execute("INSERT INTO concurrency_rows VALUES (1), (2), (3), (4), (5), (6), (7), (8)");
  }

  const int threads = 4;
  const int rounds = 5;
  // Threads not yet at the start line; each lowers it once and then spins until it reaches zero.
  std::atomic<int> waiting{threads};
  // Guards errors and connections, which every worker writes.
  std::mutex resultsMutex;
  std::vector<std::string> errors;
  std::set<std::string> connections;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is copied because the loop variable moves on; the rest is captured by reference, which
    // holds because every worker is joined before the test returns.
    workers.emplace_back([&, t] {
      // Start together, so that the sessions are really opened at once.
      --waiting;
      while (waiting.load() > 0) {
      }
      try {
        for (int round = 0; round < rounds; ++round) {
          // A new session each round: 4 threads times 5 rounds open 20 sessions, the number the
          // final check expects.
          ASSession session = db.session();
          ASDomainMeta meta("concurrency_rows");
          // The table value is built from the configured records, not discovered from the server.
          meta.setOrbMeta(db.imp().columnRecords("concurrency_rows"), db.imp());
          ASDomain rows(*new ASDomainImp(meta, db));
          // The same bound value serves the cursor's condition and the ? of the plain statement.
          Buffer_t<int, int> from(t + 1);
          ASCursor query = session.cursor();
          query.Project() << rows["ID"];
          query.Set(rows["ID"] >= from);
          int fetched = 0;
          while (query.Fetch())
            ++fetched;

          // A second, plain-SQL path counts the same rows, so both ways of querying are checked
          // against 8 - t.
          PlainSQLSession plain = db.plainSQLSession();
          ASCursor text = plain.cursor("SELECT COUNT(*) FROM concurrency_rows WHERE ID >= ?", {from});
          text.execute();
          text.Fetch();
          const long long counted = Buffer_t<long long, long long>(text[0]).value();

          std::lock_guard<std::mutex> lock(resultsMutex);
          if (fetched != 8 - t || counted != 8 - t)
            errors.push_back("thread " + std::to_string(t) + ": " + std::to_string(fetched) + " and " +
                             std::to_string(counted) + " rows");
          // id() is what KILL takes in the conformance backend, so the set holds connection ids;
          // 20 distinct ones means no two sessions shared a connection.
          connections.insert(session.id());
        }
      } catch (const std::exception& e) {
        // A thread that throws records its message, skips its remaining rounds and still ends
        // normally, so the joins below return.
        std::lock_guard<std::mutex> lock(resultsMutex);
        errors.push_back("thread " + std::to_string(t) + ": " + e.what());
      }
    });
  }
  for (auto& worker : workers)
    worker.join();
  // Compared with an empty vector so that a failure prints every collected message.
  EXPECT_EQ(errors, std::vector<std::string>());
  EXPECT_EQ(connections.size(), static_cast<std::size_t>(threads * rounds)) << "every session its own connection";
  db.session().Execute("DROP TABLE concurrency_rows");
}

TEST(MySQLConcurrency, TheVictimOfARealDeadlockIsRunAgainAndEachTransactionCommitsOnce) {
  ASDatabase db(Config(dorvan_test::server().config("libkelmor.so"), {}));
  ASSession setup = db.session();
  setup.setAutoCommit(true);
  setup.Execute("DROP TABLE IF EXISTS concurrency_deadlock");
  setup.Execute("CREATE TABLE concurrency_deadlock (ID INT PRIMARY KEY, N INT NOT NULL) ENGINE=InnoDB");
  setup.Execute("INSERT INTO concurrency_deadlock VALUES (1, 0), (2, 0)");

  // Both first runs hold their first row before either asks for its second,
  // so the two form a cycle and the server rolls one of them back.
  std::mutex m;
  // Notified as each first run increments holding under m.
  std::condition_variable bothHoldARow;
  int holding = 0;
  // Counts every run of the body: two first runs and one rerun of the victim give 3.
  std::atomic<int> runs{0};
  std::vector<std::string> failures, errors;
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&, t] {
      try {
        ASSession session = db.session();
        session.setAutoCommit(true);
        ASRetry retry;
        // onRetry records the error behind each rerun; the test expects exactly one, a deadlock,
        // well within the 4 attempts.
        retry.attempts(4).onRetry([&](const ASError& e, unsigned) {
          std::lock_guard<std::mutex> lock(m);
          failures.push_back(e.isDeadlock() ? "deadlock" : e.what());
        });
        // Per thread, so only the first run waits: a rerun would raise holding to 3, the predicate
        // holding == 2 would stay false and wait_for would give up after 30 seconds.
        bool first = true;
        retry.run(session, [&](ASSession& on) {
          ++runs;
          // Thread 0 updates row 1 then row 2, thread 1 row 2 then row 1: the opposite orders make
          // the cycle.
          const std::string firstRow = std::to_string(t + 1), secondRow = std::to_string(2 - t);
          on.Execute("UPDATE concurrency_deadlock SET N = N + 1 WHERE ID = " + firstRow);
          if (first) {
            first = false;
            std::unique_lock<std::mutex> lock(m);
            ++holding;
            bothHoldARow.notify_all();
            // False only when 30 seconds pass without the other thread arriving; the throw turns a
            // hang into a recorded error.
            if (!bothHoldARow.wait_for(lock, std::chrono::seconds(30), [&] { return holding == 2; }))
              throw std::runtime_error("the other transaction never took its first row");
          }
          on.Execute("UPDATE concurrency_deadlock SET N = N + 1 WHERE ID = " + secondRow);
        });
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(m);
        errors.push_back("thread " + std::to_string(t) + ": " + e.what());
      }
    });
  }
  for (auto& worker : workers)
    worker.join();

  EXPECT_EQ(errors, std::vector<std::string>());
  EXPECT_EQ(failures, std::vector<std::string>{"deadlock"});
  EXPECT_EQ(runs.load(), 3);
  // SUM of an INT column comes back as DECIMAL; the CAST lets it be read into a long long buffer.
  ASCursor sum = setup.toPlain().cursor("SELECT CAST(SUM(N) AS SIGNED), MIN(N) FROM concurrency_deadlock", {});
  ASSERT_TRUE(sum.Fetch());
  const long long total = Buffer_t<long long, long long>(sum[0]).value();
  const int least = Buffer_t<int, int>(sum[1]).value();
  // Two transactions each add 1 to both rows: 2 + 2 = 4, and a MIN of 2 shows neither row missed
  // an update.
  EXPECT_EQ(total, 4) << "each transaction added to both rows once";
  EXPECT_EQ(least, 2);
  setup.Execute("DROP TABLE concurrency_deadlock");
}

} // namespace

namespace {

// Threads asking for the same new table at once, each through its own
// session: the table is discovered once and every table value shares that
// description.
TEST(MySQLConcurrency, ATableAskedForFromSeveralThreadsIsDescribedOnce) {
  ASDatabase db(Config(dorvan_test::server().config("libkelmor.so"), {}));
  {
    ASSession setup = db.session();
    setup.setAutoCommit(true);
    setup.Execute("DROP TABLE IF EXISTS concurrency_discovered");
    setup.Execute("CREATE TABLE concurrency_discovered (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10))");
  }

  const int threads = 4;
  // Sessions are opened before the threads start, so only the table lookups run at once.
  std::vector<ASSession> sessions;
  for (int t = 0; t < threads; ++t)
    sessions.push_back(db.session());
  std::atomic<int> waiting{threads};
  std::mutex resultsMutex;
  std::vector<std::string> errors;
  // Addresses of the description objects; a single element means every table value shares one.
  std::set<const ASDomainMetaImp*> descriptions;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      --waiting;
      while (waiting.load() > 0) {
      }
      try {
        for (int round = 0; round < 5; ++round) {
          // The table is in no configured records, so its description comes from the server.
          const ASDomain row = sessions[static_cast<std::size_t>(t)].domain("concurrency_discovered");
          std::lock_guard<std::mutex> lock(resultsMutex);
          descriptions.insert(&row.getMeta().imp());
        }
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(resultsMutex);
        errors.push_back(e.what());
      }
    });
  }
  for (auto& worker : workers)
    worker.join();
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(descriptions.size(), 1u);
  // id and name as attributes, id alone as key.
  EXPECT_EQ((*descriptions.begin())->attributes.size(), 2u);
  EXPECT_EQ((*descriptions.begin())->keys.size(), 1u);
  sessions.front().Execute("DROP TABLE concurrency_discovered");
}

} // namespace
