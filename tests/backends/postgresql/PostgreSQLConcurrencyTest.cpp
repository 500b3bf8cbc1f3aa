// PostgreSQL used from several threads: sessions opened at once, each then
// working on its own connection; pool borrowers on several threads; two
// transactions that really deadlock (40P01), each run through the retry
// helper; and one session used by two threads, where the second thread's call
// is refused at once while the first one's goes on.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"
#include "tests/support/Watchdog.h"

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
using dorvan_test::errorOf;
using dorvan_test::number;

namespace {

Config::Params settings() {
  Config::Params params = dorvan_test::server().config("libsarvik.so");
  params["AutoCommit"] = "on";
  return params;
}

const OrbColumnMeta counterRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY}, {nullptr, nullptr, 0, 0, 0}};

// Runs `work(t)` on `threads` threads started together; the errors they threw.
template <class F> std::vector<std::string> onThreads(int threads, F work) {
  // waiting counts threads that have not yet reached the start line. Each thread decrements it,
  // then spins until it reaches zero, so the work on all threads begins as close together as
  // possible. For example, with 4 threads the fourth decrement brings it to 0 and releases
  // everyone at once.
  std::atomic<int> waiting{threads};
  std::mutex m;
  // Filled from several threads, so every push_back happens under m.
  std::vector<std::string> errors;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      --waiting;
      while (waiting.load() > 0) {
      }
      // Each thread catches its own exceptions and records them. An exception escaping a
      // std::thread's function would call std::terminate and end the whole test run.
      try {
        work(t);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(m);
        errors.push_back("thread " + std::to_string(t) + ": " + e.what());
      }
    });
  // Every worker is joined before returning, because the lambdas hold references to this
  // function's locals (waiting, m, errors).
  for (auto& worker : workers)
    worker.join();
  return errors;
}

TEST(PostgreSQLConcurrency, SessionsOpenedFromSeveralThreadsAtOnceWork) {
  ASDatabase db(Config(settings(), {{"concurrency_rows", counterRecords}}));
  ASSession setup = db.session();
  setup.Execute("DROP TABLE IF EXISTS concurrency_rows");
  setup.Execute("CREATE TABLE concurrency_rows (id INT PRIMARY KEY)");
  setup.Execute("INSERT INTO concurrency_rows SELECT generate_series(1, 8)");

  // 4 threads times 5 rounds gives 20 sessions, each opened while the other threads are opening
  // theirs.
  const int threads = 4;
  const int rounds = 5;
  std::mutex m;
  std::vector<std::string> wrong;
  std::set<std::string> connections;
  const std::vector<std::string> errors = onThreads(threads, [&](int t) {
    for (int round = 0; round < rounds; ++round) {
      // A fresh session every round, so the opening itself is what runs concurrently, not just the
      // queries.
      ASSession session = db.session();
      ASDomain rows = session.domain("concurrency_rows");
      // Thread t reads the ids from t+1 up to 8. Thread 0 expects 8 rows and thread 3 expects 5,
      // which is the 8 - t checked below.
      Buffer_t<int, int> from(t + 1);
      ASCursor query = session.cursor();
      query.Project() << rows["id"];
      query.Set(rows["id"] >= from);
      int fetched = 0;
      while (query.Fetch())
        ++fetched;
      // The same count through a parameterized SQL text, so the cursor path and the queryValue
      // path must agree on one connection.
      const long long counted =
          session.queryValue<long long>("SELECT COUNT(*) FROM concurrency_rows WHERE id >= ?", t + 1);
      std::lock_guard<std::mutex> lock(m);
      if (fetched != 8 - t || counted != 8 - t)
        wrong.push_back("thread " + std::to_string(t) + ": " + std::to_string(fetched) + " and " +
                        std::to_string(counted) + " rows");
      // The session's id goes into a set, and the set's size is checked below against the 20
      // sessions opened.
      connections.insert(session.id());
    }
  });
  EXPECT_EQ(errors, std::vector<std::string>());
  EXPECT_EQ(wrong, std::vector<std::string>());
  EXPECT_EQ(connections.size(), static_cast<std::size_t>(threads * rounds)) << "every session its own connection";
  setup.Execute("DROP TABLE concurrency_rows");
}

// More borrowers than sessions: each lease is one thread's alone, and every
// row a borrower inserted is stored once.
TEST(PostgreSQLConcurrency, PoolBorrowersOnSeveralThreadsShareTheSessions) {
  ASSession setup = ASDatabase(settings()).session();
  setup.Execute("DROP TABLE IF EXISTS concurrency_pool");
  setup.Execute("CREATE TABLE concurrency_pool (id INT PRIMARY KEY, pid INT NOT NULL)");
  // Two pooled sessions for four threads, so leases are always contended.
  ASSessionPool pool(ASDatabase(settings()), 2);
  const int threads = 4;
  const int leases = 10;
  std::mutex m;
  // A multiset of connection ids currently leased. If an id is already present when leased, two
  // threads hold the same connection at once.
  std::multiset<std::string> held;
  std::vector<std::string> wrong;
  const std::vector<std::string> errors = onThreads(threads, [&](int t) {
    for (int i = 0; i < leases; ++i) {
      ASSessionLease lease = pool.lease();
      const std::string id = lease->id();
      {
        std::lock_guard<std::mutex> lock(m);
        if (held.count(id) != 0)
          wrong.push_back("connection " + id + " leased twice at once");
        held.insert(id);
      }
      // Odd leases switch auto-commit off and commit explicitly, while even ones rely on
      // auto-commit. This hands connections back to the pool in both states.
      if (i % 2 == 1)
        lease->setAutoCommit(false); // undone when it goes back
      // The key t*100+i is unique per thread and lease; thread 2's lease 7 inserts 207. pid
      // records which server process did the write.
      lease->execute("INSERT INTO concurrency_pool VALUES (?, pg_backend_pid())", t * 100 + i);
      if (i % 2 == 1)
        lease->Commit();
      std::lock_guard<std::mutex> lock(m);
      // erase(find(id)) removes a single entry. erase(id) would remove every equal id and hide a
      // double lease.
      held.erase(held.find(id));
    }
  });
  EXPECT_EQ(errors, std::vector<std::string>());
  EXPECT_EQ(wrong, std::vector<std::string>());
  // Every lease inserted exactly one row: 4 threads times 10 leases gives 40.
  EXPECT_EQ(number(setup, "SELECT COUNT(*) FROM concurrency_pool"), threads * leases);
  // At most two distinct server processes wrote rows, matching the pool's two sessions.
  EXPECT_LE(number(setup, "SELECT COUNT(DISTINCT pid) FROM concurrency_pool"), 2);
  EXPECT_LE(pool.size(), 2u);
  setup.Execute("DROP TABLE concurrency_pool");
}

TEST(PostgreSQLConcurrency, TheVictimOfARealDeadlockIsRunAgainAndEachTransactionCommitsOnce) {
  ASDatabase db(settings());
  ASSession setup = db.session();
  setup.Execute("DROP TABLE IF EXISTS concurrency_deadlock");
  setup.Execute("CREATE TABLE concurrency_deadlock (id INT PRIMARY KEY, n INT NOT NULL)");
  setup.Execute("INSERT INTO concurrency_deadlock VALUES (1, 0), (2, 0)");

  // Both first runs hold their first row before either asks for its second,
  // so the two form a cycle and the server rolls one of them back.
  std::mutex m;
  // Signalled whenever holding grows. holding counts threads whose first run has updated its first
  // row, and is guarded by m.
  std::condition_variable bothHoldARow;
  int holding = 0;
  // Bodies run across both threads. Three are expected: two first runs plus one rerun of the
  // deadlock victim.
  std::atomic<int> runs{0};
  std::vector<std::string> failures;
  const std::vector<std::string> errors = onThreads(2, [&](int t) {
    ASSession session = db.session();
    ASRetry retry;
    // Up to 4 attempts. onRetry logs each failure that caused a retry, as "deadlock <SQLSTATE>" or
    // the message.
    retry.attempts(4).onRetry([&](const ASError& e, unsigned) {
      std::lock_guard<std::mutex> lock(m);
      failures.push_back(e.isDeadlock() ? "deadlock " + e.sqlState() : e.what());
    });
    // Per thread, so only a thread's first run waits for the other. A rerun goes straight to its
    // second row instead of waiting for a partner that will not come.
    bool first = true;
    retry.run(session, [&](ASSession& on) {
      ++runs;
      // Thread 0 locks row 1 then row 2, and thread 1 locks row 2 then row 1. Taking them in
      // opposite orders is what closes the cycle.
      const std::string firstRow = std::to_string(t + 1), secondRow = std::to_string(2 - t);
      on.Execute("UPDATE concurrency_deadlock SET n = n + 1 WHERE id = " + firstRow);
      if (first) {
        first = false;
        std::unique_lock<std::mutex> lock(m);
        ++holding;
        bothHoldARow.notify_all();
        // The predicate covers a notify sent before this thread waits. The 30-second bound turns a
        // stuck partner into a thrown error instead of a hang.
        if (!bothHoldARow.wait_for(lock, std::chrono::seconds(30), [&] { return holding == 2; }))
          throw std::runtime_error("the other transaction never took its first row");
      }
      on.Execute("UPDATE concurrency_deadlock SET n = n + 1 WHERE id = " + secondRow);
    });
  });
  EXPECT_EQ(errors, std::vector<std::string>());
  // Exactly one retry, caused by a deadlock with SQLSTATE 40P01.
  EXPECT_EQ(failures, std::vector<std::string>{"deadlock 40P01"});
  EXPECT_EQ(runs.load(), 3);
  // Two committed transactions each add 1 to both rows, giving 2 × 2 = 4. A minimum of 2 shows
  // neither row missed an update.
  EXPECT_EQ(number(setup, "SELECT SUM(n) FROM concurrency_deadlock"), 4) << "each transaction added to both rows once";
  EXPECT_EQ(number(setup, "SELECT MIN(n) FROM concurrency_deadlock"), 2);
  setup.Execute("DROP TABLE concurrency_deadlock");
}

TEST(PostgreSQLConcurrency, ASecondThreadOnASessionFailsAtOnceWhileTheFirstIsInACall) {
  // The exact text every refused call from the second thread must produce.
  const std::string inUse = "[RDBMS]: the connection is in use by another thread; a session and what is made from it "
                            "(cursors, statements, caches) are used by one thread at a time.";
  ASDatabase db(settings());
  ASSession plain = db.session();
  ASSession shared = db.session();
  // The server process id of the shared session, matched against pg_stat_activity.pid below.
  const std::string id = shared.id();
  // Held by the plain client, so the shared session's call waits on the server.
  number(plain, "SELECT COUNT(*) FROM (SELECT pg_advisory_lock(24001)) AS held");
  dorvan_test::finishesOrAborts([&] {
    std::string firstError = "not run";
    std::thread first([&] {
      // Blocks inside the server on the advisory lock the plain session holds, keeping shared busy
      // in a call on this thread.
      firstError = errorOf([&] { number(shared, "SELECT COUNT(*) FROM (SELECT pg_advisory_lock(24001)) AS held"); });
    });
    bool waiting = false;
    // Polls up to 1000 times at 10 ms, about 10 seconds, until the server shows shared's process
    // waiting on a lock. Only then is the first call known to be in progress.
    for (int i = 0; i < 1000 && !waiting; ++i) {
      waiting = number(plain, "SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + id +
                                  " AND wait_event_type = 'Lock' AND query LIKE '%pg_advisory_lock%'") == 1;
      if (!waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << "the first thread never reached the server";
    // Each of these calls, made while the other thread is inside a call, is refused at once with
    // inUse instead of queueing behind it.
    EXPECT_EQ(errorOf([&] { shared.Execute("SELECT 3"); }), inUse);
    EXPECT_EQ(errorOf([&] { shared.Commit(); }), inUse);
    EXPECT_EQ(errorOf([&] { shared.queryValue<int>("SELECT 3"); }), inUse);
    // Releasing the lock lets the first thread's call return, so the join that follows completes.
    number(plain, "SELECT pg_advisory_unlock(24001)::int");
    first.join();
    // errorOf yields "no error" when nothing was thrown: the first call was undisturbed by the
    // refused ones.
    EXPECT_EQ(firstError, "no error");
    EXPECT_EQ(number(shared, "SELECT 4"), 4) << "the session works on";
  });
  // The shared session acquired the session-level advisory lock in the first thread's call and
  // still holds it, so it is released here.
  number(shared, "SELECT pg_advisory_unlock(24001)::int");
}

} // namespace
