#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "tests/buffers/BufferTestSupport.h"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <vector>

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
      {makeStruct(10000, 1, 1), "Year is out of valid range: 1400..9999"},
      {makeStruct(2100, 2, 29), "Day of month is not valid for year"},
      {makeStruct(1900, 2, 29), "Day of month is not valid for year"},
      {makeStruct(2000, 4, 31), "Day of month is not valid for year"},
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

// The calendar that reads fetched dates knows the years 1400 to 9999; an
// instant outside them would be stored by the server (or turned into a zero
// date) and never read back, so it is refused before it reaches the structure.
TEST(TimestampBuffer, RefusesInstantsAFetchCouldNotReadBack) {
  struct Case {
    long seconds;
    bool accepted;
  } cases[] = {
      {-62198841600L, false}, // -0001-01-01 00:00:00
      {-17987443201L, false}, // 1399-12-31 23:59:59
      {-17987443200L, true},  // 1400-01-01 00:00:00
      {253402300799L, true},  // 9999-12-31 23:59:59
      {253402300800L, false}, // 10000-01-01 00:00:00
  };
  for (const auto& c : cases) {
    const std::string refusal =
        "[TimestampBuffer]: seconds out of the range of a timestamp: " + std::to_string(c.seconds);
    Timestamp assigned(5);
    EXPECT_EQ(errorOf([&] { assigned = c.seconds; }), c.accepted ? "no error" : refusal);
    EXPECT_EQ(errorOf([&] { Timestamp made(c.seconds); }), c.accepted ? "no error" : refusal);
    if (c.accepted) {
      Timestamp fetched;
      fetchInto(fetched, &assigned.structure(), 16);
      EXPECT_EQ(fetched.value(), c.seconds);
    } else {
      EXPECT_EQ(assigned.value(), 5) << c.seconds;
      EXPECT_EQ(assigned.structure().second, 5) << c.seconds;
    }
  }
}

// A structure written in place (not assigned) is checked when it is bound as a parameter.
TEST(TimestampBuffer, ChecksAStoredDateOnRequest) {
  Timestamp t;
  EXPECT_EQ(errorOf([&] { t.checkStoredDate(); }), "no error") << "NULL sends no date";
  const tagTIMESTAMP_STRUCT beyond = makeStruct(10000, 1, 1);
  const tagTIMESTAMP_STRUCT leapless = makeStruct(2001, 2, 29);
  for (const tagTIMESTAMP_STRUCT* stored : {&beyond, &leapless}) {
    std::memcpy(t.getMemoryOfNBytes(16), stored, 16);
    *t.getStrLen_or_IndPtr() = 16;
    EXPECT_EQ(errorOf([&] { t.checkStoredDate(); }),
              stored == &beyond ? "[TimestampBuffer]: stored date out of the range of a timestamp: 10000-01-01"
                                : "[TimestampBuffer]: stored date out of the range of a timestamp: 2001-02-29");
  }
  t = 0;
  EXPECT_EQ(errorOf([&] { t.checkStoredDate(); }), "no error");
}

// The breakdown and the read-back are computed without the system's gmtime and
// without building the calendar's date objects for valid dates; both must give
// exactly what those give, over the whole range.
TEST(TimestampBuffer, AgreesWithTheSystemAndTheCalendarOverTheWholeRange) {
  namespace greg = boost::gregorian;
  namespace pt = boost::posix_time;
  const long first = -17987443200L, last = 253402300799L;
  std::vector<long> samples = {first, first + 1, -86401,    -86400,    -1,          0,        1,
                               86399, 86400,     951782400, 951868799, 4107542400L, last - 1, last};
  for (long s = first; s < last; s += 86400L * 3659 + 3607) // about every ten years, at varying times of day
    samples.push_back(s);
  for (long year = 1401; year <= 9999; year += 97) // around the turn of a year, leap and common ones
    samples.push_back((greg::date(static_cast<unsigned short>(year), 1, 1) - greg::date(1970, 1, 1)).days() * 86400L -
                      1);
  // One buffer each way is reused from sample to sample, so that a date equal
  // to the last one converted (consecutive seconds) and a different one both occur.
  Timestamp assigned, fetched;
  for (long seconds : samples) {
    Timestamp made(seconds);
    assigned = seconds;
    ASSERT_EQ(std::memcmp(&made.structure(), &assigned.structure(), 16), 0) << seconds;
    const Timestamp& t = assigned;
    const std::time_t time = seconds;
    std::tm expected{};
    ASSERT_NE(gmtime_r(&time, &expected), nullptr);
    const tagTIMESTAMP_STRUCT& s = t.structure();
    EXPECT_EQ(s.year, expected.tm_year + 1900) << seconds;
    EXPECT_EQ(s.month, expected.tm_mon + 1) << seconds;
    EXPECT_EQ(s.day, expected.tm_mday) << seconds;
    EXPECT_EQ(s.hour, expected.tm_hour) << seconds;
    EXPECT_EQ(s.minute, expected.tm_min) << seconds;
    EXPECT_EQ(s.second, expected.tm_sec) << seconds;

    // Read back, also with an hour beyond the day, against the calendar's own date and time types.
    for (unsigned short hour : {s.hour, static_cast<unsigned short>(s.hour + 40)}) {
      tagTIMESTAMP_STRUCT stored = s;
      stored.hour = hour;
      const pt::ptime point(greg::date(static_cast<unsigned short>(s.year), s.month, s.day),
                            pt::hours(hour) + pt::minutes(s.minute) + pt::seconds(s.second));
      fetchInto(fetched, &stored, 16);
      EXPECT_EQ(fetched.value(), (point - pt::ptime(greg::date(1970, 1, 1))).total_seconds()) << seconds;
      Timestamp fresh;
      fetchInto(fresh, &stored, 16);
      EXPECT_EQ(fresh.value(), fetched.value()) << seconds;
    }
  }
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
