// Transaction scopes and the retry helper against the fixture's MariaDB: what
// is committed and rolled back is read through a second connection, failures
// are real server conditions (lock-wait time-outs, killed connections).

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::LogCapture;
using testing::HasSubstr;

namespace {

using dorvan_test::number;

// The typed error `action` throws; fails the test when it throws none.
template <class F> std::unique_ptr<ASError> failureOf(F&& action) {
  try {
    action();
  } catch (const ASOutcomeUnknownError& e) {
    // Caught before the ASError clause so the copy keeps its derived type;
    // AFailureAtCommitIsNotRunAgain checks it with dynamic_cast, and a copy made through the
    // ASError clause would hold only the base part.
    return std::make_unique<ASOutcomeUnknownError>(e);
  } catch (const ASError& e) {
    return std::make_unique<ASError>(e);
  }
  // The test is marked failed but goes on, so every caller checks the pointer with ASSERT_TRUE
  // before using it.
  ADD_FAILURE() << "no error thrown";
  return nullptr;
}

// Each test starts from a fresh InnoDB table holding rows (1, 0) and (2, 0); every session made by
// session() is a separate connection of the same database.
class Transactions : public testing::Test {
protected:
  void SetUp() override {
    // Auto-commit makes each setup statement final at once, and each of the observer's reads is
    // its own transaction, so it sees only what other sessions have committed.
    observer.setAutoCommit(true);
    observer.Execute("DROP TABLE IF EXISTS transaction_rows");
    observer.Execute("CREATE TABLE transaction_rows (id INT PRIMARY KEY, n INT NOT NULL) ENGINE=InnoDB");
    observer.Execute("INSERT INTO transaction_rows VALUES (1, 0), (2, 0)");
  }
  void TearDown() override { observer.Execute("DROP TABLE IF EXISTS transaction_rows"); }

  // A new connection for each call, with its mode set before it is returned; tests pass false to
  // keep changes open across statements.
  ASSession session(bool autoCommit = true) {
    ASSession s = db.session();
    s.setAutoCommit(autoCommit);
    return s;
  }
  // Read through the observer, so a value changed inside another session's open transaction still
  // shows its committed value, as the check at 567 relies on.
  long long n(int id) { return number(observer, "SELECT n FROM transaction_rows WHERE id = " + std::to_string(id)); }
  long long rows() { return number(observer, "SELECT COUNT(*) FROM transaction_rows"); }
  // Asks the server for the connection's own @@autocommit, so it checks what reached the server
  // rather than what the library remembers, which 576 checks separately.
  static long long autoCommitOf(const ASSession& s) { return number(s, "SELECT @@autocommit"); }

  // Kills the session's connection through the observer and waits until the
  // server no longer lists it.
  void kill(const std::string& id) {
    // KILL returns before the server drops the connection from the process list, so the loop
    // polls, with no pause, for up to 20 seconds; a failed ASSERT here returns only from this
    // helper, not from the test.
    observer.Execute("KILL " + id);
    const std::string listed = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number(observer, listed) != 0 && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_EQ(number(observer, listed), 0) << "connection " << id << " is still listed after KILL";
  }

  ASDatabase db{Config(dorvan_test::server().config("libkelmor.so"), {})};
  // Auto-committing; sets up and reads what others committed.
  ASSession observer = db.session();
};

TEST_F(Transactions, AScopeCommitsOnlyWhenToldAndRestoresTheModeItFound) {
  struct Case {
    const char* name;
    bool plain;      // the scope is made on the session's plain-SQL view
    bool autoCommit; // the session's mode before the scope
    bool commit;     // commit() at the end, otherwise an exception leaves the scope
  } cases[] = {
      {"committed", false, true, true},
      {"left by an exception", false, true, false},
      {"plain session, committed", true, true, true},
      {"plain session, left by an exception", true, true, false},
      {"without auto-commit before, committed", false, false, true},
      {"without auto-commit before, left by an exception", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so the sums checked at 574 do not carry over from the previous case.
    observer.Execute("UPDATE transaction_rows SET n = 0");
    ASSession s = session(c.autoCommit);
    const std::string thrown = errorOf([&] {
      // Held in a unique_ptr so the scope is destroyed while the throw unwinds the lambda, and
      // that destructor is what rolls the work back.
      std::unique_ptr<ASTransaction> scope =
          c.plain ? std::make_unique<ASTransaction>(s.toPlain()) : std::make_unique<ASTransaction>(s);
      EXPECT_TRUE(scope->isOpen());
      // Opening the scope switches auto-commit off on the server, even for sessions that were
      // auto-committing.
      EXPECT_EQ(autoCommitOf(s), 0);
      s.Execute("UPDATE transaction_rows SET n = 1 WHERE id = 1");
      s.Execute("UPDATE transaction_rows SET n = 1 WHERE id = 2");
      EXPECT_EQ(n(1), 0) << "nothing is visible before the commit";
      if (!c.commit)
        throw std::logic_error("the work failed");
      scope->commit();
      EXPECT_FALSE(scope->isOpen());
    });
    EXPECT_EQ(thrown, c.commit ? "no error" : "the work failed");
    // Both updates set n to 1, so a commit gives 1 + 1 = 2 and a rollback leaves 0 + 0 = 0.
    EXPECT_EQ(n(1) + n(2), c.commit ? 2 : 0);
    EXPECT_EQ(autoCommitOf(s), c.autoCommit ? 1 : 0);
    // The mode the library keeps for the session is the one it found before the scope, not the 0
    // the scope set.
    EXPECT_EQ(s.implementation().requestedAutoCommit(), boost::optional<bool>(c.autoCommit));
  }
}

TEST_F(Transactions, AnEndedScopeRefusesToEndAgainAndItsDestructorDoesNothing) {
  ASSession s = session();
  ASTransaction scope(s);
  s.Execute("UPDATE transaction_rows SET n = 5 WHERE id = 1");
  // Rolling back ends the scope and puts auto-commit back at once, not only when the destructor
  // runs.
  scope.rollback();
  EXPECT_EQ(autoCommitOf(s), 1);
  for (auto end : {std::function<void()>([&] { scope.commit(); }), std::function<void()>([&] { scope.rollback(); })})
    EXPECT_EQ(errorOf(end), "[ASTransaction]: the transaction has already ended.");
  // Auto-committed, outside the scope: the destructor must not roll it back.
  s.Execute("UPDATE transaction_rows SET n = 7 WHERE id = 2");
  // 0 shows the rollback undid the 5; the 7 at 591 shows the destructor left the later
  // auto-committed write alone.
  EXPECT_EQ(n(1), 0);
  EXPECT_EQ(n(2), 7);
}

TEST_F(Transactions, AScopeWhoseConnectionWasKilledEndsWithoutThrowingAndReinitRestoresTheMode) {
  ASSession s = session();
  // Collects Warning-level lines logged while the scope is destroyed below.
  LogCapture log(Platform::Logger::Warning);
  {
    ASTransaction scope(s);
    s.Execute("UPDATE transaction_rows SET n = 3 WHERE id = 1");
    kill(s.id());
    // The destructor meets the lost connection when it rolls back.
  }
  const std::string rollbackLost = "[ASTransaction]: rollback failed, the connection is lost: ";
  EXPECT_THAT(log.texts(), testing::Contains(testing::StartsWith(rollbackLost)));
  // The server dropped the uncommitted update along with the killed connection.
  EXPECT_EQ(n(1), 0);
  // The restored mode is kept even though it could not be sent to the dead connection; reinit then
  // applies it to the new one.
  EXPECT_EQ(s.implementation().requestedAutoCommit(), boost::optional<bool>(true));
  s.reinit();
  EXPECT_EQ(autoCommitOf(s), 1) << "the new connection takes the mode the scope put back";
}

TEST_F(Transactions, AConnectionLostAtCommitIsReportedAsAnUnknownOutcome) {
  ASSession s = session();
  ASTransaction scope(s);
  s.Execute("UPDATE transaction_rows SET n = 4 WHERE id = 1");
  kill(s.id());
  // The update was never committed, yet a commit that meets a lost connection cannot tell that, so
  // it is reported as an unknown outcome and not as retryable.
  const std::unique_ptr<ASError> e = failureOf([&] { scope.commit(); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isOutcomeUnknown());
  EXPECT_TRUE(e->isConnectionLost());
  EXPECT_FALSE(e->isRetryable());
  EXPECT_EQ(e->code(), RDBMS_CONNECTION_ERROR);
  EXPECT_THAT(e->what(), HasSubstr("[ASTransaction]: the connection was lost during COMMIT, so the outcome of the "
                                   "transaction is unknown (it may or may not have been committed): "));
  EXPECT_FALSE(scope.isOpen());
  EXPECT_EQ(n(1), 0);
}

// A retry helper that does not pause, and counts its runs by the failures it was told of.
struct CountingRetry {
  CountingRetry() {
    // Zero for both back-off bounds, so runs follow each other with no wait; each failure that
    // leads to another run is recorded as "run: message".
    retry.backOff(std::chrono::milliseconds(0), std::chrono::milliseconds(0))
        .onRetry([this](const ASError& e, unsigned run) { failures.push_back(std::to_string(run) + ": " + e.what()); });
  }
  ASRetry retry;
  std::vector<std::string> failures;
};

TEST_F(Transactions, ALockWaitTimeOutIsRunAgainAndTheRunsAreBounded) {
  // Without auto-commit the holder keeps row 1 locked until it commits at 664.
  ASSession holder = session(false);
  holder.Execute("UPDATE transaction_rows SET n = 10 WHERE id = 1");
  ASSession s = session();
  // Makes each run's wait on row 1 end with a lock-wait time-out after the set time instead of the
  // server default.
  s.setLockTimeout(1000);

  // The lock stays: every run times out, and the last failure is thrown.
  CountingRetry bounded;
  // Two runs in all: the first failure is reported through onRetry and the second is thrown, so
  // one recorded failure for two runs.
  bounded.retry.attempts(2);
  int runs = 0;
  const std::unique_ptr<ASError> e = failureOf([&] {
    bounded.retry.run(s, [&](ASSession& on) {
      ++runs;
      // Row 2 is changed first, so each failed run has a change to roll back, which n(2) == 0
      // checks.
      on.Execute("UPDATE transaction_rows SET n = n + 1 WHERE id = 2");
      on.Execute("UPDATE transaction_rows SET n = n + 1 WHERE id = 1");
    });
  });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isLockWaitTimeout()) << e->what();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(bounded.failures.size(), 1u);
  EXPECT_EQ(n(2), 0) << "each failed run was rolled back";
  EXPECT_EQ(autoCommitOf(s), 1);

  // The holder commits after the first failure: the second run succeeds.
  CountingRetry released;
  // Commits the holder's update (n = 10) between runs, releasing row 1's lock so the next run gets
  // through.
  released.retry.onRetry([&](const ASError&, unsigned) { holder.Commit(); });
  runs = 0;
  const long long result = released.retry.run(s, [&](ASSession& on) {
    ++runs;
    on.Execute("UPDATE transaction_rows SET n = n + 1 WHERE id = 2");
    on.Execute("UPDATE transaction_rows SET n = n + 1 WHERE id = 1");
    // run returns the work's result: the holder's committed 10 plus this run's 1 gives 11.
    return number(on, "SELECT n FROM transaction_rows WHERE id = 1");
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(result, 11);
  EXPECT_EQ(n(1), 11);
  EXPECT_EQ(n(2), 1) << "done once";
  EXPECT_EQ(autoCommitOf(s), 1);
}

TEST_F(Transactions, AKilledConnectionIsReinitialisedAndTheWorkRunsAgainOnce) {
  struct Case {
    const char* name;
    bool plain;
    bool broken; // killed before the first run instead of during it
  } cases[] = {
      {"killed during the work", false, false},
      {"killed during the work, plain session", true, false},
      {"killed while idle, before the run", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer.Execute("UPDATE transaction_rows SET n = 0");
    ASSession s = session();
    const std::string first = s.id();
    if (c.broken)
      kill(first);
    CountingRetry counting;
    std::vector<std::string> reconnected;
    // Given the session whose connection was lost; reinit replaces the connection, which is why
    // s.id() changes at 720.
    counting.retry.reconnect([&](ASSession& lost, const ASError& why) {
      reconnected.push_back(why.isConnectionLost() ? "lost" : why.what());
      lost.reinit();
    });
    int runs = 0;
    // A generic lambda, so the same work runs on an ASSession and on a PlainSQLSession.
    auto work = [&](auto& on) {
      ++runs;
      on.implementation().execute("UPDATE transaction_rows SET n = n + 1 WHERE id = 1");
      // Killed only in the first run and after its first update, so that run has a change to lose
      // and the second run finishes.
      if (runs == 1 && !c.broken)
        kill(first);
      on.implementation().execute("UPDATE transaction_rows SET n = n + 1 WHERE id = 2");
    };
    if (c.plain) {
      PlainSQLSession plain = s.toPlain();
      counting.retry.run(plain, work);
    } else {
      counting.retry.run(s, work);
    }
    // An idle connection's loss shows when the run switches auto-commit off,
    // before the work is called.
    EXPECT_EQ(runs, c.broken ? 1 : 2);
    EXPECT_EQ(reconnected, std::vector<std::string>{"lost"});
    EXPECT_NE(s.id(), first);
    EXPECT_EQ(n(1), 1) << "the killed run's change is gone, the second run's is kept";
    EXPECT_EQ(n(2), 1);
    EXPECT_EQ(autoCommitOf(s), 1);
  }
}

TEST_F(Transactions, AFailureAtCommitIsNotRunAgain) {
  ASSession s = session();
  const std::string id = s.id();
  CountingRetry counting;
  int runs = 0;
  const std::unique_ptr<ASError> e = failureOf([&] {
    // No reconnect handler is set here; the failure comes at the COMMIT after the work returns, so
    // it is thrown as an unknown outcome and never run again.
    counting.retry.run(s, [&](ASSession& on) {
      ++runs;
      on.Execute("UPDATE transaction_rows SET n = n + 1 WHERE id = 1");
      // The work is done; the connection goes before its COMMIT.
      kill(id);
    });
  });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isOutcomeUnknown()) << e->what();
  EXPECT_TRUE(dynamic_cast<const ASOutcomeUnknownError*>(e.get()));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(counting.failures.empty());
  // The kill came before COMMIT reached the server, so the update is gone.
  EXPECT_EQ(n(1), 0);
}

TEST_F(Transactions, AFailureNotWorthAnotherRunIsThrownAtOnceAndRolledBack) {
  ASSession s = session();
  CountingRetry counting;
  struct Case {
    const char* sql;
    const char* predicate;
  } cases[] = {{"INSERT INTO transaction_rows VALUES (1, 9)", "duplicate"},
               {"UPDATE transaction_rows SET n = WHERE id = 1", "syntax"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    int runs = 0;
    const std::unique_ptr<ASError> e = failureOf([&] {
      counting.retry.run(s, [&](ASSession& on) {
        ++runs;
        on.Execute("INSERT INTO transaction_rows VALUES (3, 3)");
        on.Execute(c.sql);
      });
    });
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::string(c.predicate) == "duplicate" ? e->isDuplicateKey() : e->isSyntaxError()) << e->what();
    EXPECT_EQ(runs, 1);
    // Row 3, inserted by the run before its failing statement, was rolled back with it.
    EXPECT_EQ(rows(), 2) << "the row the run inserted is gone";
    EXPECT_EQ(autoCommitOf(s), 1);
  }
  // One helper is shared by both cases, so an empty list shows that neither failure led to another
  // run.
  EXPECT_TRUE(counting.failures.empty());
}

TEST_F(Transactions, AScopeInsideAScopeUndoesOnlyItsOwnWork) {
  ASSession s = session();
  auto set = [&](int id, int value) {
    s.Execute("UPDATE transaction_rows SET n = " + std::to_string(value) + " WHERE id = " + std::to_string(id));
  };
  {
    ASTransaction outer(s);
    set(1, 1);
    {
      ASTransaction left(s); // left without commit: its destructor undoes it
      set(2, 9);
    }
    {
      ASTransaction kept(s);
      set(2, 2);
      {
        ASTransaction deepest(s);
        set(1, 8);
        // The enclosing scope cannot end before the one opened inside it.
        EXPECT_EQ(errorOf([&] { kept.commit(); }),
                  "[ASTransaction]: a transaction scope opened inside this one is still open; it must end first.");
        // Undoes only the set(1, 8); id 1 goes back to the 1 that outer wrote.
        deepest.rollback();
      }
      kept.commit();
    }
    // The session sees its own uncommitted values: the 9 was undone when left was destroyed, the 8
    // by deepest's rollback.
    EXPECT_EQ(number(s, "SELECT n FROM transaction_rows WHERE id = 1"), 1);
    EXPECT_EQ(number(s, "SELECT n FROM transaction_rows WHERE id = 2"), 2);
    EXPECT_EQ(n(1) + n(2), 0) << "an inner commit commits nothing";
    outer.commit();
  }
  EXPECT_EQ(n(1), 1);
  EXPECT_EQ(n(2), 2);
  EXPECT_EQ(autoCommitOf(s), 1);

  // The outermost scope still takes everything with it when it rolls back.
  {
    ASTransaction outer(s);
    set(1, 5);
    // Declared after outer, so it is destroyed first, keeping the innermost-first order that the
    // check at 794 requires.
    ASTransaction inner(s);
    set(2, 5);
    // Outer is then destroyed without a commit, so both 5s are rolled back and rows 1 and 2 keep 1
    // and 2.
    inner.commit();
  }
  EXPECT_EQ(n(1), 1);
  EXPECT_EQ(n(2), 2);
  EXPECT_EQ(autoCommitOf(s), 1);
}

TEST_F(Transactions, TheRetryHelperRefusesToRunInsideATransaction) {
  int runs = 0;
  auto work = [&](ASSession& on) {
    ++runs;
    on.Execute("UPDATE transaction_rows SET n = n + 1 WHERE id = 2");
  };
  ASSession s = session();
  {
    ASTransaction scope(s);
    s.Execute("UPDATE transaction_rows SET n = 1 WHERE id = 1");
    // The session is refused before the work runs, so runs stays 0.
    EXPECT_EQ(
        errorOf([&] { ASRetry().run(s, work); }),
        "[ASRetry]: the session is inside a transaction (a transaction scope is open); a transaction that may run "
        "again must be whole: commit or roll back first.");
    EXPECT_EQ(n(1), 0) << "the caller's work is not committed for it";
    scope.commit();
  }
  ASSession manual = session(false);
  manual.Execute("UPDATE transaction_rows SET n = 2 WHERE id = 1");
  EXPECT_EQ(errorOf([&] { ASRetry().run(manual, work); }),
            "[ASRetry]: the session is inside a transaction (it has changes not committed); a transaction that may "
            "run again must be whole: commit or roll back first.");
  EXPECT_EQ(runs, 0);
  manual.Commit();
  EXPECT_EQ(n(1), 2);
  EXPECT_EQ(n(2), 0);

  // Without changes left open, a session without auto-commit runs the work as before.
  number(manual, "SELECT n FROM transaction_rows WHERE id = 1");
  ASRetry().run(manual, work);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(n(2), 1);
  // The helper leaves the session in the mode it found, here without auto-commit.
  EXPECT_EQ(autoCommitOf(manual), 0);
}

TEST_F(Transactions, ASessionThatEndsWithChangesItDidNotCommitSaysSoAtTheDefaultLevel) {
  // A pool of one connection, so each lease gets the same connection back.
  ASSessionPool pool(db, 1);
  // Each way a session ends; `id` is the session's.
  const std::pair<const char*, std::function<void(const std::function<void(ASSession&)>&, std::string& id)>> endings[] =
      {{"is destroyed",
        [&](const std::function<void(ASSession&)>& work, std::string& id) {
          ASSession s = session(false);
          id = s.id();
          work(s);
        }},
       {"is re-initialised",
        [&](const std::function<void(ASSession&)>& work, std::string& id) {
          ASSession s = session(false);
          id = s.id();
          work(s);
          s.reinit();
        }},
       {"is returned to its pool", [&](const std::function<void(ASSession&)>& work, std::string& id) {
          ASSessionLease lease = pool.lease();
          lease->setAutoCommit(false);
          id = lease->id();
          work(*lease);
        }}};
  auto change = [](ASSession& s) { s.Execute("UPDATE transaction_rows SET n = 1 WHERE id = 1"); };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.first);
    // Only Error-level lines are kept, so a warning at a lower level would not count.
    LogCapture log(Platform::Logger::Error);
    std::string id;
    ending.second(change, id);
    EXPECT_EQ(n(1), 0);
    std::vector<LogCapture::Line> warnings;
    for (const auto& line : log.lines())
      if (line.text.compare(0, 12, "[ASSession]:") == 0)
        warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(log.texts());
    EXPECT_EQ(warnings[0].level, Platform::Logger::Error);
    EXPECT_EQ(warnings[0].text, "[ASSession]: session " + id + " " + ending.first +
                                    " with changes it did not commit; they are rolled back.");
  }

  // Sessions that leave nothing behind, or changed nothing, end silently.
  const std::pair<const char*, std::function<void(ASSession&)>> quiet[] = {
      {"committed",
       [&](ASSession& s) {
         change(s);
         s.Commit();
       }},
      {"rolled back",
       [&](ASSession& s) {
         change(s);
         s.Rollback();
       }},
      {"auto-committed",
       [&](ASSession& s) {
         s.setAutoCommit(true);
         change(s);
       }},
      {"only read and locked",
       [](ASSession& s) { number(s, "SELECT n FROM transaction_rows WHERE id = 1 FOR UPDATE"); }},
      {"matched no row", [](ASSession& s) { s.Execute("UPDATE transaction_rows SET n = 1 WHERE id = 9"); }},
      {"changed no value", [](ASSession& s) { s.Execute("UPDATE transaction_rows SET n = n WHERE id = 1"); }},
  };
  // Reset once; the quiet loop then runs 3 endings times 6 kinds of work, 18 cases, and none may
  // log anything.
  observer.Execute("UPDATE transaction_rows SET n = 0");
  for (const auto& ending : endings)
    for (const auto& work : quiet) {
      SCOPED_TRACE(std::string(ending.first) + ", " + work.first);
      LogCapture log(Platform::Logger::Error);
      std::string id;
      ending.second(work.second, id);
      EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.texts());
    }
  EXPECT_EQ(n(1), 1) << "the committed and the auto-committed change";
}

} // namespace
