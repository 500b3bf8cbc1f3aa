#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "tests/buffers/BufferTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using buffer_test::errorOf;
using buffer_test::fetchInto;
using Timestamp = rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long>;

tagTIMESTAMP_STRUCT makeStruct(short year, unsigned short month, unsigned short day, unsigned short hour = 0,
                               unsigned short minute = 0, unsigned short second = 0, unsigned int fraction = 0) {
  return tagTIMESTAMP_STRUCT{year, month, day, hour, minute, second, fraction};
}

// Fetches the structure and returns what the calendar check threw, or "no error".
std::string fetchError(Timestamp& t, const tagTIMESTAMP_STRUCT& fetched) {
  try {
    fetchInto(t, &fetched, sizeof fetched);
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "no error";
}

TEST(TimestampBuffer, CarriesItsBinding) {
  Timestamp t;
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ(t.getRDBMSType(), rdbms::DB_TIMESTAMP);
  EXPECT_EQ(t.sqlValueType(), SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(t.parameterType(), SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(t.bufferSize(), 16);
  EXPECT_EQ(t.columnSize(), 1);
  EXPECT_FALSE(t.getDataNeeded());
  EXPECT_FALSE(t.needBindingEveryTime());
  EXPECT_EQ(t.structure().year, 0);
  EXPECT_EQ(errorOf([&] { (void)t.value(); }), "Error: null value fetch.");
}

TEST(TimestampBuffer, BreaksSecondsDownAsUtc) {
  struct Case {
    long seconds;
    tagTIMESTAMP_STRUCT expected;
  } cases[] = {
      {0, makeStruct(1970, 1, 1)},
      {86399, makeStruct(1970, 1, 1, 23, 59, 59)},
      {-1, makeStruct(1969, 12, 31, 23, 59, 59)},
      {951825600, makeStruct(2000, 2, 29, 12, 0, 0)},
      {2147483647, makeStruct(2038, 1, 19, 3, 14, 7)},
  };
  for (const auto& c : cases) {
    Timestamp t(c.seconds);
    EXPECT_FALSE(t.IsNull());
    const tagTIMESTAMP_STRUCT& s = t.structure();
    EXPECT_EQ(s.year, c.expected.year) << c.seconds;
    EXPECT_EQ(s.month, c.expected.month) << c.seconds;
    EXPECT_EQ(s.day, c.expected.day) << c.seconds;
    EXPECT_EQ(s.hour, c.expected.hour) << c.seconds;
    EXPECT_EQ(s.minute, c.expected.minute) << c.seconds;
    EXPECT_EQ(s.second, c.expected.second) << c.seconds;
    EXPECT_EQ(s.fraction, 0u) << c.seconds;
    // And back, as after a fetch of that structure.
    Timestamp fetched;
    fetchInto(fetched, &s, sizeof s);
    EXPECT_EQ(fetched.value(), c.seconds);
  }
}

TEST(TimestampBuffer, FetchDropsTheFractionAndDoesNotCheckTheTime) {
  Timestamp t;
  const tagTIMESTAMP_STRUCT leapDay = makeStruct(2000, 2, 29, 12, 0, 0, 500000000);
  fetchInto(t, &leapDay, 16);
  EXPECT_EQ(t.value(), 951825600);
  const tagTIMESTAMP_STRUCT hour25 = makeStruct(1970, 1, 1, 25);
  fetchInto(t, &hour25, 16);
  EXPECT_EQ(t.value(), 25 * 3600);
  fetchInto(t, &hour25, SQL_NULL_DATA);
  EXPECT_TRUE(t.IsNull());
}

TEST(TimestampBuffer, InvalidDatesFailWithTheCalendarsOwnExceptions) {
  struct Case {
    tagTIMESTAMP_STRUCT fetched;
    const char* message;
  } cases[] = {
      {makeStruct(2001, 2, 29), "Day of month is not valid for year"},
      {makeStruct(2000, 13, 1), "Month number is out of range 1..12"},
      {makeStruct(1399, 1, 1), "Year is out of valid range: 1400..9999"},
      {makeStruct(2000, 0, 0), "Day of month value is out of range 1..31"},
      {makeStruct(2000, 1, 32), "Day of month value is out of range 1..31"},
      {makeStruct(-5, 1, 1), "Year is out of valid range: 1400..9999"},
  };
  for (const auto& c : cases) {
    Timestamp t(1234);
    EXPECT_EQ(fetchError(t, c.fetched), c.message);
    *t.getStrLen_or_IndPtr() = SQL_NO_TOTAL;
    EXPECT_EQ(t.value(), 1234) << "the seconds stay as they were";
  }
}

TEST(TimestampBuffer, RefusesSecondsTheStructureCannotHold) {
  Timestamp t(5);
  const long tooLate = 1000000000000000L;
  EXPECT_EQ(errorOf([&] { t = tooLate; }),
            "[TimestampBuffer]: seconds out of the range of a timestamp: 1000000000000000");
  EXPECT_EQ(t.value(), 5);
  EXPECT_EQ(t.structure().second, 5);
}

TEST(TimestampBuffer, ComparesSecondsAndClones) {
  Timestamp early(10), late(20), null;
  EXPECT_TRUE(early < late);
  EXPECT_FALSE(late < early);
  EXPECT_TRUE(null == Timestamp());
  EXPECT_TRUE(null < early);
  EXPECT_TRUE(early == Timestamp(10));
  EXPECT_EQ(errorOf([&] { (void)(early == rdbms::Buffer_t<int, int>(10)); }), "Incompatible Buffer conversion.");
  EXPECT_EQ(errorOf([&] { (void)(early < rdbms::Buffer_t<long long, long long>(10)); }),
            "Incompatible Buffer conversion.");

  Timestamp copy(late.clone());
  late = 30;
  EXPECT_EQ(copy.value(), 20);
  EXPECT_EQ(copy.structure().second, 20);
  EXPECT_TRUE(Timestamp(null.clone()).IsNull());

  Timestamp target;
  target.assign(copy);
  EXPECT_EQ(target.value(), 20);
  EXPECT_EQ(target.getDataLength(), 16);

  std::ostringstream out;
  out << copy;
  EXPECT_EQ(out.str(), "20");
}

} // namespace
