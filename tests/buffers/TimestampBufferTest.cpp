#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "tests/buffers/BufferTestSupport.h"

#include <gtest/gtest.h>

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

// What a log line shows of the buffer.
std::string printed(const rdbms::base_buffer& buffer) {
  std::ostringstream out;
  out << buffer;
  return out.str();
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

TEST(TimestampBuffer, FetchKeepsTheFractionAndDoesNotCheckTheTime) {
  Timestamp t;
  const tagTIMESTAMP_STRUCT leapDay = makeStruct(2000, 2, 29, 12, 0, 0, 500000000);
  fetchInto(t, &leapDay, 16);
  EXPECT_EQ(t.value(), 951825600);
  EXPECT_EQ(t.microseconds(), 951825600500000LL);
  EXPECT_EQ(t.structure().fraction, 500000000u);
  const tagTIMESTAMP_STRUCT hour25 = makeStruct(1970, 1, 1, 25);
  fetchInto(t, &hour25, 16);
  EXPECT_EQ(t.value(), 25 * 3600);
  EXPECT_EQ(t.microseconds(), 25 * 3600 * 1000000LL);
  fetchInto(t, &hour25, SQL_NULL_DATA);
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ(errorOf([&] { (void)t.microseconds(); }), "Error: null value fetch.");
}

TEST(TimestampBuffer, MicrosecondsGoIntoTheFraction) {
  struct Case {
    long long microseconds;
    tagTIMESTAMP_STRUCT expected;
  } cases[] = {
      {1, makeStruct(1970, 1, 1, 0, 0, 0, 1000)},
      {-1, makeStruct(1969, 12, 31, 23, 59, 59, 999999000)},
      {951825600123456LL, makeStruct(2000, 2, 29, 12, 0, 0, 123456000)},
      {-62135596800000000LL, makeStruct(1, 1, 1)},
      {253402300799999999LL, makeStruct(9999, 12, 31, 23, 59, 59, 999999000)},
  };
  for (const auto& c : cases) {
    Timestamp t;
    t.setMicroseconds(c.microseconds);
    EXPECT_FALSE(t.IsNull());
    EXPECT_EQ(std::memcmp(&t.structure(), &c.expected, 16), 0) << c.microseconds;
    EXPECT_EQ(t.microseconds(), c.microseconds);
    Timestamp fetched;
    fetchInto(fetched, &t.structure(), 16);
    EXPECT_EQ(fetched.microseconds(), c.microseconds);
  }
  Timestamp t(5);
  EXPECT_EQ(errorOf([&] { t.setMicroseconds(253402300800000000LL); }),
            "[TimestampBuffer]: seconds out of the range of a timestamp: 253402300800");
  EXPECT_EQ(errorOf([&] { t.setMicroseconds(-62135596800000001LL); }),
            "[TimestampBuffer]: seconds out of the range of a timestamp: -62135596801");
  EXPECT_EQ(t.microseconds(), 5000000);
  t.setMicroseconds(1500000);
  t = 7;
  EXPECT_EQ(t.structure().fraction, 0u) << "whole seconds clear the fraction";
}

// A server stores dates that have no instant (a month or day 0 by default, the
// 31st of February under ALLOW_INVALID_DATES): the fetch keeps them as they
// are, and only reading their seconds fails.
TEST(TimestampBuffer, DatesWithoutSecondsAreKeptAndOnlyTheirSecondsFail) {
  const tagTIMESTAMP_STRUCT cases[] = {
      makeStruct(2020, 0, 0),  makeStruct(2020, 2, 0, 10, 11, 12),
      makeStruct(2004, 2, 31), makeStruct(2001, 2, 29),
      makeStruct(1900, 2, 29), makeStruct(2000, 4, 31),
      makeStruct(2000, 13, 1), makeStruct(2000, 1, 32),
      makeStruct(10000, 1, 1), makeStruct(-5, 1, 1),
  };
  for (const auto& fetched : cases) {
    const std::string text = rdbms::timestampText(fetched);
    Timestamp t(1234);
    EXPECT_EQ(errorOf([&] { fetchInto(t, &fetched, 16); }), "no error") << text;
    EXPECT_FALSE(t.IsNull());
    EXPECT_FALSE(t.isCalendarDate());
    EXPECT_EQ(std::memcmp(&t.structure(), &fetched, 16), 0) << text;
    const std::string refusal =
        "[TimestampBuffer]: " + text + " is not a calendar date, so it has no seconds since 1970.";
    EXPECT_EQ(errorOf([&] { (void)t.value(); }), refusal);
    EXPECT_EQ(errorOf([&] { (void)t.microseconds(); }), refusal);
    EXPECT_EQ(printed(t), text) << "a log line shows it as stored";

    // Copies keep it; it equals only itself and sorts by its fields.
    Timestamp copy(t.clone());
    EXPECT_EQ(std::memcmp(&copy.structure(), &fetched, 16), 0) << text;
    EXPECT_TRUE(copy == t);
    Timestamp assigned;
    assigned.assign(t);
    EXPECT_TRUE(assigned == t);
    EXPECT_FALSE(assigned.isCalendarDate());
    EXPECT_FALSE(t == Timestamp(0));
    tagTIMESTAMP_STRUCT later = fetched;
    ++later.second;
    Timestamp next;
    fetchInto(next, &later, 16);
    EXPECT_TRUE(t < next) << text;
    EXPECT_FALSE(next < t) << text;

    // A calendar date fetched next has its seconds again.
    const tagTIMESTAMP_STRUCT valid = makeStruct(1970, 1, 2);
    fetchInto(t, &valid, 16);
    EXPECT_TRUE(t.isCalendarDate());
    EXPECT_EQ(t.value(), 86400);
  }
  // Among calendar dates, one without seconds sorts by its fields.
  Timestamp zeroDay, first, last;
  const tagTIMESTAMP_STRUCT zero = makeStruct(2020, 2, 0), firstOfMonth = makeStruct(2020, 2, 1),
                            endOfJanuary = makeStruct(2020, 1, 31);
  fetchInto(zeroDay, &zero, 16);
  fetchInto(first, &firstOfMonth, 16);
  fetchInto(last, &endOfJanuary, 16);
  EXPECT_TRUE(last < zeroDay);
  EXPECT_TRUE(zeroDay < first);
}

// The years before 1400 are read exactly, back to the year 0 a server stores.
TEST(TimestampBuffer, ReadsTheYearsBefore1400) {
  struct Case {
    tagTIMESTAMP_STRUCT fetched;
    long seconds;
  } cases[] = {
      {makeStruct(1399, 12, 31, 23, 59, 59), -17987443201L},
      {makeStruct(1000, 1, 1), -30610224000L},
      {makeStruct(999, 12, 31, 23, 59, 59, 999999000), -30610224001L},
      {makeStruct(1, 1, 1), -62135596800L},
      {makeStruct(0, 1, 1), -62167219200L},
      {makeStruct(0, 3, 1), -62162035200L}, // after the 29th of February: the year 0 is a leap year
  };
  for (const auto& c : cases) {
    Timestamp t;
    EXPECT_EQ(errorOf([&] { fetchInto(t, &c.fetched, 16); }), "no error") << c.seconds;
    EXPECT_TRUE(t.isCalendarDate()) << c.seconds;
    EXPECT_EQ(t.value(), c.seconds);
    EXPECT_EQ(t.microseconds(), c.seconds * 1000000LL + c.fetched.fraction / 1000);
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

// A value is sent only for the years 1 to 9999: the driver refuses the year 0
// and the server has no later year.
TEST(TimestampBuffer, RefusesInstantsThatCannotBeSent) {
  struct Case {
    long seconds;
    bool accepted;
  } cases[] = {
      {-62198841600L, false}, // -0001-01-01 00:00:00
      {-62135596801L, false}, // 0000-12-31 23:59:59
      {-62135596800L, true},  // 0001-01-01 00:00:00
      {-30610224001L, true},  // 0999-12-31 23:59:59
      {-17987443201L, true},  // 1399-12-31 23:59:59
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
      EXPECT_EQ(errorOf([&] { assigned.checkStoredDate(); }), "no error") << c.seconds;
      Timestamp fetched;
      fetchInto(fetched, &assigned.structure(), 16);
      EXPECT_EQ(fetched.value(), c.seconds);
    } else {
      EXPECT_EQ(assigned.value(), 5) << c.seconds;
      EXPECT_EQ(assigned.structure().second, 5) << c.seconds;
    }
  }
}

// A structure written in place (not assigned) is checked when it is bound as a
// parameter: the driver refuses a month or day 0 and the year 0, and the
// server turns a date that does not exist into a zero date.
TEST(TimestampBuffer, ChecksAStoredDateOnRequest) {
  Timestamp t;
  EXPECT_EQ(errorOf([&] { t.checkStoredDate(); }), "no error") << "NULL sends no date";
  const struct {
    tagTIMESTAMP_STRUCT stored;
    const char* date;
  } refused[] = {{makeStruct(10000, 1, 1), "10000-01-01"},
                 {makeStruct(2001, 2, 29), "2001-02-29"},
                 {makeStruct(2020, 0, 0), "2020-00-00"},
                 {makeStruct(2020, 13, 1), "2020-13-01"},
                 {makeStruct(0, 1, 1), "0000-01-01"}};
  for (const auto& r : refused) {
    std::memcpy(t.getMemoryOfNBytes(16), &r.stored, 16);
    *t.getStrLen_or_IndPtr() = 16;
    EXPECT_EQ(errorOf([&] { t.checkStoredDate(); }),
              std::string("[TimestampBuffer]: stored date out of the range of a timestamp: ") + r.date);
  }
  const tagTIMESTAMP_STRUCT early = makeStruct(1, 1, 1);
  std::memcpy(t.getMemoryOfNBytes(16), &early, 16);
  EXPECT_EQ(errorOf([&] { t.checkStoredDate(); }), "no error");
  t = 0;
  EXPECT_EQ(errorOf([&] { t.checkStoredDate(); }), "no error");
}

// The breakdown and the read-back are computed without the system's gmtime and
// timegm; both must give exactly what those give, over the whole range.
TEST(TimestampBuffer, AgreesWithTheSystemOverTheWholeRange) {
  const long first = -62135596800L, last = 253402300799L;
  std::vector<long> samples = {first, first + 1, -86401,    -86400,    -1,          0,        1,
                               86399, 86400,     951782400, 951868799, 4107542400L, last - 1, last};
  for (long s = first; s < last; s += 86400L * 3659 + 3607) // about every ten years, at varying times of day
    samples.push_back(s);
  for (int year = 2; year <= 9999; year += 97) { // around the turn of a year, leap and common ones
    std::tm newYear{};
    newYear.tm_year = year - 1900;
    newYear.tm_mday = 1;
    samples.push_back(static_cast<long>(timegm(&newYear)) - 1);
  }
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

    // Read back, also with an hour beyond the day.
    for (unsigned short hour : {s.hour, static_cast<unsigned short>(s.hour + 40)}) {
      tagTIMESTAMP_STRUCT stored = s;
      stored.hour = hour;
      std::tm broken = expected;
      broken.tm_hour = hour;
      fetchInto(fetched, &stored, 16);
      EXPECT_EQ(fetched.value(), static_cast<long>(timegm(&broken))) << seconds;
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

  EXPECT_EQ(printed(copy), "20");
}

// Values of one second that differ in their microseconds are different values,
// and copies of either kind keep the microseconds.
TEST(TimestampBuffer, TheFractionCountsAndIsCopied) {
  Timestamp whole, later;
  whole.setMicroseconds(20000000);
  later.setMicroseconds(20000001);
  EXPECT_FALSE(whole == later);
  EXPECT_TRUE(whole < later);
  EXPECT_FALSE(later < whole);
  EXPECT_TRUE(later < Timestamp(21));

  Timestamp copy(later.clone());
  EXPECT_EQ(copy.microseconds(), 20000001);
  EXPECT_TRUE(copy == later);
  Timestamp target;
  target.assign(later);
  EXPECT_EQ(target.microseconds(), 20000001);
  EXPECT_EQ(target.structure().fraction, 1000u);
}

} // namespace
