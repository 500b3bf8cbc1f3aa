/*
 * Checks the numeric buffers for int, bigint and double: their ODBC binding, NULL handling,
 * sharing against cloning, type checks on typed views, fixed storage, comparison, assign, printing
 * and the padded comparison of fixed strings. A base_buffer is a handle, so copies of it see one
 * value, while clone() makes an independent one. Expected errors are captured through errorOf and
 * matched by their exact text.
 */
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "tests/buffers/BufferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using buffer_test::errorOf;
using rdbms::base_buffer;
using IntBuffer = rdbms::Buffer_t<int, int>;
using BigintBuffer = rdbms::Buffer_t<long long, long long>;
using DoubleBuffer = rdbms::Buffer_t<double, double>;

// Prints through the buffer's stream operator, so a buffer of an unknown code surfaces that
// operator's error.
std::string printed(const base_buffer& buffer) {
  std::ostringstream out;
  out << buffer;
  return out.str();
}

TEST(NumericBuffer, CarriesTheBindingOfItsType) {
  struct Case {
    base_buffer buffer;
    rdbms::DBType code;
    short cType, sqlType;
    int bytes;
  } cases[] = {{IntBuffer(), rdbms::DB_INTEGER, SQL_C_SLONG, SQL_INTEGER, 4},
               {BigintBuffer(), rdbms::DB_BIGINT, SQL_C_SBIGINT, SQL_BIGINT, 8},
               {DoubleBuffer(), rdbms::DB_DOUBLE, SQL_C_DOUBLE, SQL_DOUBLE, 8}};
  for (auto& c : cases) {
    EXPECT_EQ(c.buffer.getRDBMSType(), c.code);
    EXPECT_EQ(c.buffer.sqlValueType(), c.cType);
    EXPECT_EQ(c.buffer.parameterType(), c.sqlType);
    EXPECT_EQ(c.buffer.sqlDecimalDigits(), 0);
    EXPECT_EQ(c.buffer.bufferSize(), c.bytes);
    EXPECT_EQ(c.buffer.size(), c.bytes);
    EXPECT_EQ(c.buffer.maxSize(), c.bytes);
    // Every numeric buffer reports a column size of 1, whatever its byte width (4 or 8).
    EXPECT_EQ(c.buffer.columnSize(), 1);
    EXPECT_FALSE(c.buffer.getDataNeeded());
    EXPECT_FALSE(c.buffer.needBindingEveryTime());
    EXPECT_TRUE(c.buffer.IsNull());
  }
}

TEST(NumericBuffer, HoldsValuesAndNull) {
  IntBuffer i;
  EXPECT_TRUE(i.IsNull());
  // A fresh buffer is NULL over zeroed storage.
  EXPECT_EQ(*static_cast<int*>(i.getDataPtr()), 0);
  EXPECT_EQ(errorOf([&] { (void)i.value(); }), "Error: null value fetch.");
  i = 7;
  EXPECT_FALSE(i.IsNull());
  EXPECT_EQ(i.value(), 7);
  EXPECT_EQ(static_cast<int>(i), 7);
  // After an assignment the indicator holds SQL_NO_TOTAL rather than a byte count, which is why
  // getDataLength throws next.
  EXPECT_EQ(*i.getStrLen_or_IndPtr(), SQL_NO_TOTAL);
  EXPECT_EQ(errorOf([&] { (void)i.getDataLength(); }),
            "Cannot use getDataLength. The result is either null or cannot be determined.");
  i.SetNull();
  EXPECT_EQ(*i.getStrLen_or_IndPtr(), SQL_NULL_DATA);
  EXPECT_EQ(*static_cast<int*>(i.getDataPtr()), 7) << "the stored form keeps its content while NULL";

  BigintBuffer big(5000000000LL);
  EXPECT_FALSE(big.IsNull());
  EXPECT_EQ(big.value(), 5000000000LL);
}

TEST(NumericBuffer, CopiesOfAHandleShareTheValue) {
  IntBuffer a;
  // Copying the handle shares the implementation, so the typed view built from it sees the later
  // assignment of 42.
  base_buffer shared = a;
  IntBuffer view(shared);
  a = 42;
  EXPECT_EQ(view.value(), 42);
  base_buffer copy = a.clone();
  a = 43;
  // A clone takes the value at the time of cloning, 42, and keeps it after the source moves on to
  // 43.
  EXPECT_EQ(IntBuffer(copy).value(), 42);
  EXPECT_TRUE(IntBuffer().clone().IsNull());
}

TEST(NumericBuffer, TypedViewsRequireTheirCode) {
  base_buffer i = IntBuffer(1);
  // A typed view checks the code of the buffer it wraps, even between two numeric types.
  EXPECT_EQ(errorOf([&] { BigintBuffer b(i); }), "Incompatible Buffer conversion.");
  EXPECT_EQ(errorOf([&] { DoubleBuffer b(i); }), "Incompatible Buffer conversion.");
  EXPECT_EQ(errorOf([&] { IntBuffer b(rdbms::DBVStr(3)); }), "Incompatible Buffer conversion.");
}

TEST(NumericBuffer, FixedStorageNeverGrows) {
  IntBuffer i(3);
  // The storage is the fixed 4 bytes of an int, so any request up to 4 bytes gets the same
  // pointer, and 5 bytes throws.
  EXPECT_EQ(i.getMemoryOfNBytes(4), i.getDataPtr());
  EXPECT_EQ(i.getMemoryOfNBytes(0), i.getDataPtr());
  EXPECT_EQ(errorOf([&] { i.getMemoryOfNBytes(5); }),
            "[base_allocator_t]: getMemoryOfNBytes cannot provide the required memory.");
}

TEST(NumericBuffer, BuffersOverCallerMemoryAreNotReleased) {
  int value = 11;
  class OverMemory : public rdbms::buffer_base_imp {
  public:
    explicit OverMemory(int& v)
        : buffer_base_imp(&v, rdbms::DataBufferImp<int, int>::alloc_, rdbms::DB_INTEGER, SQL_C_SLONG, SQL_INTEGER, 0) {}
    base_buffer clone() const override { return IntBuffer(); }
    bool lessThen(const base_buffer&) const override { return false; }
    bool equalTo(const base_buffer&) const override { return false; }
  };
  {
    base_buffer b(*new OverMemory(value));
    EXPECT_FALSE(b.IsNull());
    // The buffer is not NULL at once and points straight at the caller's variable.
    EXPECT_EQ(b.getDataPtr(), &value);
    *static_cast<int*>(b.getMemoryOfNBytes(4)) = 12;
  }
  // Releasing the handle neither frees nor overwrites the caller's memory.
  EXPECT_EQ(value, 12) << "written in place and left alive";
}

// NULL sorts before every value and equals only NULL; values compare by their type.
TEST(NumericBuffer, ComparesWithNullFirst) {
  const IntBuffer null, five(5), six(6);
  EXPECT_TRUE(null < five);
  EXPECT_FALSE(five < null);
  EXPECT_FALSE(null < null);
  EXPECT_TRUE(null == null);
  EXPECT_FALSE(null == five);
  EXPECT_FALSE(five == null);
  EXPECT_TRUE(five < six);
  EXPECT_FALSE(six < five);
  EXPECT_TRUE(five == IntBuffer(5));
  EXPECT_TRUE(IntBuffer(-1) < IntBuffer(0)) << "signed comparison";

  // NULLs compare without any type check, whereas two values of different types throw, as the next
  // two lines show.
  EXPECT_TRUE(null == DoubleBuffer()) << "NULLs of different types are equal without a conversion";
  EXPECT_FALSE(DoubleBuffer() < null);
  EXPECT_EQ(errorOf([&] { (void)(five == DoubleBuffer(5.0)); }), "Incompatible Buffer conversion.");
  EXPECT_EQ(errorOf([&] { (void)(five < BigintBuffer(5)); }), "Incompatible Buffer conversion.");

  const DoubleBuffer nan(std::numeric_limits<double>::quiet_NaN());
  // NaN is neither equal to itself nor ordered against 1.0, in either direction.
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < DoubleBuffer(1.0));
  EXPECT_FALSE(DoubleBuffer(1.0) < nan);
}

TEST(Assign, CopiesValuesBetweenBuffersOfOneCode) {
  IntBuffer source(9), target;
  target.assign(source);
  EXPECT_EQ(target.value(), 9);
  // After an assign, the length is the int's 4 bytes rather than SQL_NO_TOTAL.
  EXPECT_EQ(target.getDataLength(), 4);
  source = 10;
  EXPECT_EQ(target.value(), 9) << "a copy, not a share";

  BigintBuffer big;
  EXPECT_EQ(errorOf([&] { big.assign(source); }), "Incompatible types in assignment");
  // A refused assign leaves the target as it was, here still NULL.
  EXPECT_TRUE(big.IsNull());

  // Assigning a NULL source makes the target NULL.
  target.assign(IntBuffer());
  EXPECT_TRUE(target.IsNull());

  DoubleBuffer d(2.5);
  d.assign(d);
  EXPECT_EQ(d.value(), 2.5);
  EXPECT_EQ(*d.getStrLen_or_IndPtr(), SQL_NO_TOTAL) << "assigning a buffer to itself changes nothing";
}

TEST(Printing, WritesEachKindOfValue) {
  EXPECT_EQ(printed(IntBuffer()), "<NULL>");
  EXPECT_EQ(printed(IntBuffer(-3)), "-3");
  EXPECT_EQ(printed(BigintBuffer(5000000000LL)), "5000000000");
  EXPECT_EQ(printed(DoubleBuffer(2.5)), "2.5");
  std::ostringstream precise;
  precise.precision(3);
  precise << DoubleBuffer(3.14159);
  // The value is written through the stream itself, so the stream's precision of 3 gives 3.14.
  EXPECT_EQ(precise.str(), "3.14") << "the stream's own formatting";
}

TEST(Printing, RefusesAnUnknownCode) {
  base_buffer odd(*new buffer_test::GuidBuffer);
  // The GuidBuffer code has no printed form, so printing reports the code as a number.
  EXPECT_EQ(errorOf([&] { printed(odd); }), "Unsupported database type: 86");
}

// Each case expects only the sign of the result. Trailing spaces are ignored, but a tab or a
// leading space counts. A null pointer of length 0 acts as an empty string. The byte "\xe9" sorts
// after "e", so bytes are compared as unsigned.
TEST(CompareFixedStrings, IgnoresTrailingBlanksOnly) {
  struct Case {
    const char* a;
    unsigned int la;
    const char* b;
    unsigned int lb;
    int sign;
  } cases[] = {
      {"abc  ", 5, "abc", 3, 0},  {"abc", 3, "abc  ", 5, 0}, {nullptr, 0, nullptr, 0, 0}, {nullptr, 0, "a", 1, -1},
      {"a", 1, nullptr, 0, 1},    {"ab", 2, "abc", 3, -1},   {"ab  ", 4, "abc", 3, -1},   {"abd", 3, "abc", 3, 1},
      {"  ", 2, "", 0, 0},        {" a", 2, "a", 1, -1},     {"ab\t", 3, "ab", 2, 1},     {"\xe9", 1, "e", 1, 1},
      {"abcXYZ", 3, "abc", 3, 0}, // only the counted bytes are compared
  };
  for (const auto& c : cases) {
    const int r = rdbms::compareFixedStrings(c.a, c.la, c.b, c.lb);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
  }
}

} // namespace
