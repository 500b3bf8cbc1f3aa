// The row cache against the fixture's MariaDB: which lookups reach the server
// (counted by their "Execute [" log lines), the locking reads, the read-only
// refusal, archiving of stored versions and re-initialised sessions.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::LogCapture;
using testing::HasSubstr;

namespace {

using IntBuffer = Buffer_t<int, int>;
using Rows = std::vector<std::pair<int, std::string>>;

// Compared whole against the message of each change refused in a read-only session.
const char* const readOnlyRefusal = "Internal Error: Attempt to change data in const transaction.";

// Counts captured lines that begin with `start`; a line shorter than `start` compares unequal and
// is not counted.
int count(const LogCapture& log, const std::string& start) {
  int n = 0;
  for (const auto& line : log.texts())
    n += line.compare(0, start.size(), start) == 0;
  return n;
}

// Returns whole lines that contain `part` anywhere, in the order they were captured.
std::vector<std::string> linesWith(const LogCapture& log, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& line : log.texts())
    if (line.find(part) != std::string::npos)
      found.push_back(line);
  return found;
}

// admin commits every statement and is used for set-up and for checking what is stored; session is
// the transaction the caches work in.
class CacheServer : public testing::Test {
protected:
  void SetUp() override {
    admin.setAutoCommit(true);
    // The archive table is dropped and made again too, so every test starts with no archived
    // versions.
    for (const char* sql :
         {"DROP TABLE IF EXISTS cache_people", "DROP TABLE IF EXISTS cache_peopleArc",
          "DROP TABLE IF EXISTS cache_pairs", "DROP TABLE IF EXISTS cache_notes",
          "CREATE TABLE cache_people (ID INT PRIMARY KEY, NAME VARCHAR(20), AGE INT) ENGINE=InnoDB",
          // No key: a row is archived each time its stored version is replaced.
          "CREATE TABLE cache_peopleArc (ID INT, NAME VARCHAR(20), AGE INT) ENGINE=InnoDB",
          "CREATE TABLE cache_pairs (A INT, B VARCHAR(5), V INT, PRIMARY KEY (B, A)) ENGINE=InnoDB",
          "CREATE TABLE cache_notes (NOTE VARCHAR(10)) ENGINE=InnoDB", "INSERT INTO cache_notes VALUES ('only')",
          "INSERT INTO cache_people VALUES (1, 'ann', 31), (2, 'bob', 42), (3, 'cid', 53)",
          "INSERT INTO cache_pairs VALUES (1, 'x', 10), (2, 'x', 20), (1, 'y', 30)"})
      admin.Execute(sql);
    session.setAutoCommit(false);
  }

  // Anything a test leaves uncommitted in `session` is rolled back here.
  void TearDown() override { session.Rollback(); }

  Rows rows(const std::string& table) {
    Rows result;
    // Ordered by ID and then NAME, so archived versions of one ID come in name order, e.g. bert
    // before bob; NULL names appear as "NULL".
    ASCursor cursor = admin.toPlain().cursor("SELECT ID, NAME FROM " + table + " ORDER BY ID, NAME", {});
    while (cursor.Fetch())
      result.emplace_back(IntBuffer(cursor[0]).value(), cursor[1].IsNull() ? "NULL" : DBVStr(cursor[1]).value());
    return result;
  }

  // Whether another session finds row `id` of cache_people locked (it does not wait for it).
  bool locked(int id) {
    // NOWAIT makes the locking read fail at once instead of waiting; any error counts as locked,
    // and the check above requires it to be a lock-wait timeout.
    const std::string error = errorOf(
        [&] { admin.Execute("SELECT ID FROM cache_people WHERE ID = " + std::to_string(id) + " FOR UPDATE NOWAIT"); });
    EXPECT_TRUE(error == "no error" || error.find("Lock wait timeout") != std::string::npos) << error;
    return error != "no error";
  }

  // Declared first, so db is built before the two sessions that take their connections from it.
  ASDatabase db{Config(dorvan_test::server().config("libkelmor.so"), {})};
  ASSession admin = db.session();
  ASSession session = db.session();
};

// The row's key and values, read through a table value.
struct Person {
  explicit Person(const ASDomain& row)
      : id(row["ID"].getBinding()), name(row["NAME"].getBinding()), age(row["AGE"].getBinding()) {}
  IntBuffer id;
  DBVStr name;
  IntBuffer age;
};

TEST_F(CacheServer, AMissReadsTheServerOnceAndAHitReadsNothing) {
  ASCache cache(session, "cache_people", 0);
  Person person(cache.domain());
  LogCapture log(Platform::Logger::Debug);

  person.id = 2;
  EXPECT_TRUE(cache.Get(-1));
  EXPECT_EQ(count(log, "Execute ["), 1);
  EXPECT_EQ(person.name.value(), "bob");
  EXPECT_EQ(person.age.value(), 42);
  // The miss leaves the row cached: Size goes from 0 to 1.
  EXPECT_EQ(cache.Size(), 1);

  // A hit writes the cached values over whatever the buffers hold.
  log.clear();
  person.name = "changed";
  person.age.SetNull();
  EXPECT_TRUE(cache.Get(-1));
  EXPECT_EQ(count(log, "Execute ["), 0);
  EXPECT_EQ(person.name.value(), "bob");
  EXPECT_EQ(person.age.value(), 42);

  // A key the server does not know: one lookup, the row NULL, nothing cached.
  log.clear();
  person.id = 99;
  EXPECT_FALSE(cache.Get(-1));
  // The unknown key still costs one server lookup; every column, the key included, becomes NULL
  // and Size stays at 1.
  EXPECT_EQ(count(log, "Execute ["), 1);
  EXPECT_TRUE(person.id.IsNull());
  EXPECT_TRUE(person.name.IsNull());
  EXPECT_EQ(cache.Size(), 1);

  // Get(ASDomain&) looks up the cache's own row, whatever it is given.
  log.clear();
  person.id = 2;
  ASDomain other = session.domain("cache_people");
  // The cache uses its own row, whose ID the person buffers set to 2, so this is a hit with no
  // Execute.
  EXPECT_TRUE(cache.Get(other));
  EXPECT_EQ(count(log, "Execute ["), 0);
  EXPECT_EQ(person.name.value(), "bob");
}

TEST_F(CacheServer, CachedRowsAreWalkedInKeyOrderAndThePositionSizeGivesANullRow) {
  ASCache cache(session, "cache_people", 0);
  Person person(cache.domain());
  // Cached out of key order, yet Get(n) walks by key: n = 0 gives ID 1, n = 2 gives ID 3.
  for (int id : {3, 1, 2}) {
    person.id = id;
    ASSERT_TRUE(cache.Get(-1)) << id;
  }
  LogCapture log(Platform::Logger::Debug);
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(cache.Get(n)) << n;
    EXPECT_EQ(person.id.value(), n + 1);
    EXPECT_EQ(person.name.value(), (std::vector<std::string>{"ann", "bob", "cid"}[n]));
  }
  EXPECT_EQ(count(log, "Execute ["), 0);

  // Get(3) with three rows cached is past the last position: it returns false and every column of
  // the row is NULL.
  EXPECT_FALSE(cache.Get(cache.Size()));
  for (const ASDomainImp::Column& column : cache.domain().imp().columns())
    EXPECT_TRUE(column.second.IsNull()) << column.first.name();
  EXPECT_EQ(cache.Size(), 3);
}

TEST_F(CacheServer, RowsOfACompositeKeyAreCachedApart) {
  ASDomain pairs = session.domain("cache_pairs");
  // The buffers below are bound to pairs, which is the cache's own row.
  ASCache cache = session.cache(pairs, 0);
  IntBuffer a(pairs["A"].getBinding()), v(pairs["V"].getBinding());
  DBVStr b(pairs["B"].getBinding());
  const struct {
    int a;
    const char* b;
    int v;
  } cases[] = {{1, "x", 10}, {2, "x", 20}, {1, "y", 30}};
  for (const auto& c : cases) {
    a = c.a;
    b = c.b;
    ASSERT_TRUE(cache.Get(-1)) << c.a << c.b;
  }
  EXPECT_EQ(cache.Size(), 3);
  LogCapture log(Platform::Logger::Debug);
  for (const auto& c : cases) {
    a = c.a;
    b = c.b;
    // Cleared first, so the check sees the V written by the hit, not the one left from the earlier
    // Get.
    v.SetNull();
    ASSERT_TRUE(cache.Get(-1)) << c.a << c.b;
    EXPECT_EQ(v.value(), c.v) << c.a << c.b;
  }
  EXPECT_EQ(count(log, "Execute ["), 0);
}

TEST_F(CacheServer, AfterCacheOffEveryLookupReachesTheServer) {
  ASCache cache(session, "cache_people", 0);
  Person person(cache.domain());
  person.id = 1;
  ASSERT_TRUE(cache.Get(-1));
  // CacheOff empties the cache and makes its row NULL.
  cache.CacheOff();
  EXPECT_EQ(cache.Size(), 0);
  EXPECT_TRUE(person.id.IsNull());

  LogCapture log(Platform::Logger::Debug);
  for (int round = 0; round < 2; ++round) {
    person.id = 1;
    EXPECT_TRUE(cache.Get(-1));
    EXPECT_EQ(person.name.value(), "ann");
  }
  person.name = "anne";
  cache.Put();
  EXPECT_EQ(cache.Size(), 0);
  // Two Gets and one Put, each reaching the server, and nothing is kept: 3 Executes.
  EXPECT_EQ(count(log, "Execute ["), 3);

  cache.CacheOn();
  log.clear();
  for (int round = 0; round < 2; ++round) {
    person.id = 1;
    EXPECT_TRUE(cache.Get(-1));
    EXPECT_EQ(person.name.value(), "anne");
  }
  // With caching back on, the first Get reads "anne", which the Put stored, and the second is a
  // hit: one Execute.
  EXPECT_EQ(count(log, "Execute ["), 1);
  EXPECT_EQ(cache.Size(), 1);
}

TEST_F(CacheServer, AWritableSessionLocksWhatItReadsAndAReadOnlyOneNeither) {
  ASDomain pairs = session.domain("cache_pairs");
  // The pairs key (A=2, B='x') is set once on this table value, so the cache_pairs case's setUp
  // only has to call domain().
  IntBuffer(pairs["A"].getBinding()) = 2;
  DBVStr(pairs["B"].getBinding()) = "x";
  const struct {
    bool readOnly;
    std::string table;
    std::function<void(ASCache&)> setUp;
    std::string locking;
  } cases[] = {
      {false, "cache_people", [](ASCache& c) { IntBuffer(c.domain()["ID"].getBinding()) = 2; },
       "Exclusively locking a row (ID=2) in table cache_people"},
      {false, "cache_pairs", [](ASCache& c) { c.domain(); },
       "Exclusively locking a row (A=2, B='x') in table cache_pairs"},
      // Without a key the whole table is locked.
      {false, "cache_notes", [](ASCache& c) { c.domain(); }, "Exclusively locking a table cache_notes"},
      {true, "cache_people", [](ASCache& c) { IntBuffer(c.domain()["ID"].getBinding()) = 2; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table + (c.readOnly ? " read-only" : " writable"));
    // Cleared on each pass so that a read-only case does not carry over into the next one.
    session.ClearReadOnly();
    if (c.readOnly)
      session.ReadOnly();
    // Only cache_pairs is made from the table value above, so its preset key is used; the others
    // open their table by name.
    ASCache cache = c.table == "cache_pairs" ? session.cache(pairs, 0) : ASCache(session, c.table, 0);
    c.setUp(cache);
    LogCapture log(Platform::Logger::Debug);
    EXPECT_TRUE(cache.Get(-1));
    const auto prepared = linesWith(log, "Prepare [");
    ASSERT_EQ(prepared.size(), 1u);
    // Each Get prepares one statement, and it carries FOR UPDATE exactly when the session is
    // writable.
    EXPECT_EQ(prepared[0].find("FOR UPDATE") != std::string::npos, !c.readOnly) << prepared[0];
    const auto locking = linesWith(log, "Exclusively locking");
    if (c.readOnly) {
      EXPECT_THAT(locking, testing::IsEmpty());
    } else {
      // A writable read logs exactly one locking line, the expected one, at Warning level.
      EXPECT_EQ(locking, std::vector<std::string>{c.locking});
      for (const auto& line : log.lines()) {
        if (line.text == c.locking) {
          EXPECT_EQ(line.level, Platform::Logger::Warning);
        }
      }
    }
  }
  session.ClearReadOnly();
}

TEST_F(CacheServer, AReadOnlySessionTurnsOffLockingOfACacheMadeWritable) {
  ASCache cache(session, "cache_people", 0);
  Person person(cache.domain());
  // The cache was made while the session was writable; the session becoming read-only is enough to
  // drop FOR UPDATE.
  session.ReadOnly();
  LogCapture log(Platform::Logger::Debug);
  person.id = 1;
  EXPECT_TRUE(cache.Get(-1));
  EXPECT_THAT(linesWith(log, "FOR UPDATE"), testing::IsEmpty());
  EXPECT_THAT(linesWith(log, "Exclusively locking"), testing::IsEmpty());

  // SetForUpdate asks for it again; the session decides at the next read.
  session.ClearReadOnly();
  cache.SetForUpdate();
  log.clear();
  person.id = 2;
  EXPECT_TRUE(cache.Get(-1));
  EXPECT_THAT(linesWith(log, "FOR UPDATE"), testing::SizeIs(1));
  // SetReadOnly on the cache stops locking even though the session is writable.
  cache.SetReadOnly();
  log.clear();
  person.id = 3;
  EXPECT_TRUE(cache.Get(-1));
  EXPECT_THAT(linesWith(log, "FOR UPDATE"), testing::IsEmpty());
  EXPECT_THAT(linesWith(log, "Exclusively locking"), testing::IsEmpty());
}

TEST_F(CacheServer, AReadOnlySessionRefusesEveryChange) {
  // The cached row has NAME changed to "zed" locally before the session turns read-only.
  ASCache cache(session, "cache_people", 1);
  Person person(cache.domain());
  person.id = 2;
  ASSERT_TRUE(cache.Get(-1));
  person.name = "zed";
  session.ReadOnly();
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"Put", [&] { cache.Put(); }}, {"Insert", [&] { cache.Insert(); }}, {"Delete", [&] { cache.Delete(); }}};
  LogCapture log(Platform::Logger::Debug);
  for (const auto& change : changes) {
    // Gathers the codes reported while it is in scope; each refused change reports
    // RDBMS_GENERAL_ERROR once.
    dorvan_test::ReportedCodes reported;
    EXPECT_EQ(errorOf(change.second), readOnlyRefusal) << change.first;
    EXPECT_EQ(reported.codes(), std::vector<int>{RDBMS_GENERAL_ERROR}) << change.first;
  }
  // Each refusal comes before the server is reached: no Execute, Size unchanged, the buffer still
  // "zed", and both tables as they were.
  EXPECT_EQ(count(log, "Execute ["), 0);
  EXPECT_EQ(cache.Size(), 1);
  EXPECT_EQ(person.name.value(), "zed");
  session.ClearReadOnly();
  EXPECT_EQ(rows("cache_people"), (Rows{{1, "ann"}, {2, "bob"}, {3, "cid"}}));
  EXPECT_EQ(rows("cache_peopleArc"), Rows{});
}

TEST_F(CacheServer, PutsOfARowReadFromTheServerArchiveEachStoredVersion) {
  // Autocommit, so each change is committed and visible to the admin reads.
  session.setAutoCommit(true);
  ASCache cache(session, "cache_people", 1);
  Person person(cache.domain());
  person.id = 2;
  ASSERT_TRUE(cache.Get(-1));
  person.name = "bert";
  cache.Put();
  person.name = "bill";
  cache.Put();
  // Each Put archives the version stored before it: "bob" at the first Put, "bert" at the second.
  EXPECT_EQ(rows("cache_peopleArc"), (Rows{{2, "bert"}, {2, "bob"}}));
  EXPECT_EQ(rows("cache_people"), (Rows{{1, "ann"}, {2, "bill"}, {3, "cid"}}));

  // Delete archives the last stored version "bill", removes the row, makes the cache's row NULL
  // and empties the cache.
  cache.Delete();
  EXPECT_TRUE(person.id.IsNull());
  EXPECT_EQ(cache.Size(), 0);
  EXPECT_EQ(rows("cache_peopleArc"), (Rows{{2, "bert"}, {2, "bill"}, {2, "bob"}}));
  EXPECT_EQ(rows("cache_people"), (Rows{{1, "ann"}, {3, "cid"}}));
}

TEST_F(CacheServer, ARowInsertedThroughTheCacheIsNotArchived) {
  session.setAutoCommit(true);
  ASCache cache(session, "cache_people", 1);
  Person person(cache.domain());
  person.id = 7;
  person.name = "gus";
  person.age = 20;
  // Insert adds the row to the server and to the cache, and the two Puts that follow archive
  // nothing.
  cache.Insert();
  EXPECT_EQ(cache.Size(), 1);
  person.name = "gil";
  cache.Put();
  person.name = "guy";
  cache.Put();
  EXPECT_EQ(rows("cache_peopleArc"), Rows{});
  EXPECT_EQ(rows("cache_people"), (Rows{{1, "ann"}, {2, "bob"}, {3, "cid"}, {7, "guy"}}));

  // Clear forgets which rows were inserted here.
  cache.Clear();
  person.id = 7;
  // After Clear this Get reads row 7 from the server, so the Put that follows archives "guy".
  ASSERT_TRUE(cache.Get(-1));
  person.name = "gem";
  cache.Put();
  EXPECT_EQ(rows("cache_peopleArc"), (Rows{{7, "guy"}}));
}

TEST_F(CacheServer, AFailedArchiveCopyStopsThePutOrDeleteAndNamesTheArchiveTable) {
  session.setAutoCommit(true);
  const std::pair<const char*, std::function<void(ASCache&)>> changes[] = {{"Put", [](ASCache& c) { c.Put(); }},
                                                                           {"Delete", [](ASCache& c) { c.Delete(); }}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.first);
    // Made again on each pass, because the previous pass dropped it.
    admin.Execute("CREATE TABLE IF NOT EXISTS cache_peopleArc (ID INT, NAME VARCHAR(20), AGE INT) ENGINE=InnoDB");
    ASCache cache(session, "cache_people", 1);
    Person person(cache.domain());
    person.id = 2;
    ASSERT_TRUE(cache.Get(-1));
    // Dropped after the read, so the archive copy made by the change fails.
    admin.Execute("DROP TABLE cache_peopleArc");
    person.name = "lost";
    const std::string error = errorOf([&] { change.second(cache); });
    EXPECT_THAT(error, HasSubstr("archive table cache_peopleArc"));
    EXPECT_THAT(error, HasSubstr("doesn't exist"));
    // The stored row is untouched: the change stops at the failed archive copy.
    EXPECT_EQ(rows("cache_people"), (Rows{{1, "ann"}, {2, "bob"}, {3, "cid"}}));
    // The cache still holds the stored version.
    person.id = 2;
    LogCapture log(Platform::Logger::Debug);
    ASSERT_TRUE(cache.Get(-1));
    EXPECT_EQ(count(log, "Execute ["), 0);
    EXPECT_EQ(person.name.value(), "bob");
    EXPECT_EQ(cache.Size(), 1);
  }
}

TEST_F(CacheServer, ACacheOfATableNameGivesItsTableValue) {
  ASCache cache(session, "cache_people", 0);
  // domain() gives the cache's own row, whose name is the table's.
  ASDomain row = cache.domain();
  EXPECT_EQ(row.Name(), "cache_people");
  // Every call gives the same row: what is set through one is seen by the cache.
  IntBuffer(cache.domain()["ID"].getBinding()) = 3;
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_EQ(DBVStr(row["NAME"].getBinding()).value(), "cid");

  // A cache made from a table value works on that very value.
  ASDomain given = session.domain("cache_people");
  // Values set through `given` are the ones the cache looks up with and writes into.
  ASCache onGiven(session, given, 0);
  IntBuffer(given["ID"].getBinding()) = 1;
  ASSERT_TRUE(onGiven.Get(-1));
  EXPECT_EQ(DBVStr(onGiven.domain()["NAME"].getBinding()).value(), "ann");
  EXPECT_EQ(DBVStr(given["NAME"].getBinding()).value(), "ann");
}

TEST_F(CacheServer, TheCacheKeepsWorkingAfterItsSessionIsReinitialised) {
  ASCache cache(session, "cache_people", 1);
  Person person(cache.domain());
  person.id = 1;
  ASSERT_TRUE(cache.Get(-1));
  // Committed: the rows of a transaction the old connection takes with it would be forgotten.
  session.Commit();
  // Set before reinit, to check that the lock mode survives it.
  cache.SetReadOnly();
  session.reinit();
  session.setAutoCommit(true);

  LogCapture log(Platform::Logger::Debug);
  person.id = 1;
  EXPECT_TRUE(cache.Get(-1));
  // The row cached before reinit is still served with no server lookup.
  EXPECT_EQ(count(log, "Execute ["), 0);
  EXPECT_EQ(cache.Size(), 1);
  // The statements are new, on the new connection; the lock mode stays as set.
  person.id = 3;
  EXPECT_TRUE(cache.Get(-1));
  EXPECT_EQ(person.name.value(), "cid");
  EXPECT_EQ(count(log, "Prepare ["), 1);
  EXPECT_THAT(linesWith(log, "FOR UPDATE"), testing::IsEmpty());
  person.name = "cyd";
  cache.Put();
  EXPECT_EQ(rows("cache_people"), (Rows{{1, "ann"}, {2, "bob"}, {3, "cyd"}}));
  // The Put archives "cid", the version the cache read on the new connection.
  EXPECT_EQ(rows("cache_peopleArc"), (Rows{{3, "cid"}}));
}

TEST_F(CacheServer, ARowCachedInAnEarlierTransactionIsReadAndLockedAgain) {
  ASCache cache(session, "cache_people", 0);
  Person person(cache.domain());
  for (int id : {1, 2, 3}) {
    person.id = id;
    ASSERT_TRUE(cache.Get(-1));
  }
  // Committing ends the transaction, so row 1 is no longer locked and admin can change rows 1 and
  // 2.
  session.Commit();
  EXPECT_FALSE(locked(1));
  admin.Execute("UPDATE cache_people SET AGE = 99 WHERE ID = 1");
  admin.Execute("DELETE FROM cache_people WHERE ID = 2");

  LogCapture log(Platform::Logger::Debug);
  person.id = 1;
  ASSERT_TRUE(cache.Get(-1));
  // A row cached in an earlier transaction is read again: one Execute, it sees AGE 99 from admin,
  // and it locks the row.
  EXPECT_EQ(count(log, "Execute ["), 1);
  EXPECT_EQ(person.age.value(), 99);
  EXPECT_TRUE(locked(1));
  // Within the transaction the cached row is served.
  log.clear();
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_EQ(count(log, "Execute ["), 0);
  // The change goes over the other session's, not over what the cache held.
  person.name = "anne";
  cache.Put();
  session.Commit();
  EXPECT_EQ(rows("cache_people"), (Rows{{1, "anne"}, {3, "cid"}}));
  // Only NAME was taken from the buffers; AGE stays at 99, the value admin wrote.
  EXPECT_EQ(dorvan_test::number(admin, "SELECT AGE FROM cache_people WHERE ID = 1"), 99);

  // Walking the cached rows reads each again; one deleted meanwhile drops out.
  EXPECT_EQ(cache.Size(), 3);
  // Position 1 yields ID 3 and position 2 fails, with Size falling to 2: row 2, gone from the
  // table, no longer holds a position.
  ASSERT_TRUE(cache.Get(0));
  EXPECT_EQ(person.id.value(), 1);
  ASSERT_TRUE(cache.Get(1));
  EXPECT_EQ(person.id.value(), 3);
  EXPECT_TRUE(locked(3));
  EXPECT_FALSE(cache.Get(2));
  EXPECT_EQ(cache.Size(), 2);
}

TEST_F(CacheServer, WhatARolledBackTransactionReadOrWroteIsForgotten) {
  ASCache cache(session, "cache_people", 0);
  cache.SetReadOnly(); // rows are served across transactions
  Person person(cache.domain());
  person.id = 1;
  ASSERT_TRUE(cache.Get(-1));
  session.Commit();

  person.id = 2;
  ASSERT_TRUE(cache.Get(-1));
  person.name = "bert";
  cache.Put();
  person.id = 7;
  person.name = "gus";
  cache.Insert();
  person.id = 3;
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_EQ(cache.Size(), 4);
  // Rows 2, 3 and 7 were read or written in the rolled-back transaction and are dropped; row 1,
  // from the committed one, stays.
  session.Rollback();
  EXPECT_EQ(cache.Size(), 1) << "only the row of the committed transaction stays";

  LogCapture log(Platform::Logger::Debug);
  person.id = 1;
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_EQ(count(log, "Execute ["), 0);
  person.id = 2;
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_EQ(person.name.value(), "bob");
  person.id = 7;
  EXPECT_FALSE(cache.Get(-1));
  // Row 1 is a hit; rows 2 and 7 go to the server, and row 7 is not found because its Insert was
  // rolled back.
  EXPECT_EQ(count(log, "Execute ["), 2);

  // A COMMIT whose outcome is unknown counts as rolled back.
  person.id = 2;
  ASSERT_TRUE(cache.Get(-1));
  person.name = "bill";
  cache.Put();
  // Killing the session's connection makes its Commit fail; the cache drops row 2 and reinit gives
  // the session a new connection.
  admin.Execute("KILL " + session.id());
  EXPECT_NE(errorOf([&] { session.Commit(); }), "no error");
  EXPECT_EQ(cache.Size(), 1);
  session.reinit();
  EXPECT_EQ(rows("cache_people"), (Rows{{1, "ann"}, {2, "bob"}, {3, "cid"}}));
}

TEST_F(CacheServer, APutOrDeleteThatFindsNoRowFailsAndLeavesTheCacheAsItWas) {
  session.setAutoCommit(true);
  ASCache cache(session, "cache_people", 0);
  Person person(cache.domain());
  person.id = 1;
  ASSERT_TRUE(cache.Get(-1));
  // Writing back the row as stored changes nothing and does not fail.
  cache.Put(); // the row as it is stored: no value changes, and no failure
  person.id = 2;
  ASSERT_TRUE(cache.Get(-1));
  admin.Execute("DELETE FROM cache_people WHERE ID = 2");

  person.name = "bert";
  EXPECT_EQ(errorOf([&] { cache.Put(); }),
            "[ASCache]: Put found no row (ID=2) in table cache_people; nothing was changed.");
  EXPECT_EQ(errorOf([&] { cache.Delete(); }),
            "[ASCache]: Delete found no row (ID=2) in table cache_people; nothing was deleted.");
  // Both failures leave the buffer at "bert", Size at 2, and row 2 still cached as "bob".
  EXPECT_EQ(person.name.value(), "bert");
  EXPECT_EQ(cache.Size(), 2);
  LogCapture log(Platform::Logger::Debug);
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_EQ(count(log, "Execute ["), 0);
  EXPECT_EQ(person.name.value(), "bob");
  EXPECT_EQ(rows("cache_people"), (Rows{{1, "ann"}, {3, "cid"}}));
}

TEST_F(CacheServer, PutAndDeleteOnATableWithoutKeyAreRefusedBeforeAnythingRuns) {
  session.setAutoCommit(true);
  admin.Execute("INSERT INTO cache_notes VALUES ('other')");
  ASCache cache(session, "cache_notes", 0);
  ASSERT_TRUE(cache.Get(-1));
  DBVStr(cache.domain()["NOTE"].getBinding()) = "x";
  LogCapture log(Platform::Logger::Debug);
  EXPECT_EQ(errorOf([&] { cache.Put(); }),
            "[ASCache]: Put needs a key, and table cache_notes has none: it would change every row of the table.");
  EXPECT_EQ(errorOf([&] { cache.Delete(); }),
            "[ASCache]: Delete needs a key, and table cache_notes has none: it would change every row of the table.");
  EXPECT_EQ(count(log, "Execute ["), 0);
  std::vector<std::string> notes;
  ASCursor stored = admin.toPlain().cursor("SELECT NOTE FROM cache_notes ORDER BY NOTE", {});
  while (stored.Fetch())
    notes.push_back(DBVStr(stored[0]).value());
  EXPECT_EQ(notes, (std::vector<std::string>{"only", "other"}));
}

TEST_F(CacheServer, AWritableCacheLocksAfterReinitAndAfterClear) {
  ASCache cache(session, "cache_people", 0);
  Person person(cache.domain());
  session.reinit();
  person.id = 1;
  ASSERT_TRUE(cache.Get(-1));
  // A writable cache made before reinit still locks what it reads afterwards.
  EXPECT_TRUE(locked(1));

  cache.SetReadOnly();
  person.id = 2;
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_FALSE(locked(2));
  cache.Clear();
  person.id = 3;
  ASSERT_TRUE(cache.Get(-1));
  // After Clear, row 3 is locked again: the test expects Clear to undo SetReadOnly.
  EXPECT_TRUE(locked(3));
}

} // namespace
