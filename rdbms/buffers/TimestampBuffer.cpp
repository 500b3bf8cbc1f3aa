#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/core/Error.h"

#include <boost/date_time/gregorian_calendar.hpp>
#include <boost/date_time/year_month_day.hpp>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace rdbms {

const allocator_t<tagTIMESTAMP_STRUCT> TimestampBufferImp::alloc_{};

namespace {

// The Gregorian calendar's arithmetic over plain numbers: the calendar's own
// date types accept only the years 1400 to 9999, while a server stores dates
// from the year 0 on.
using YearMonthDay = boost::date_time::year_month_day_base<unsigned short, unsigned short, unsigned short>;
using Calendar = boost::date_time::gregorian_calendar_base<YearMonthDay, unsigned long>;

constexpr long secondsPerDay = 86400;
constexpr long microsecondsPerSecond = 1000000;
constexpr unsigned long nanosecondsPerMicrosecond = 1000;

// The calendar's day number of a date, as a signed count (the calendar's own type is unsigned).
constexpr long dayNumber(unsigned short year, unsigned short month, unsigned short day) {
  return static_cast<long>(Calendar::day_number(YearMonthDay(year, month, day)));
}

constexpr long epochDay = dayNumber(1970, 1, 1);

// The first and the last second of the years a value can be sent in (1 to
// 9999): the driver refuses the year 0, and the server has no later year.
constexpr long firstStorableSecond = (dayNumber(1, 1, 1) - epochDay) * secondsPerDay;
constexpr long lastStorableSecond = (dayNumber(9999, 12, 31) - epochDay + 1) * secondsPerDay - 1;

[[noreturn]] void outOfRange(long long seconds) {
  processError(RDBMS_GENERAL_ERROR,
               "[TimestampBuffer]: seconds out of the range of a timestamp: " + std::to_string(seconds));
}

// A date's fields in one word, to tell it from the last one converted: the
// year, month and day lead the structure and are copied in and out at once.
std::uint64_t packedDate(const tagTIMESTAMP_STRUCT& t) {
  static_assert(offsetof(tagTIMESTAMP_STRUCT, month) == 2 && offsetof(tagTIMESTAMP_STRUCT, day) == 4 &&
                    offsetof(tagTIMESTAMP_STRUCT, hour) == 6,
                "the date leads the structure, in six bytes");
  std::uint64_t word = 0;
  std::memcpy(&word, &t, 6);
  return word;
}

constexpr std::uint64_t noDate = ~std::uint64_t(0);

// `seconds` as UTC calendar time in the ODBC structure, fraction 0. Proleptic
// Gregorian like the system's gmtime, without its per-call time-zone lock.
// `cachedDate` and `cachedDays` hold the last date converted and are updated.
tagTIMESTAMP_STRUCT breakDown(long seconds, std::uint64_t& cachedDate, long& cachedDays) {
  if (seconds < firstStorableSecond || seconds > lastStorableSecond)
    outOfRange(seconds);
  // Floor division, so that instants before 1970 fall on the day they belong to.
  long days = seconds / secondsPerDay;
  long second = seconds % secondsPerDay;
  if (second < 0) {
    second += secondsPerDay;
    --days;
  }
  tagTIMESTAMP_STRUCT result;
  if (cachedDate != noDate && days == cachedDays) {
    std::memcpy(&result, &cachedDate, 6);
  } else {
    const YearMonthDay date = Calendar::from_day_number(static_cast<unsigned long>(epochDay + days));
    result.year = static_cast<SQLSMALLINT>(date.year);
    result.month = date.month;
    result.day = date.day;
    cachedDate = packedDate(result);
    cachedDays = days;
  }
  result.hour = static_cast<SQLUSMALLINT>(second / 3600);
  result.minute = static_cast<SQLUSMALLINT>(second / 60 % 60);
  result.second = static_cast<SQLUSMALLINT>(second % 60);
  result.fraction = 0;
  return result;
}

// Whether the structure holds a date of the calendar in the years `firstYear` to 9999.
bool holdsCalendarDate(const tagTIMESTAMP_STRUCT& stored, int firstYear) {
  return stored.year >= firstYear && stored.year <= 9999 && stored.month >= 1 && stored.month <= 12 &&
         stored.day >= 1 &&
         stored.day <= Calendar::end_of_month_day(static_cast<unsigned short>(stored.year), stored.month);
}

// Negative, 0 or positive as `a` sorts before, with or after `b`, field by field.
template <class T> int compareField(T a, T b) { return a < b ? -1 : b < a ? 1 : 0; }

} // namespace

std::string timestampText(const tagTIMESTAMP_STRUCT& value) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", int(value.year), unsigned(value.month),
                             unsigned(value.day), unsigned(value.hour), unsigned(value.minute), unsigned(value.second));
  if (value.fraction != 0)
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%06lu",
                            static_cast<unsigned long>(value.fraction / nanosecondsPerMicrosecond));
  return std::string(text);
}

TimestampBufferImp::DataBufferImp()
    : buffer_base_imp(alloc_, DB_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0), seconds(0),
      calendarDate_(true), cachedDate_(noDate), cachedDays_(0) {}

TimestampBufferImp::DataBufferImp(long value) : DataBufferImp() { setSeconds(value); }

void TimestampBufferImp::setSeconds(long value) {
  *static_cast<tagTIMESTAMP_STRUCT*>(data) = breakDown(value, cachedDate_, cachedDays_);
  seconds = value;
  calendarDate_ = true;
  setNull(false);
}

void TimestampBufferImp::setMicroseconds(long long value) {
  // Floor division, so that the fraction of an instant before 1970 counts forward.
  long long whole = value / microsecondsPerSecond;
  long long rest = value % microsecondsPerSecond;
  if (rest < 0) {
    rest += microsecondsPerSecond;
    --whole;
  }
  if (whole < firstStorableSecond || whole > lastStorableSecond)
    outOfRange(whole);
  setSeconds(static_cast<long>(whole));
  static_cast<tagTIMESTAMP_STRUCT*>(data)->fraction = static_cast<SQLUINTEGER>(rest * nanosecondsPerMicrosecond);
}

void TimestampBufferImp::notCalendarDate() const {
  processError(RDBMS_GENERAL_ERROR, "[TimestampBuffer]: " + timestampText(structure()) +
                                        " is not a calendar date, so it has no seconds since 1970.");
}

long long TimestampBufferImp::microseconds() const {
  return static_cast<long long>(value()) * microsecondsPerSecond +
         static_cast<long long>(structure().fraction / nanosecondsPerMicrosecond);
}

void TimestampBufferImp::syncValues(bool fromDatabase) {
  if (!fromDatabase) {
    setSeconds(seconds);
    return;
  }
  if (isNull())
    return;
  const tagTIMESTAMP_STRUCT& stored = structure();
  const std::uint64_t date = packedDate(stored);
  if (date != cachedDate_) {
    // The year 0 is read (a server stores it), though it cannot be sent back.
    if (!holdsCalendarDate(stored, 0)) {
      calendarDate_ = false;
      return;
    }
    cachedDays_ = dayNumber(static_cast<unsigned short>(stored.year), stored.month, stored.day) - epochDay;
    cachedDate_ = date;
  }
  // Hour, minute and second are not range-checked; the fraction stays in the structure.
  seconds = cachedDays_ * secondsPerDay + long(stored.hour) * 3600 + long(stored.minute) * 60 + long(stored.second);
  calendarDate_ = true;
}

void TimestampBufferImp::checkStoredDate() const {
  if (isNull() || holdsCalendarDate(structure(), 1))
    return;
  const tagTIMESTAMP_STRUCT& stored = structure();
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u", int(stored.year), unsigned(stored.month), unsigned(stored.day));
  processError(RDBMS_GENERAL_ERROR,
               std::string("[TimestampBuffer]: stored date out of the range of a timestamp: ") + date);
}

base_buffer TimestampBufferImp::clone() const {
  auto* copy = new TimestampBufferImp();
  base_buffer result(*copy);
  if (isNull())
    return result;
  *static_cast<tagTIMESTAMP_STRUCT*>(copy->data) = structure();
  copy->seconds = seconds;
  copy->calendarDate_ = calendarDate_;
  copy->setNull(false);
  return result;
}

int TimestampBufferImp::compare(const base_buffer& other) const {
  const Buffer_t<tagTIMESTAMP_STRUCT, long> view(other);
  const tagTIMESTAMP_STRUCT& a = structure();
  const tagTIMESTAMP_STRUCT& b = view.structure();
  if (calendarDate_ && view.isCalendarDate()) {
    if (const int bySeconds = compareField(seconds, view.value()))
      return bySeconds;
    return compareField(a.fraction, b.fraction);
  }
  for (const int byField : {compareField(a.year, b.year), compareField(a.month, b.month), compareField(a.day, b.day),
                            compareField(a.hour, b.hour), compareField(a.minute, b.minute),
                            compareField(a.second, b.second), compareField(a.fraction, b.fraction)})
    if (byField)
      return byField;
  return 0;
}

bool TimestampBufferImp::lessThen(const base_buffer& other) const {
  bool result;
  if (nullDecidesOrder(other, result))
    return result;
  return compare(other) < 0;
}

bool TimestampBufferImp::equalTo(const base_buffer& other) const {
  bool result;
  if (nullDecidesEquality(other, result))
    return result;
  return compare(other) == 0;
}

Buffer_t<tagTIMESTAMP_STRUCT, long>::Buffer_t() : base_buffer(*new TimestampBufferImp()) {}

Buffer_t<tagTIMESTAMP_STRUCT, long>::Buffer_t(const long& seconds) : base_buffer(*new TimestampBufferImp(seconds)) {}

long long Buffer_t<tagTIMESTAMP_STRUCT, long>::microseconds() const {
  checkNotNull();
  return imp<TimestampBufferImp>().microseconds();
}

void Buffer_t<tagTIMESTAMP_STRUCT, long>::setMicroseconds(long long microseconds) {
  imp<TimestampBufferImp>().setMicroseconds(microseconds);
}

void Buffer_t<tagTIMESTAMP_STRUCT, long>::checkStoredDate() const { imp<TimestampBufferImp>().checkStoredDate(); }

Buffer_t<tagTIMESTAMP_STRUCT, long>& Buffer_t<tagTIMESTAMP_STRUCT, long>::operator=(const long& seconds) {
  imp<TimestampBufferImp>().setSeconds(seconds);
  return *this;
}

} // namespace rdbms
