// The session pool against the test backend: reuse, the size bound and the
// bounded wait, what a session given back has undone, and the replacement of
// a session that fails its check.

#include "rdbms/rdbms.h"
#include "tests/support/Watchdog.h"
#include "tests/support/backend/TestBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using dorvan_test::TestDatabaseImp;
using dorvan_test::TestSessionImp;
using rdbms::ASDatabase;
using rdbms::ASError;
using rdbms::ASSessionLease;
using rdbms::ASSessionPool;
using rdbms::Config;
using Calls = std::vector<std::string>;
using std::chrono::milliseconds;

namespace {

// Each call builds a fresh TestDatabaseImp with the given parameters, so every test and every case
// has its own database.
ASDatabase testDatabase(Config::Params params = {}) {
  return ASDatabase(*new TestDatabaseImp(Config(params, {}), nullptr));
}

// Reaches the test implementation behind a lease, so tests can compare sessions by address and
// read or seed its recorded calls and failure switches.
TestSessionImp& imp(const ASSessionLease& lease) { return lease->imp<TestSessionImp>(); }

TEST(ASSessionPool, OpensSessionsAsNeededAndReusesTheOnesGivenBack) {
  ASSessionPool pool(testDatabase(), 2);
  EXPECT_EQ(pool.size(), 0u);
  TestSessionImp* first = nullptr;
  {
    ASSessionLease a = pool.lease();
    first = &imp(a);
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.inUse(), 1u);
    ASSessionLease b = pool.lease();
    EXPECT_NE(&imp(b), first);
    EXPECT_EQ(pool.size(), 2u);
  }
  EXPECT_EQ(pool.inUse(), 0u);
  EXPECT_EQ(pool.size(), 2u);
  ASSessionLease again = pool.lease();
  EXPECT_EQ(pool.size(), 2u) << "no new session while one is idle";
  // Moving leaves the source empty; release gives the session back and empties the lease, after
  // which session() throws ASError.
  ASSessionLease moved = std::move(again);
  EXPECT_FALSE(again);
  EXPECT_TRUE(moved);
  moved.release();
  EXPECT_FALSE(moved);
  EXPECT_EQ(pool.inUse(), 0u);
  EXPECT_THROW(moved.session(), ASError);
}

TEST(ASSessionPool, WaitsABoundedTimeWhenEverySessionIsInUse) {
  // A pool of one session with a 50 ms wait; the error text names both the size and the wait.
  ASSessionPool pool(testDatabase(), 1, milliseconds(50));
  ASSessionLease held = pool.lease();
  const auto start = std::chrono::steady_clock::now();
  try {
    pool.lease();
    ADD_FAILURE() << "a second session was handed out";
  } catch (const ASError& e) {
    EXPECT_STREQ(e.what(), "[ASSessionPool]: All 1 sessions are in use; none was given back within 50 ms.");
  }
  // The refusal comes only after the whole wait has passed, not at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(50));

  // A session given back while another thread waits goes to that thread at
  // once, not when the waiter's own time is up.
  TestSessionImp* session = &imp(held);
  dorvan_test::finishesOrAborts([&] {
    auto waiter = std::async(std::launch::async, [&] {
      ASSessionLease lease = pool.lease(std::chrono::hours(1));
      return &imp(lease);
    });
    std::this_thread::sleep_for(milliseconds(100)); // the waiter is waiting by now
    held.release();
    // The waiter receives the very session held gave back, so no new one was opened and size stays
    // 1.
    EXPECT_EQ(waiter.get(), session);
  });
  EXPECT_EQ(pool.size(), 1u);
}

TEST(ASSessionPool, UndoesWhatTheBorrowerLeftBeforeReuse) {
  const struct {
    const char* what;
    const char* autoCommitSetting;
    bool borrowerAutoCommit;
    Calls onReturn;
  } cases[] = {
      {"an open transaction is rolled back", "off", false, {"rollback"}},
      {"and the database's mode restored", "on", false, {"rollback", "autoCommit on"}},
      {"a session left in auto-commit mode", "off", true, {"autoCommit off"}},
      {"nothing to undo", "on", true, {}},
  };
  // For each case the borrower sets auto-commit and read-only, its calls are cleared, and the
  // lease ends; the calls made on return must equal onReturn. Example: database "on", borrower off
  // leaves a transaction open, so the pool rolls back and then records "autoCommit on" to restore
  // the database's mode.
  for (const auto& c : cases) {
    ASSessionPool pool(testDatabase({{"AutoCommit", c.autoCommitSetting}}), 1);
    TestSessionImp* session = nullptr;
    {
      ASSessionLease lease = pool.lease();
      session = &imp(lease);
      lease->setAutoCommit(c.borrowerAutoCommit);
      lease->ReadOnly();
      session->calls.clear();
    }
    EXPECT_EQ(session->calls, c.onReturn) << c.what;
    ASSessionLease lease = pool.lease();
    EXPECT_EQ(&imp(lease), session) << c.what;
    // The read-only mode the borrower set is cleared too, though it appears in no recorded call.
    EXPECT_FALSE(lease->IsReadOnly()) << c.what;
  }
}

TEST(ASSessionPool, ClosesASessionThatCannotBeResetOrIsDiscarded) {
  ASSessionPool pool(testDatabase({{"AutoCommit", "on"}}), 2);
  {
    ASSessionLease lease = pool.lease();
    lease->setAutoCommit(false);
    imp(lease).failAutoCommit = true; // stands for a connection lost under the borrower
    ASSessionLease other = pool.lease();
    // discard closes that session at once, so size drops from 2 to 1 while the first lease is
    // still out.
    other.discard();
    EXPECT_EQ(pool.size(), 1u);
  }
  // Giving back the first lease fails to restore auto-commit, so the pool closes that session as
  // well and holds none; the next lease opens a fresh one.
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_EQ(pool.inUse(), 0u);
  ASSessionLease fresh = pool.lease();
  EXPECT_EQ(pool.size(), 1u);
}

TEST(ASSessionPool, ChecksASessionBeforeReuseAndReplacesItsConnection) {
  ASSessionPool pool(testDatabase({{"AutoCommit", "on"}}), 1);
  TestSessionImp* session = nullptr;
  {
    ASSessionLease lease = pool.lease();
    session = &imp(lease);
    // Marks the session as failing its check, so the next lease must replace its connection rather
    // than hand it out as it is.
    session->valid = false;
    session->calls.clear();
  }
  {
    ASSessionLease lease = pool.lease();
    EXPECT_EQ(&imp(lease), session);
    // The new connection gets the requested mode again.
    EXPECT_EQ(session->calls, (Calls{"reinit", "autoCommit on"}));
    // From now on replacing the connection fails, so the next lease cannot repair this session.
    session->failReinit = true;
  }
  // A session that cannot be replaced is closed, and its failure reported.
  try {
    pool.lease();
    ADD_FAILURE() << "a broken session was handed out";
  } catch (const ASError& e) {
    EXPECT_STREQ(e.what(), "[TestSession]: cannot reconnect");
  }
  // The session that could not be repaired is closed, not kept, so the pool is empty again.
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_EQ(pool.inUse(), 0u);

  // With a check interval, a session given back just now is handed out unchecked.
  ASSessionPool::Options options;
  options.maxSize = 1;
  // A session given back less than 60000 ms ago skips the check, so no reinit is recorded although
  // it is marked invalid.
  options.checkAfter = milliseconds(60000);
  ASSessionPool trusting(testDatabase({{"AutoCommit", "on"}}), options);
  {
    ASSessionLease lease = trusting.lease();
    imp(lease).valid = false;
    imp(lease).calls.clear();
  }
  ASSessionLease lease = trusting.lease();
  EXPECT_EQ(imp(lease).calls, Calls{});
}

TEST(ASSessionPool, ALeaseOutlivesItsPoolHandle) {
  ASSessionLease lease;
  {
    ASSessionPool pool(testDatabase(), 1);
    lease = pool.lease();
  }
  // The leased session is still valid after the pool's handle has been destroyed.
  EXPECT_TRUE(lease->isValid());
  lease.release();
}

TEST(ASSessionPool, RefusesSettingsThatCannotWork) {
  ASSessionPool::Options none;
  none.maxSize = 0;
  // A pool that may hold no session, or a negative wait, is refused at construction.
  EXPECT_THROW(ASSessionPool(testDatabase(), none), ASError);
  ASSessionPool::Options negative;
  negative.waitTimeout = milliseconds(-1);
  EXPECT_THROW(ASSessionPool(testDatabase(), negative), ASError);
}

} // namespace
