// The row cache: rows read once by key, changed, added and removed through it.

#include "tests/conformance/Conformance.h"

using conformance::itemsSeenBy;
using conformance::Row;
using rdbms::ASSession;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using Rows = std::vector<Row>;

TEST_P(CacheConformance, RowsAreReadByKeyAndChangedAddedAndRemovedThroughTheCache) {
  if (!can().rowCache)
    GTEST_SKIP() << "the backend has no row cache";
  ASSession session = db().session();
  session.setAutoCommit(true);
  rdbms::ASCache cache(session, items(), 0);
  rdbms::ASDomain row = cache.domain();
  Buffer_t<int, int> id(row["id"].getBinding());
  DBVStr name(row["name"].getBinding());

  id = 2;
  // A hit loads the row whose key is in the id buffer into the name buffer and caches it. The miss
  // on 9 below leaves Size at 1.
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_EQ(name.value(), "two");
  EXPECT_EQ(cache.Size(), 1);
  id = 9;
  EXPECT_FALSE(cache.Get(-1)) << "no such row";
  EXPECT_EQ(cache.Size(), 1);

  id = 2;
  ASSERT_TRUE(cache.Get(-1));
  name = "deux";
  // Writes the changed name of the row just read back through the cache.
  cache.Put();
  id = 4;
  name = "four";
  cache.Insert();
  id = 3;
  ASSERT_TRUE(cache.Get(-1));
  // Removes row 3, which Get loaded first.
  cache.Delete();
  EXPECT_EQ(itemsSeenBy(db().plainSQLSession()), (Rows{{1, "one"}, {2, "deux"}, {4, "four"}}));

  // A hit serves what the cache holds.
  id = 2;
  // The buffer is set before Get to show that a hit overwrites it with the cached "deux".
  name = "changed here only";
  ASSERT_TRUE(cache.Get(-1));
  EXPECT_EQ(name.value(), "deux");
}
