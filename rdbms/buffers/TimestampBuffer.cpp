#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/core/Error.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <sqlext.h>

#include <climits>
#include <ctime>
#include <string>

namespace rdbms {

const allocator_t<tagTIMESTAMP_STRUCT> TimestampBufferImp::alloc_{};

namespace {

// `seconds` as UTC calendar time in the ODBC structure, fraction 0.
tagTIMESTAMP_STRUCT breakDown(long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // The year must also fit the structure's 16-bit field.
  if (!gmtime_r(&time, &parts) || parts.tm_year > SHRT_MAX - 1900 || parts.tm_year < SHRT_MIN - 1900)
    processError(RDBMS_GENERAL_ERROR,
                 "[TimestampBuffer]: seconds out of the range of a timestamp: " + std::to_string(seconds));
  tagTIMESTAMP_STRUCT result;
  result.year = static_cast<SQLSMALLINT>(parts.tm_year + 1900);
  result.month = static_cast<SQLUSMALLINT>(parts.tm_mon + 1);
  result.day = static_cast<SQLUSMALLINT>(parts.tm_mday);
  result.hour = static_cast<SQLUSMALLINT>(parts.tm_hour);
  result.minute = static_cast<SQLUSMALLINT>(parts.tm_min);
  result.second = static_cast<SQLUSMALLINT>(parts.tm_sec);
  result.fraction = 0;
  return result;
}

} // namespace

TimestampBufferImp::DataBufferImp()
    : buffer_base_imp(alloc_, DB_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0), seconds(0) {}

TimestampBufferImp::DataBufferImp(long value) : DataBufferImp() { setSeconds(value); }

void TimestampBufferImp::setSeconds(long value) {
  *static_cast<tagTIMESTAMP_STRUCT*>(data) = breakDown(value);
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
  namespace greg = boost::gregorian;
  namespace pt = boost::posix_time;
  const tagTIMESTAMP_STRUCT& stored = structure();
  // Checked one part at a time so that the day is judged first, then the month,
  // then the year, then whether the day exists in that month.
  const greg::greg_day day(stored.day);
  const greg::greg_month month(stored.month);
  const greg::greg_year year(stored.year);
  const greg::date date(year, month, day);
  static const pt::ptime time_t_epoch(greg::date(1970, 1, 1));
  const pt::ptime point(date, pt::hours(stored.hour) + pt::minutes(stored.minute) + pt::seconds(stored.second));
  seconds = static_cast<long>((point - time_t_epoch).total_microseconds() / 1000000);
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

Buffer_t<tagTIMESTAMP_STRUCT, long>& Buffer_t<tagTIMESTAMP_STRUCT, long>::operator=(const long& seconds) {
  imp<TimestampBufferImp>().setSeconds(seconds);
  return *this;
}

} // namespace rdbms
