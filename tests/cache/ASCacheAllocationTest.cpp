// Counts the allocations of Get on cached rows: a hit copies the cached values
// into the row's own buffers and must allocate nothing. Replaces the global
// operator new, so it runs as a program of its own.

#include "rdbms/rdbms.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace rdbms;
using IntBuffer = Buffer_t<int, int>;

TEST(CacheAllocation, AGetOfCachedRowsAllocatesNothing) {
  ASDatabase db(Config(dorvan_test::server().config("libkelmor.so"), {}));
  ASSession session = db.session();
  session.setAutoCommit(true);
  session.Execute("DROP TABLE IF EXISTS cache_alloc");
  session.Execute("CREATE TABLE cache_alloc (ID INT PRIMARY KEY, NAME VARCHAR(40), NOTE VARCHAR(200), "
                  "AT DATETIME, AMOUNT DOUBLE, PICTURE VARBINARY(64)) ENGINE=InnoDB");
  session.Execute("INSERT INTO cache_alloc VALUES (1, 'short', NULL, '2020-01-02 03:04:05', 1.5, 'ab'), "
                  "(2, 'a somewhat longer name', 'with a note that is longer than the first', NULL, NULL, "
                  "'a longer picture than the first')");
  session.setAutoCommit(false);
  ASCache cache(session, "cache_alloc", 0);
  IntBuffer id(cache.domain()["ID"].getBinding());
  DBVStr name(cache.domain()["NAME"].getBinding());
  for (int key : {1, 2}) {
    id = key;
    ASSERT_TRUE(cache.Get(-1));
  }

  // Alternating rows, so that every hit copies values of other lengths and NULL states.
  const unsigned long long before = dorvan_test::allocationCount.load();
  bool found = true;
  for (int i = 0; i < 1000; ++i) {
    id = 1 + i % 2;
    found = cache.Get(-1) && found;
  }
  for (int i = 0; i < 100; ++i)
    found = cache.Get(i % 2) && found;
  const unsigned long long used = dorvan_test::allocationCount.load() - before;
  EXPECT_TRUE(found);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(name.value(), "a somewhat longer name");

  // A miss keeps a copy of the row: the count sees it.
  cache.Clear();
  id = 1;
  const unsigned long long beforeMiss = dorvan_test::allocationCount.load();
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_GT(dorvan_test::allocationCount.load() - beforeMiss, 0u);
  session.Rollback();
  session.setAutoCommit(true);
  session.Execute("DROP TABLE cache_alloc");
}

} // namespace
