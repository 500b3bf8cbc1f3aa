// A server that hangs (the pausable test server, stopped with SIGSTOP: it
// accepts connections but answers nothing) stalls only the threads that wait
// for it, and none of them for longer than the time-outs.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

using namespace rdbms;
using dorvan_test::finishesOrAborts;
using dorvan_test::pausableServer;
using dorvan_test::PausedServer;
using dorvan_test::server;

namespace {

std::string hostOf(const dorvan_test::ServerParams& s) { return s.host + ":" + s.port; }

// A database on the pausable server whose driver waits two seconds at most.
Config::Params onPausableServer(const Config::Params& extra = {}) {
  Config::Params settings = pausableServer().config("libkelmor.so");
  settings["ConnectTimeout"] = "2";
  settings["ReadTimeout"] = "2";
  settings["WriteTimeout"] = "2";
  settings["AutoCommit"] = "on";
  for (const auto& e : extra)
    settings[e.first] = e.second;
  return settings;
}

using Clock = std::chrono::steady_clock;

// Whole seconds since `start`, for messages.
long long secondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

TEST(HungServer, AConnectToAHungServerStopsNoOtherThread) {
  // The healthy server first: with "spread" the first session goes to it and
  // the next one tries the hung server first.
  Config::Params settings = server().config("libkelmor.so");
  settings["Host"] = hostOf(server()) + "," + hostOf(pausableServer());
  settings["HostOrder"] = "spread";
  ASDatabase db(settings);
  ASSession healthy = db.session();
  healthy.Execute("DROP TABLE IF EXISTS hung_server_rows");
  healthy.Execute("CREATE TABLE hung_server_rows (id INT PRIMARY KEY)");

  PausedServer paused(pausableServer());
  finishesOrAborts(
      [&] {
        dorvan_test::LogCapture log(40);
        std::atomic<bool> connected{false};
        std::thread connecting([&] {
          dorvan_test::errorOf([&] { db.session(); });
          connected = true;
        });
        // The other thread is about to connect to the hung server.
        const bool started = log.waitFor("PORT=" + pausableServer().port, std::chrono::seconds(10));
        std::string error = "not run";
        if (started)
          error =
              dorvan_test::errorOf([&] { EXPECT_EQ(healthy.domain("hung_server_rows").Name(), "hung_server_rows"); });
        const bool stillConnecting = !connected;
        paused.resume();
        connecting.join();
        EXPECT_TRUE(started) << "no connect to the hung server was logged";
        EXPECT_EQ(error, "no error");
        EXPECT_TRUE(stillConnecting) << "the table was described only after the connect had ended";
      },
      [&] { paused.resume(); });
  healthy.Execute("DROP TABLE hung_server_rows");
}

TEST(HungServer, ACallFailsAfterTheTimeOutsAsALostConnection) {
  ASDatabase db(onPausableServer());
  ASSession session = db.session();
  PausedServer paused(pausableServer());
  finishesOrAborts(
      [&] {
        try {
          session.Execute("SELECT 1");
          ADD_FAILURE() << "a paused server answered";
        } catch (const ASError& e) {
          EXPECT_TRUE(e.isConnectionLost()) << e.what();
        }
        EXPECT_NE(dorvan_test::errorOf([&] { db.session(); }), "no error");
      },
      [&] { paused.resume(); });
}

TEST(HungServer, DestructorsOfScopesAndLeasesReturnAfterTheTimeOuts) {
  ASDatabase db(onPausableServer());
  ASSessionPool pool(db, 1);
  {
    ASSession setup = db.session();
    setup.Execute("DROP TABLE IF EXISTS hung_rows");
    setup.Execute("CREATE TABLE hung_rows (id INT PRIMARY KEY) ENGINE=InnoDB");
  }
  ASSession session = db.session();
  finishesOrAborts(
      [&] {
        {
          // Ends after the scope, whose rollback meets the paused server.
          std::optional<PausedServer> paused;
          ASTransaction transaction(session);
          session.Execute("INSERT INTO hung_rows VALUES (1)");
          paused.emplace(pausableServer());
        }
        {
          ASSessionLease lease = pool.lease();
          lease->setAutoCommit(false);
          lease->Execute("INSERT INTO hung_rows VALUES (2)");
          PausedServer paused(pausableServer());
          lease.release();
          EXPECT_EQ(pool.size(), 0u) << "a session that could not be reset was kept";
        }
        {
          // A pool closing its idle sessions waits for none of them.
          std::optional<PausedServer> paused;
          std::optional<ASSessionPool> idle(ASSessionPool(db, 3));
          {
            ASSessionLease a = idle->lease(), b = idle->lease(), c = idle->lease();
            a->Execute("INSERT INTO hung_rows VALUES (3)");
            a->Execute("DELETE FROM hung_rows");
          }
          paused.emplace(pausableServer());
          const Clock::time_point start = Clock::now();
          idle.reset();
          EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << secondsSince(start) << " s";
        }
      },
      [] { kill(std::stoi(pausableServer().pid), SIGCONT); });
  ASSession check = db.session();
  EXPECT_EQ(dorvan_test::number(check, "SELECT COUNT(*) FROM hung_rows"), 0);
  check.Execute("DROP TABLE hung_rows");
}

TEST(HungServer, ALeaseWaitsNoLongerThanItsWaitAndOneCheck) {
  ASDatabase db(onPausableServer());
  ASSessionPool pool(db, 1, std::chrono::milliseconds(500));
  pool.lease().release(); // one idle session, checked before it is handed out again
  PausedServer paused(pausableServer());
  finishesOrAborts(
      [&] {
        const Clock::time_point start = Clock::now();
        EXPECT_NE(dorvan_test::errorOf([&] { pool.lease(); }), "no error");
        // The check (one round trip) and the connect of its replacement, two seconds each.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << secondsSince(start) << " s";
        EXPECT_EQ(pool.inUse(), 0u);
      },
      [&] { paused.resume(); });
}

// A session re-initialised on one thread (its connect waiting for a hung
// server) refuses at once to take a row cache from another thread.
TEST(HungServer, ASessionBeingReinitialisedRefusesAnotherThread) {
  const OrbColumnMeta records[] = {{"ID", "Id", 0, DB_INTEGER, ATTR_KEY}, {nullptr, nullptr, 0, 0, 0}};
  ASDatabase db(Config(onPausableServer(), {{"hung_cached", records}}));
  ASSession session = db.session();
  const ASDomain row = session.domain("hung_cached"); // from the records: the server is not asked
  PausedServer paused(pausableServer());
  finishesOrAborts(
      [&] {
        dorvan_test::LogCapture log(40);
        std::thread reinitialising([&] { dorvan_test::errorOf([&] { session.reinit(); }); });
        const bool connecting = log.waitFor("Connection string: ", std::chrono::seconds(10));
        const std::string error = dorvan_test::errorOf([&] { session.cache(row, 0); });
        paused.resume();
        reinitialising.join();
        EXPECT_TRUE(connecting);
        EXPECT_EQ(error, "[RDBMS]: the session is in use by another thread; a session and what is made from it "
                         "(cursors, statements, caches) are used by one thread at a time.");
      },
      [&] { paused.resume(); });
}

// A long statement runs when the read time-out allows it; the ConnStr entry wins over the key.
TEST(HungServer, TheReadTimeOutIsTheConfigurations) {
  const struct {
    const char* what;
    Config::Params extra;
    const char* outcome;
  } cases[] = {
      {"cut off after a second", {{"ReadTimeout", "1"}}, "lost"},
      {"none in ConnStr", {{"ReadTimeout", "1"}, {"ConnStr", "PORT=" + server().port + ";READ_TIMEOUT=0"}}, "ok"},
  };
  for (const auto& c : cases) {
    Config::Params settings = server().config("libkelmor.so");
    for (const auto& e : c.extra)
      settings[e.first] = e.second;
    ASDatabase db(settings);
    ASSession session = db.session();
    std::string outcome = "ok";
    try {
      session.Execute("SELECT SLEEP(2)");
    } catch (const ASError& e) {
      outcome = e.isConnectionLost() ? "lost" : e.what();
    }
    EXPECT_EQ(outcome, c.outcome) << c.what;
  }
}

} // namespace
