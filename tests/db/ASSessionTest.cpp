/*
 * Tests ASSession, the handle over a backend session, against the in-memory test backend, whose
 * TestSessionImp records each call it receives as text. The tests cover the single auto-commit
 * request made when a session opens, the forwarding of transaction and statement calls, and the
 * stack of read-only modes. They also cover the SessionStateObserver protocol: registration,
 * notification order on reinit, detaching when either side goes first, and being told when a
 * transaction ends and whether its work was kept. The last tests check lifetimes: a session keeps
 * its database alive, and a session whose setup fails is released.
 */
#include "rdbms/rdbms.h"
#include "tests/support/backend/TestBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using dorvan_test::TestDatabaseImp;
using dorvan_test::TestSessionImp;
using rdbms::ASDatabase;
using rdbms::ASSession;
using rdbms::Config;
using Calls = std::vector<std::string>;

namespace {

ASDatabase testDatabase(Config::Params params = {}) {
  return ASDatabase(*new TestDatabaseImp(Config(params, {}), nullptr));
}

// Only "on", trimmed and in any case, turns auto-commit on; no setting or "yes" gives off, and
// each session records exactly one request.
TEST(ASSession, NewSessionsGetExactlyOneAutoCommitRequest) {
  struct Case {
    Config::Params params;
    Calls expected;
  } cases[] = {{{}, {"autoCommit off"}},
               {{{"AutoCommit", " On "}}, {"autoCommit on"}},
               {{{"AutoCommit", "yes"}}, {"autoCommit off"}}};
  for (const auto& c : cases) {
    ASSession s = testDatabase(c.params).session();
    EXPECT_EQ(s.imp<TestSessionImp>().calls, c.expected);
  }
}

TEST(ASSession, ForwardsTransactionsAndStatements) {
  ASSession s = testDatabase().session();
  auto& imp = s.imp<TestSessionImp>();
  // Drops the request made at creation so only the calls below are compared.
  imp.calls.clear();
  // Records no call: the expected list below has nothing for the read-only mode.
  s.PushReadOnly();
  s.setAutoCommit(false);
  s.Commit();
  s.Rollback();
  s.setLockTimeout(7);
  EXPECT_EQ(s.Execute("DELETE FROM t"), 0);
  EXPECT_EQ(imp.calls, (Calls{"autoCommit off", "commit", "rollback", "setLockTimeout 7", "execute DELETE FROM t"}));
  EXPECT_TRUE(s.IsReadOnly()) << "transactions leave the read-only mode alone";
  EXPECT_EQ(s.id(), "42");
  EXPECT_TRUE(s.isValid());
}

TEST(ASSession, ReadOnlyModeFollowsItsStack) {
  using Op = void (ASSession::*)();
  struct Case {
    const char* name;
    std::vector<Op> ops;
    bool expected;
  } cases[] = {
      {"pop on a fresh session", {&ASSession::PopReadOnly}, false},
      {"read-only, push for update, pop",
       {&ASSession::ReadOnly, &ASSession::PushForUpdate, &ASSession::PopForUpdate},
       true},
      {"two pushes and two pops",
       {&ASSession::PushReadOnly, &ASSession::PushReadOnly, &ASSession::PopForUpdate, &ASSession::PopReadOnly},
       false},
      {"read-only drops saved modes",
       {&ASSession::PushReadOnly, &ASSession::PushForUpdate, &ASSession::ReadOnly, &ASSession::PopReadOnly},
       true},
      {"clear drops saved modes",
       {&ASSession::PushReadOnly, &ASSession::ClearReadOnly, &ASSession::PopReadOnly},
       false},
      {"push read-only then pop restores writable", {&ASSession::PushReadOnly, &ASSession::PopReadOnly}, false},
      {"push for update over read-only", {&ASSession::ReadOnly, &ASSession::PushForUpdate}, false},
  };
  // Each case runs its operations on a fresh session through member pointers. Example: ReadOnly,
  // PushForUpdate, PopForUpdate goes read-only, then writable, then back to read-only, giving
  // true; a pop with nothing saved leaves the mode as it is.
  for (const auto& c : cases) {
    ASSession s = testDatabase().session();
    for (Op op : c.ops)
      (s.*op)();
    EXPECT_EQ(s.IsReadOnly(), c.expected) << c.name;
  }
}

// Counts reinits and, when given a log, appends its own address so notification order can be
// checked.
struct CountingObserver : rdbms::SessionStateObserver {
  explicit CountingObserver(ASSession& s, std::vector<const void*>* order = nullptr)
      : rdbms::SessionStateObserver(s), order(order) {}
  void doOnSessionReinit() override {
    ++reinits;
    if (order)
      order->push_back(this);
  }
  int reinits = 0;
  std::vector<const void*>* order;
};

TEST(SessionStateObserver, IsToldOfEachReinitInAddressOrder) {
  ASSession s = testDatabase().session();
  std::vector<const void*> order;
  std::vector<std::unique_ptr<CountingObserver>> observers;
  for (int i = 0; i < 4; ++i)
    observers.push_back(std::make_unique<CountingObserver>(s, &order));
  // Registering observer 0 again must not add an entry, or order would hold five addresses.
  s.registerObserver(observers[0].get()); // a second registration changes nothing
  s.reinit();
  ASSERT_EQ(order.size(), 4u);
  // Observers are told in ascending address order, not in the order they were made.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), std::less<const void*>()));
  for (auto& o : observers)
    EXPECT_EQ(o->reinits, 1);
}

TEST(SessionStateObserver, UnregistersWhenDestroyedFirst) {
  ASSession s = testDatabase().session();
  auto gone = std::make_unique<CountingObserver>(s);
  CountingObserver stays(s);
  // Destroying an observer before its session removes it from the session's list.
  gone.reset();
  s.reinit(); // would touch freed memory if `gone` were still registered
  EXPECT_EQ(stays.reinits, 1);
}

TEST(SessionStateObserver, OutlivingItsSessionIsDetached) {
  auto s = std::make_unique<ASSession>(testDatabase().session());
  CountingObserver observer(*s);
  EXPECT_TRUE(observer.isAttached());
  // Destroying the only handle ends the session, which detaches the observer.
  s.reset();
  EXPECT_FALSE(observer.isAttached());
  // Its destructor must not reach the destroyed session.
}

// The handle an observer was made with may go before the observer while other
// handles keep the session alive, as when it was a copy passed by value.
TEST(SessionStateObserver, OutlivingTheHandleItWasMadeWithIsSafe) {
  ASSession kept = testDatabase().session();
  auto handle = std::make_unique<ASSession>(kept);
  // Made from a second handle to the session that kept also holds.
  auto observer = std::make_unique<CountingObserver>(*handle);
  handle.reset();
  kept.reinit();
  EXPECT_EQ(observer->reinits, 1);
  EXPECT_TRUE(observer->isAttached());
  observer.reset(); // must leave the session without reaching the freed handle
  kept.reinit();    // and must not be told any more
}

TEST(ASSession, FailedReinitTellsNoObserver) {
  ASSession s = testDatabase().session();
  CountingObserver observer(s);
  // The error comes out as std::logic_error, and with no new connection no observer is told.
  s.imp<TestSessionImp>().failReinit = true;
  EXPECT_THROW(s.reinit(), std::logic_error);
  EXPECT_EQ(observer.reinits, 0);
}

TEST(ASSession, ReinitKeepsTheRequestedAutoCommitMode) {
  ASSession s = testDatabase({{"AutoCommit", "on"}}).session();
  auto& imp = s.imp<TestSessionImp>();
  s.setAutoCommit(false);
  imp.calls.clear();
  s.reinit();
  // The mode asked for last (off) is requested again, not the database's setting (on).
  EXPECT_EQ(imp.calls, (Calls{"reinit", "autoCommit off"}));
}

TEST(ASSession, ObserversLearnOfTheNewConnectionEvenWhenItsModeCannotBeSet) {
  ASSession s = testDatabase().session();
  CountingObserver observer(s);
  // Here reinit succeeds but setting the mode fails: observers are still told of the new
  // connection before the error reaches the caller.
  s.imp<TestSessionImp>().failAutoCommit = true;
  EXPECT_THROW(s.reinit(), std::logic_error);
  EXPECT_EQ(observer.reinits, 1);
}

// Records each end of a transaction it is told of: "committed" or "undone".
struct TransactionEnds : rdbms::SessionStateObserver {
  explicit TransactionEnds(ASSession& s) : SessionStateObserver(s) {}
  void doOnSessionReinit() override {}
  void doOnTransactionEnd(bool committed) override { ends.push_back(committed ? "committed" : "undone"); }
  Calls ends;
};

TEST(SessionStateObserver, IsToldWhenATransactionEndsAndWhetherItsWorkWasKept) {
  ASSession s = testDatabase().session(); // without auto-commit
  TransactionEnds observer(s);
  auto& imp = s.imp<TestSessionImp>();
  const struct {
    const char* name;
    std::function<void()> action;
    Calls ends;
  } cases[] = {
      {"commit", [&] { s.Commit(); }, {"committed"}},
      {"rollback", [&] { s.Rollback(); }, {"undone"}},
      {"the mode it is in already", [&] { s.setAutoCommit(false); }, {}},
      {"re-initialised", [&] { s.reinit(); }, {"undone"}},
      {"a failed COMMIT",
       [&] {
         // Makes the COMMIT fail, then clears the failure so later cases commit normally.
         imp.commitFailure = {"lost", "08S01", 2013};
         EXPECT_THROW(s.Commit(), std::logic_error);
         imp.commitFailure = {};
       },
       {"undone"}},
      {"a scope inside a scope",
       [&] {
         rdbms::ASTransaction outer(s);
         rdbms::ASTransaction inner(s); // rolled back to its savepoint, then the outer one rolls back
       },
       {"undone", "undone"}},
      {"auto-commit switched on", [&] { s.setAutoCommit(true); }, {"committed"}},
      {"rollback in auto-commit mode", [&] { s.Rollback(); }, {"committed"}},
      {"auto-commit switched off", [&] { s.setAutoCommit(false); }, {"committed"}},
  };
  // Cases run in order on one session, so each starts in the mode the previous one left. Example:
  // after auto-commit was switched on, a Rollback reports "committed", and switching off again
  // reports "committed" too.
  for (const auto& c : cases) {
    observer.ends.clear();
    c.action();
    EXPECT_EQ(observer.ends, c.ends) << c.name;
  }
}

TEST(ASSession, KeepsItsDatabaseAlive) {
  // Counts live databases first, since other tests may leave some; the temporary ASDatabase is
  // gone by the next line, so the extra one is held by the session alone.
  const int before = TestDatabaseImp::live();
  ASSession s = testDatabase().session();
  EXPECT_EQ(TestDatabaseImp::live(), before + 1);
  EXPECT_EQ(s.database().DBMSName(), "TestDBMS");
  EXPECT_FALSE(s.forcePrepareOnExec());
}

TEST(ASSession, ImpRejectsAForeignImplementationClass) {
  struct OtherSession : TestSessionImp {
    using TestSessionImp::TestSessionImp;
  };
  ASSession s = testDatabase().session();
  // imp<T> checks the dynamic type: a TestSessionImp subclass the session is not raises
  // std::bad_cast, while the base ASSessionImp is accepted.
  EXPECT_THROW(s.imp<OtherSession>(), std::bad_cast);
  EXPECT_NO_THROW(s.imp<rdbms::ASSessionImp>());
}

TEST(ASSession, FailedSetupReleasesTheSession) {
  struct RefusingDatabase : TestDatabaseImp {
    using TestDatabaseImp::TestDatabaseImp;
    // Every session setup fails with a general error, after do_session has built the session.
    void setSessionAttributes(ASSession) override {
      rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[Test]: no sessions today");
    }
    ASSession do_session() override {
      auto* imp = new TestSessionImp(*this);
      created = imp;
      return session(*imp);
    }
    TestSessionImp* created = nullptr;
  };
  auto* db = new RefusingDatabase(Config(), nullptr);
  ASDatabase database(*db);
  EXPECT_THROW(database.session(), std::logic_error);
  // Only the test's handle holds the database now: the session is gone.
  EXPECT_EQ(database.imp().referenceCount(), 1);
}

} // namespace
