#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/core/Error.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace rdbms {

const allocator_t<tagTIMESTAMP_STRUCT> TimestampBufferImp::alloc_{};

namespace {

namespace greg = boost::gregorian;
using Calendar = greg::gregorian_calendar;

constexpr long secondsPerDay = 86400;

// The calendar's day number of a date, as a signed count (the calendar's own type is unsigned).
constexpr long dayNumber(unsigned short year, unsigned short month, unsigned short day) {
  return static_cast<long>(Calendar::day_number(greg::greg_year_month_day(year, month, day)));
}

constexpr long epochDay = dayNumber(1970, 1, 1);

// The first and the last second of the years the calendar can read back (1400
// to 9999): a value outside them would be sent to the server but could never
// be fetched again.
constexpr long firstReadableSecond = (dayNumber(1400, 1, 1) - epochDay) * secondsPerDay;
constexpr long lastReadableSecond = (dayNumber(9999, 12, 31) - epochDay + 1) * secondsPerDay - 1;

[[noreturn]] void outOfRange(long seconds) {
  processError(RDBMS_GENERAL_ERROR,
               "[TimestampBuffer]: seconds out of the range of a timestamp: " + std::to_string(seconds));
}

// A date's fields in one word, to tell it from the last one converted.
std::uint64_t packedDate(const tagTIMESTAMP_STRUCT& t) {
  return std::uint64_t(static_cast<std::uint16_t>(t.year)) << 32 | std::uint64_t(t.month) << 16 | t.day;
}

constexpr std::uint64_t noDate = ~std::uint64_t(0);

// `seconds` as UTC calendar time in the ODBC structure, fraction 0. Proleptic
// Gregorian like the system's gmtime, without its per-call time-zone lock.
// `cachedDate` and `cachedDays` hold the last date converted and are updated.
tagTIMESTAMP_STRUCT breakDown(long seconds, std::uint64_t& cachedDate, long& cachedDays) {
  if (seconds < firstReadableSecond || seconds > lastReadableSecond)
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
    result.year = static_cast<SQLSMALLINT>(cachedDate >> 32);
    result.month = static_cast<SQLUSMALLINT>(cachedDate >> 16);
    result.day = static_cast<SQLUSMALLINT>(cachedDate);
  } else {
    const greg::greg_year_month_day date =
        Calendar::from_day_number(static_cast<Calendar::date_int_type>(epochDay + days));
    result.year = static_cast<SQLSMALLINT>(static_cast<unsigned short>(date.year));
    result.month = static_cast<SQLUSMALLINT>(static_cast<unsigned short>(date.month));
    result.day = static_cast<SQLUSMALLINT>(static_cast<unsigned short>(date.day));
    cachedDate = packedDate(result);
    cachedDays = days;
  }
  result.hour = static_cast<SQLUSMALLINT>(second / 3600);
  result.minute = static_cast<SQLUSMALLINT>(second / 60 % 60);
  result.second = static_cast<SQLUSMALLINT>(second % 60);
  result.fraction = 0;
  return result;
}

// Whether the calendar accepts the structure's date; the same checks as
// building a boost::gregorian::date from it, without the exceptions.
bool readableDate(const tagTIMESTAMP_STRUCT& stored) {
  return stored.day >= 1 && stored.day <= 31 && stored.month >= 1 && stored.month <= 12 && stored.year >= 1400 &&
         stored.year <= 9999 &&
         stored.day <= Calendar::end_of_month_day(static_cast<unsigned short>(stored.year), stored.month);
}

// The seconds of a fetched structure through the calendar's date and time
// types. Their checks run in this order and throw the calendar's exceptions:
// the day, then the month, then the year, then whether the day exists in that
// month.
long secondsThroughCalendar(const tagTIMESTAMP_STRUCT& stored) {
  namespace pt = boost::posix_time;
  const greg::greg_day day(stored.day);
  const greg::greg_month month(stored.month);
  const greg::greg_year year(stored.year);
  const greg::date date(year, month, day);
  static const pt::ptime time_t_epoch(greg::date(1970, 1, 1));
  const pt::ptime point(date, pt::hours(stored.hour) + pt::minutes(stored.minute) + pt::seconds(stored.second));
  return static_cast<long>((point - time_t_epoch).total_microseconds() / 1000000);
}

} // namespace

TimestampBufferImp::DataBufferImp()
    : buffer_base_imp(alloc_, DB_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0), seconds(0),
      cachedDate_(noDate), cachedDays_(0) {}

TimestampBufferImp::DataBufferImp(long value) : DataBufferImp() { setSeconds(value); }

void TimestampBufferImp::setSeconds(long value) {
  *static_cast<tagTIMESTAMP_STRUCT*>(data) = breakDown(value, cachedDate_, cachedDays_);
  seconds = value;
  setNull(false);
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
    if (!readableDate(stored)) {
      // The calendar's own checks, for their exceptions and messages.
      seconds = secondsThroughCalendar(stored);
      return;
    }
    // A valid date: the same count without building the calendar's objects.
    cachedDays_ = dayNumber(static_cast<unsigned short>(stored.year), stored.month, stored.day) - epochDay;
    cachedDate_ = date;
  }
  // Hour, minute and second are not range-checked, and the fraction is ignored.
  seconds = cachedDays_ * secondsPerDay + long(stored.hour) * 3600 + long(stored.minute) * 60 + long(stored.second);
}

void TimestampBufferImp::checkStoredDate() const {
  if (isNull() || readableDate(structure()))
    return;
  const tagTIMESTAMP_STRUCT& stored = structure();
  char date[32];
  std::snprintf(date, sizeof date, "%d-%02u-%02u", int(stored.year), unsigned(stored.month), unsigned(stored.day));
  processError(RDBMS_GENERAL_ERROR,
               std::string("[TimestampBuffer]: stored date out of the range of a timestamp: ") + date);
}

base_buffer TimestampBufferImp::clone() const {
  return isNull() ? Buffer_t<tagTIMESTAMP_STRUCT, long>() : Buffer_t<tagTIMESTAMP_STRUCT, long>(seconds);
}

bool TimestampBufferImp::lessThen(const base_buffer& other) const {
  bool result;
  if (nullDecidesOrder(other, result))
    return result;
  return seconds < Buffer_t<tagTIMESTAMP_STRUCT, long>(other).value();
}

bool TimestampBufferImp::equalTo(const base_buffer& other) const {
  bool result;
  if (nullDecidesEquality(other, result))
    return result;
  return seconds == Buffer_t<tagTIMESTAMP_STRUCT, long>(other).value();
}

Buffer_t<tagTIMESTAMP_STRUCT, long>::Buffer_t() : base_buffer(*new TimestampBufferImp()) {}

Buffer_t<tagTIMESTAMP_STRUCT, long>::Buffer_t(const long& seconds) : base_buffer(*new TimestampBufferImp(seconds)) {}

const long& Buffer_t<tagTIMESTAMP_STRUCT, long>::value() const {
  checkNotNull();
  return imp<TimestampBufferImp>().value();
}

void Buffer_t<tagTIMESTAMP_STRUCT, long>::checkStoredDate() const { imp<TimestampBufferImp>().checkStoredDate(); }

Buffer_t<tagTIMESTAMP_STRUCT, long>& Buffer_t<tagTIMESTAMP_STRUCT, long>::operator=(const long& seconds) {
  imp<TimestampBufferImp>().setSeconds(seconds);
  return *this;
}

} // namespace rdbms
