// One session (one connection) used by two threads at once: the second
// thread's call fails at once with a clear error, the first thread's call goes
// on undisturbed, and nothing hangs or mixes up the two threads' results.

#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::finishesOrAborts;
using dorvan_test::number;

namespace {

const std::string inUse = "[RDBMS]: the connection is in use by another thread; a session and what is made from it "
                          "(cursors, statements, caches) are used by one thread at a time.";

Config::Params settings() {
  Config::Params params = dorvan_test::server().config("libkelmor.so");
  params["AutoCommit"] = "on";
  return params;
}

TEST(SharedSession, ASecondThreadFailsAtOnceWhileTheFirstIsInACall) {
  ASDatabase db(settings());
  ASSession plain = db.session();
  ASSession shared = db.session();
  const std::string id = shared.id();
  ASCursor madeBefore = shared.toPlain().cursor("SELECT 2", {});
  // Held by the plain client, so the shared session's GET_LOCK waits in the driver.
  ASSERT_EQ(number(plain, "SELECT GET_LOCK('shared_session_lock', 30)"), 1);
  finishesOrAborts([&] {
    std::string firstError = "not run";
    std::thread first([&] {
      firstError = errorOf([&] { EXPECT_EQ(number(shared, "SELECT GET_LOCK('shared_session_lock', 30)"), 1); });
    });
    bool waiting = false;
    for (int i = 0; i < 1000 && !waiting; ++i) {
      waiting = number(plain, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id +
                                  " AND INFO LIKE 'SELECT GET_LOCK%'") == 1;
      if (!waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << "the first thread never reached the server";

    const std::vector<std::pair<const char*, std::function<void()>>> uses = {
        {"Execute", [&] { shared.Execute("SELECT 3"); }},
        {"a new cursor", [&] { shared.toPlain().cursor("SELECT 3", {}); }},
        {"a cursor made before", [&] { madeBefore.execute(); }},
        {"Commit", [&] { shared.Commit(); }},
        {"setAutoCommit", [&] { shared.setAutoCommit(true); }},
        {"a statement on its connection",
         [&] { STMTHandle(shared.imp<ODBCSessionImp>().connection(), "SELECT 3").directExecute(); }},
    };
    for (const auto& use : uses)
      EXPECT_EQ(errorOf(use.second), inUse) << use.first;

    number(plain, "SELECT RELEASE_LOCK('shared_session_lock')");
    first.join();
    EXPECT_EQ(firstError, "no error");
    // The first thread's call was not disturbed, and the session works on.
    EXPECT_EQ(number(shared, "SELECT 4"), 4);
    ASSERT_TRUE(madeBefore.Fetch());
    const int value = Buffer_t<int, int>(madeBefore[0]).value();
    EXPECT_EQ(value, 2);
  });
}

// A reader and a writer on one session: each call either runs whole or is
// refused; what was refused did not happen, what ran is on the server.
TEST(SharedSession, AReaderAndAWriterOnOneSessionNeverMixTheirCalls) {
  ASDatabase db(settings());
  ASSession plain = db.session();
  plain.Execute("DROP TABLE IF EXISTS shared_rows");
  plain.Execute("CREATE TABLE shared_rows (id INT PRIMARY KEY) ENGINE=InnoDB");
  ASSession shared = db.session();
  const int rounds = 300;
  std::mutex m;
  std::vector<std::string> errors;
  int inserted = 0;
  auto run = [&](std::function<void(int)> work) {
    for (int i = 0; i < rounds; ++i) {
      const std::string error = errorOf([&] { work(i); });
      std::lock_guard<std::mutex> lock(m);
      if (error != inUse && error != "no error")
        errors.push_back(error);
    }
  };
  finishesOrAborts([&] {
    std::thread writer([&] {
      run([&](int i) {
        shared.Execute("INSERT INTO shared_rows VALUES (" + std::to_string(i) + ")");
        std::lock_guard<std::mutex> lock(m);
        ++inserted;
      });
    });
    std::thread reader([&] {
      run([&](int) {
        ASCursor count = shared.toPlain().cursor("SELECT COUNT(*) FROM shared_rows", {});
        if (!count.Fetch())
          throw std::logic_error("no count");
      });
    });
    writer.join();
    reader.join();
  });
  EXPECT_EQ(errors, std::vector<std::string>());
  EXPECT_EQ(number(plain, "SELECT COUNT(*) FROM shared_rows"), inserted);
  EXPECT_EQ(number(shared, "SELECT COUNT(*) FROM shared_rows"), inserted);
  plain.Execute("DROP TABLE shared_rows");
}

// Two threads running the same one-call statement on one session: a refused
// call touches nothing of the statement the other thread is executing, so
// each row on the server is one that a call reported as inserted.
TEST(SharedSession, OneCallStatementsOfTwoThreadsNeverMixTheirValues) {
  ASDatabase db(settings());
  ASSession plain = db.session();
  plain.Execute("DROP TABLE IF EXISTS shared_values");
  plain.Execute("CREATE TABLE shared_values (id INT PRIMARY KEY) ENGINE=InnoDB");
  ASSession shared = db.session();
  std::mutex m;
  std::vector<std::string> errors;
  std::vector<long long> inserted;
  auto run = [&](int first) {
    for (int i = first; i < first + 300; ++i) {
      const std::string error =
          errorOf([&] { EXPECT_EQ(shared.execute("INSERT INTO shared_values VALUES (?)", i), 1); });
      std::lock_guard<std::mutex> lock(m);
      if (error == "no error")
        inserted.push_back(i);
      else if (error != inUse)
        errors.push_back(error);
    }
  };
  finishesOrAborts([&] {
    std::thread one([&] { run(0); });
    std::thread other([&] { run(1000); });
    one.join();
    other.join();
  });
  EXPECT_EQ(errors, std::vector<std::string>());
  std::sort(inserted.begin(), inserted.end());
  std::vector<long long> stored;
  for (auto [id] : rows<long long>(plain.query("SELECT id FROM shared_values ORDER BY id")))
    stored.push_back(id);
  EXPECT_EQ(stored, inserted);
  plain.Execute("DROP TABLE shared_values");
}

} // namespace
