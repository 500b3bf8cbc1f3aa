// Counts heap allocations made while rows are decoded after a fetch: the
// per-row path must not allocate for numbers and timestamps, and a string
// buffer may allocate only for its own user string.

#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "tests/buffers/BufferTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

using buffer_test::fetchInto;

// Allocations made by `rows` calls of `fetchRow`, after one call to warm up.
template <class F> long allocationsPerRows(int rows, F fetchRow) {
  fetchRow(0);
  const long before = dorvan_test::allocationCount.load();
  for (int i = 1; i <= rows; ++i)
    fetchRow(i);
  return dorvan_test::allocationCount.load() - before;
}

TEST(FetchAllocations, NumbersAndTimestampsAllocateNothing) {
  rdbms::Buffer_t<int, int> i;
  rdbms::Buffer_t<double, double> d;
  rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long> t;
  const tagTIMESTAMP_STRUCT stamp{2020, 5, 17, 10, 11, 12, 0};
  EXPECT_EQ(allocationsPerRows(100,
                               [&](int row) {
                                 fetchInto(i, &row, 4);
                                 const double value = row * 0.5;
                                 fetchInto(d, &value, 8);
                                 fetchInto(t, &stamp, 16);
                               }),
            0);
}

TEST(FetchAllocations, StringsReuseTheirUserString) {
  rdbms::DBVStr utf8(64), ucs2(64);
  ucs2.setBindingType(rdbms::STR_BINDING_UCS2);
  const std::string text = "a fetched value of some length, longer than a short string \xc3\xa9";
  std::u16string units = u"a fetched value of some length, longer than a short string \u00e9";
  const long first = dorvan_test::allocationCount.load();
  fetchInto(utf8, text.data(), static_cast<SQLLEN>(text.size()));
  EXPECT_EQ(dorvan_test::allocationCount.load() - first, 1) << "the first row makes the user string";
  EXPECT_EQ(allocationsPerRows(100,
                               [&](int) {
                                 fetchInto(utf8, text.data(), static_cast<SQLLEN>(text.size()));
                                 fetchInto(ucs2, units.data(), static_cast<SQLLEN>(units.size() * 2));
                               }),
            0);
  EXPECT_EQ(utf8.value(), text);
  EXPECT_EQ(ucs2.value(), text);
}

} // namespace
