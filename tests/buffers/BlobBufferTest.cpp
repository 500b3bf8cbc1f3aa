/*
 * Checks the binary buffer against its binding, its size limit, reads after a fetch, rebinding
 * while NULL, comparison, cloning and assignment. A limit of 0 means no limit. A buffer built from
 * a value takes that value's size as its limit. Values come from the bytes helper, and reads after
 * a fetch go through getDataInto, which sets the length before asking for memory.
 */
#include "rdbms/buffers/BlobBuffer.h"
#include "tests/buffers/BufferTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using buffer_test::errorOf;
using buffer_test::getDataInto;
using Platform::Types::Binary;
using rdbms::DBBlob;

// Builds n bytes that count up from first and wrap through the unsigned char cast, so bytes(3) and
// bytes(2, 7) differ in both length and content.
Binary bytes(unsigned int n, unsigned char first = 1) {
  Binary b(n);
  for (unsigned int i = 0; i < n; ++i)
    b.writablePtr()[i] = static_cast<unsigned char>(first + i);
  return b;
}

TEST(BlobBuffer, CarriesItsBinding) {
  DBBlob b(0);
  EXPECT_TRUE(b.IsNull());
  EXPECT_EQ(b.getRDBMSType(), rdbms::DB_BINARY);
  EXPECT_EQ(b.sqlValueType(), SQL_C_BINARY);
  EXPECT_EQ(b.parameterType(), SQL_LONGVARBINARY);
  // A blob is read after the fetch rather than bound to a column, and it is bound again before
  // every execution.
  EXPECT_TRUE(b.getDataNeeded());
  EXPECT_TRUE(b.needBindingEveryTime());
  b = bytes(6);
  EXPECT_EQ(b.bufferSize(), 6);
  EXPECT_EQ(b.size(), 6);
  EXPECT_EQ(b.columnSize(), 6);
  // The 0 passed to the constructor is reported back as the limit, while size and columnSize
  // follow the stored value.
  EXPECT_EQ(b.maxSize(), 0);
  EXPECT_EQ(b.getDataLength(), 6);
  EXPECT_EQ(b.getDataPtr(), b.value().data());
  std::ostringstream out;
  out << b;
  // Printing shows a marker only, never the bytes.
  EXPECT_EQ(out.str(), "<BLOB>");
}

TEST(BlobBuffer, EnforcesItsSizeLimit) {
  DBBlob unlimited(0);
  unlimited = bytes(100000);
  EXPECT_EQ(unlimited.value().size(), 100000u);

  DBBlob four(4);
  EXPECT_EQ(four.maxSize(), 4);
  // A value over the limit is refused before anything is stored, so a buffer that was NULL stays
  // NULL.
  EXPECT_EQ(errorOf([&] { four = bytes(5); }), "Error: new blob size exceeds maximal size.");
  EXPECT_TRUE(four.IsNull());
  four = bytes(4);
  EXPECT_EQ(four.value(), bytes(4));

  DBBlob first(bytes(3));
  // The limit comes from the first value, here 3, so a 4-byte value is refused, while a shorter
  // 2-byte value is taken.
  EXPECT_EQ(first.maxSize(), 3);
  EXPECT_EQ(errorOf([&] { first = bytes(4); }), "Error: new blob size exceeds maximal size.");
  EXPECT_EQ(first.value(), bytes(3)) << "a refused value changes nothing";
  first = bytes(2, 9);
  EXPECT_EQ(first.value(), bytes(2, 9));
}

TEST(BlobBuffer, ReadsFetchedDataAtItsLength) {
  DBBlob b(8);
  const Binary data = bytes(5, 40);
  getDataInto(b, data.data(), 5);
  EXPECT_EQ(b.value(), data);
  getDataInto(b, nullptr, 0);
  EXPECT_FALSE(b.IsNull()) << "an empty value is not NULL";
  EXPECT_EQ(b.value().size(), 0u);
  getDataInto(b, nullptr, SQL_NULL_DATA);
  EXPECT_TRUE(b.IsNull());
  *b.getStrLen_or_IndPtr() = 9;
  EXPECT_EQ(errorOf([&] { b.getMemoryOfNBytes(9); }), "Error: requested memory size exceeds maximal blob size.");
}

TEST(BlobBuffer, ZeroBytesMakeAPresentValueEmptyAndLeaveNullAlone) {
  DBBlob present(bytes(3));
  // A request for zero bytes returns no memory at all. It makes a present value empty, but leaves
  // a NULL buffer NULL.
  EXPECT_EQ(present.getMemoryOfNBytes(0), nullptr);
  EXPECT_FALSE(present.IsNull());
  EXPECT_EQ(present.getDataLength(), 0);
  EXPECT_EQ(present.value().size(), 0u);
  DBBlob null(0);
  EXPECT_EQ(null.getMemoryOfNBytes(0), nullptr);
  EXPECT_TRUE(null.IsNull());
}

// Before every execution the parameter is bound again at its current block;
// a NULL parameter must not turn into its old bytes on the way.
TEST(BlobBuffer, BindingANullParameterAgainKeepsItNull) {
  DBBlob parameter(0);
  parameter = bytes(4);
  parameter.SetNull();
  // Rebinding at the current size still hands back the old block, but the indicator must stay
  // SQL_NULL_DATA.
  void* at = parameter.getMemoryOfNBytes(static_cast<unsigned int>(parameter.bufferSize()));
  EXPECT_NE(at, nullptr);
  EXPECT_TRUE(parameter.IsNull());
  EXPECT_EQ(*parameter.getStrLen_or_IndPtr(), SQL_NULL_DATA);

  parameter = bytes(2);
  parameter.getMemoryOfNBytes(static_cast<unsigned int>(parameter.bufferSize()));
  // After a new value, the same rebinding reports that value's length, 2.
  EXPECT_EQ(*parameter.getStrLen_or_IndPtr(), 2);
}

TEST(BlobBuffer, ComparesClonesAndAssigns) {
  DBBlob a(bytes(3)), b(bytes(3)), null(0);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(null < a);
  // Two NULL blobs are equal even when their limits differ, here 0 and 5.
  EXPECT_TRUE(null == DBBlob(5));
  DBBlob c(bytes(2, 7));
  // Two values compare in the same order as the Binary values they hold.
  EXPECT_EQ(a < c, bytes(3) < bytes(2, 7));

  DBBlob limited(10);
  limited = bytes(6);
  DBBlob copy(limited.clone());
  // A clone keeps the limit of 10 and holds its own copy, so a later assignment to the source
  // leaves it at bytes(6).
  EXPECT_EQ(copy.maxSize(), 10);
  EXPECT_EQ(copy.value(), bytes(6));
  limited = bytes(1);
  EXPECT_EQ(copy.value(), bytes(6));
  DBBlob nullCopy(null.clone());
  EXPECT_TRUE(nullCopy.IsNull());

  // A target holding a shorter block takes the whole source value.
  DBBlob target(0);
  target = bytes(2);
  target.assign(copy);
  EXPECT_EQ(target.value(), bytes(6));
  EXPECT_EQ(target.getDataLength(), 6);
  DBBlob small(4);
  // Assignment is bound by the target's limit: 6 source bytes exceed the limit of 4.
  EXPECT_EQ(errorOf([&] { small.assign(copy); }), "Error: requested memory size exceeds maximal blob size.");
  DBBlob fromNull(0);
  fromNull.assign(a);
  EXPECT_EQ(fromNull.value(), bytes(3));
  EXPECT_FALSE(fromNull.IsNull());

  // An empty value assigned to a NULL target that still holds an old block:
  // the target becomes empty, not the old bytes under a length of 0.
  DBBlob empty(0);
  empty = Binary(0);
  DBBlob wasNull(0);
  wasNull = bytes(5);
  wasNull.SetNull();
  wasNull.assign(empty);
  EXPECT_FALSE(wasNull.IsNull());
  EXPECT_EQ(wasNull.getDataLength(), 0);
  EXPECT_EQ(wasNull.value(), Binary(0));
  EXPECT_TRUE(wasNull == empty);
}

} // namespace
