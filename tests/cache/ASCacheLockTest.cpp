// Two sessions on two threads: a row read through the cache inside a
// transaction is locked on the server until that transaction ends.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace rdbms;
using dorvan_test::errorOf;

namespace {

using IntBuffer = Buffer_t<int, int>;

// Each test starts from a freshly made cache_locked holding rows (1, 10) and (2, 20), and the db
// member gives every session the fixture server's configuration.
class CacheLocks : public testing::Test {
protected:
  void SetUp() override {
    // The admin session commits each statement, so both rows are stored before any test opens its
    // own transaction.
    ASSession admin = db.session();
    admin.setAutoCommit(true);
    admin.Execute("DROP TABLE IF EXISTS cache_locked");
    admin.Execute("CREATE TABLE cache_locked (ID INT PRIMARY KEY, N INT) ENGINE=InnoDB");
    admin.Execute("INSERT INTO cache_locked VALUES (1, 10), (2, 20)");
  }

  // A session in a transaction that waits at most `seconds` for a row lock.
  ASSession transaction(unsigned int seconds) {
    ASSession session = db.session();
    session.setAutoCommit(false);
    // The timeout is passed as seconds * 1000, so transaction(5) passes 5000 and transaction(1)
    // passes 1000.
    session.setLockTimeout(seconds * 1000);
    return session;
  }

  ASDatabase db{Config(dorvan_test::server().config("libkelmor.so"), {})};
};

TEST_F(CacheLocks, ASecondSessionReadingALockedRowWaitsForTheFirstToCommit) {
  ASSession first = transaction(5);
  ASCache firstCache(first, "cache_locked", 0);
  IntBuffer(firstCache.domain()["ID"].getBinding()) = 1;
  ASSERT_TRUE(firstCache.Get(-1));
  // The Put changes N to 11 without committing, so the first transaction keeps row 1 locked until
  // it commits.
  IntBuffer(firstCache.domain()["N"].getBinding()) = 11;
  firstCache.Put();

  // Made here, used only by the reading thread until it is joined.
  ASSession second = transaction(5);
  // Taken before the thread starts: the watcher's query matches it against trx_mysql_thread_id.
  const std::string secondId = second.id();
  ASCache secondCache(second, "cache_locked", 0);
  // Set only once the second Get has returned, so the polling stops early if the read was not
  // blocked.
  std::atomic<bool> done{false};
  auto reader = std::async(std::launch::async, [&] {
    IntBuffer(secondCache.domain()["ID"].getBinding()) = 1;
    const bool found = secondCache.Get(-1);
    done = true;
    const int n = IntBuffer(secondCache.domain()["N"].getBinding()).value();
    second.Rollback();
    return found ? n : -1;
  });

  // The server shows the second session waiting for the lock.
  ASSession watcher = db.session();
  watcher.setAutoCommit(true);
  bool sawWait = false;
  // At most 40 polls of 100 ms, about 4 seconds, which stays under the reader's 5-second lock
  // timeout.
  for (int poll = 0; poll < 40 && !sawWait && !done; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASCursor trx = watcher.toPlain().cursor("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                                            "trx_state = 'LOCK WAIT' AND trx_mysql_thread_id = " +
                                                secondId,
                                            {});
    sawWait = trx.Fetch() && Buffer_t<long long, long long>(trx[0]).value() > 0;
  }
  EXPECT_TRUE(sawWait) << "the second session did not wait for the lock";
  EXPECT_FALSE(done) << "the second session read a row the first had locked";
  // The commit releases row 1; the reader then gets N = 11 from the committed Put.
  first.Commit();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(done);
  // It waited, then read the committed version.
  EXPECT_EQ(reader.get(), 11);
}

TEST_F(CacheLocks, ALockedRowTimesOutAndOtherRowsStayReadable) {
  ASSession first = transaction(5);
  ASCache firstCache(first, "cache_locked", 0);
  IntBuffer(firstCache.domain()["ID"].getBinding()) = 1;
  ASSERT_TRUE(firstCache.Get(-1));

  // A one-second lock timeout, so the blocked read fails well inside the 20 seconds allowed below.
  ASSession second = transaction(1);
  ASCache secondCache(second, "cache_locked", 0);
  auto reader = std::async(std::launch::async, [&] {
    IntBuffer id(secondCache.domain()["ID"].getBinding());
    id = 2;
    // Row 2 was never read by the first transaction, so it is not locked and reads at once.
    const bool other = secondCache.Get(-1);
    id = 1;
    const std::string locked = errorOf([&] { secondCache.Get(-1); });
    second.Rollback();
    return std::make_pair(other, locked);
  });
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto result = reader.get();
  EXPECT_TRUE(result.first);
  EXPECT_NE(result.second.find("Lock wait timeout"), std::string::npos) << result.second;
  // Rolling back releases the first transaction's lock on row 1.
  first.Rollback();
}

} // namespace
