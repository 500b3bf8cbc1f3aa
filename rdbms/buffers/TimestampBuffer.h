#pragma once
// The timestamp buffer: the application sees seconds since 1970-01-01 00:00:00
// UTC (and, for fractional columns, microseconds), the driver the ODBC
// timestamp structure.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"

#include <sqltypes.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace rdbms {

template <> class DORVAN_API DataBufferImp<tagTIMESTAMP_STRUCT, long> : public buffer_base_imp {
public:
  static const allocator_t<tagTIMESTAMP_STRUCT> alloc_;

  // NULL, with an all-zero structure.
  DataBufferImp();
  // Present, with the structure filled from `seconds`.
  explicit DataBufferImp(long seconds);

  // A copy of the whole structure, fraction included.
  base_buffer clone() const override;
  // true: computes the seconds of a fetched calendar date of the years 0 to
  // 9999 (proleptic Gregorian). Any other date (a month or day 0, or a day
  // beyond the month's end, as a server may store them) is kept as it is in
  // the structure, without seconds: reading them fails (see value), so one such
  // value never makes the rest of a row unreadable.
  // false: breaks the seconds down as UTC into the structure (see setSeconds).
  void syncValues(bool fromDatabase) override;
  // By the instant (seconds, then fraction); a date without seconds compares
  // by its fields, year first.
  bool lessThen(const base_buffer& other) const override;
  bool equalTo(const base_buffer& other) const override;

  // The seconds; fails with "[TimestampBuffer]: <date> is not a calendar date,
  // so it has no seconds since 1970." while the structure holds a date
  // without seconds.
  const long& value() const {
    if (!calendarDate_)
      notCalendarDate();
    return seconds;
  }
  // The instant in microseconds since 1970, the fraction included; fails as value() does.
  long long microseconds() const;
  // False while the structure holds a date without seconds.
  bool isCalendarDate() const { return calendarDate_; }
  // Stores new seconds and the structure for them, fraction 0. Fails before
  // changing anything with "[TimestampBuffer]: seconds out of the range of a
  // timestamp: N" for an instant outside the years 1 to 9999, which a server
  // could not store or the driver not send.
  void setSeconds(long value);
  // The same with microseconds since 1970, which the fraction keeps.
  void setMicroseconds(long long value);
  // Fails with "[TimestampBuffer]: stored date out of the range of a timestamp:
  // Y-MM-DD" while a present structure holds no calendar date of the years 1
  // to 9999 (written in place rather than assigned): the driver refuses such a
  // date, or the server turns it into a zero date.
  void checkStoredDate() const;
  const tagTIMESTAMP_STRUCT& structure() const { return *static_cast<const tagTIMESTAMP_STRUCT*>(data); }

private:
  // Negative, 0 or positive as this present value sorts before, with or
  // after that of `other`, a present timestamp buffer.
  int compare(const base_buffer& other) const;
  // Fails as value() does for a date without seconds.
  [[noreturn]] void notCalendarDate() const;

  long seconds;
  // Whether `seconds` holds the structure's instant.
  bool calendarDate_;
  // The last date converted either way, as its packed fields, with its day
  // count since 1970: the rows of a result, and values assigned one after
  // another, mostly share their date with the one before.
  std::uint64_t cachedDate_;
  long cachedDays_;
};
using TimestampBufferImp = DataBufferImp<tagTIMESTAMP_STRUCT, long>;

// A timestamp structure as text: YYYY-MM-DD hh:mm:ss, followed by the six
// digits of the microseconds when the fraction holds any.
DORVAN_API std::string timestampText(const tagTIMESTAMP_STRUCT& value);

// Typed handle of a timestamp buffer.
template <> class DORVAN_API Buffer_t<tagTIMESTAMP_STRUCT, long> : public base_buffer {
public:
  // A NULL buffer with an all-zero structure.
  Buffer_t();
  Buffer_t(const long& seconds);
  Buffer_t(const base_buffer& other) : base_buffer(other, DB_TIMESTAMP) {}

  // Seconds since 1970-01-01 00:00:00 UTC; fails with "Error: null value
  // fetch." while NULL, and as TimestampBufferImp::value does while the buffer
  // holds a date without seconds.
  const long& value() const {
    checkNotNull();
    return imp<TimestampBufferImp>().value();
  }
  operator long() const { return value(); }
  Buffer_t& operator=(const long& seconds);
  // A point of time of the system clock, to the microsecond (a finer one is
  // rounded down); an empty optional sets NULL. Fails as operator= does.
  template <class D> Buffer_t& operator=(const std::chrono::time_point<std::chrono::system_clock, D>& time) {
    setMicroseconds(std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch()).count());
    return *this;
  }
  template <class D>
  Buffer_t& operator=(const std::optional<std::chrono::time_point<std::chrono::system_clock, D>>& time) {
    if (time)
      return *this = *time;
    SetNull();
    return *this;
  }
  Buffer_t& operator=(std::nullopt_t) {
    SetNull();
    return *this;
  }

  // Microseconds since 1970-01-01 00:00:00 UTC, the fraction of a DATETIME(6)
  // or TIMESTAMP(6) value included; fails as value() does.
  long long microseconds() const;
  // Stores microseconds since 1970; the value is present. Fails as operator= does.
  void setMicroseconds(long long microseconds);
  // False while the buffer holds a date without seconds (a month or day 0, say);
  // structure() then holds it as the server stored it.
  bool isCalendarDate() const { return imp<TimestampBufferImp>().isCalendarDate(); }

  // The stored ODBC structure.
  const tagTIMESTAMP_STRUCT& structure() const { return imp<TimestampBufferImp>().structure(); }
  // See TimestampBufferImp::checkStoredDate.
  void checkStoredDate() const;
};

// The name of the timestamp buffer.
using DBTimestamp = Buffer_t<tagTIMESTAMP_STRUCT, long>;

} // namespace rdbms
