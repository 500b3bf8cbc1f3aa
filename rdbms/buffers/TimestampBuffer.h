#pragma once
// The timestamp buffer: the application sees seconds since 1970-01-01 00:00:00
// UTC, the driver the ODBC timestamp structure.

#include "rdbms/core/Export.h"
#include "rdbms/buffers/BaseBuffer.h"

#include <sqltypes.h>

#include <cstdint>

namespace rdbms {

template <> class DORVAN_API DataBufferImp<tagTIMESTAMP_STRUCT, long> : public buffer_base_imp {
public:
  static const allocator_t<tagTIMESTAMP_STRUCT> alloc_;

  // NULL, with an all-zero structure.
  DataBufferImp();
  // Present, with the structure filled from `seconds`.
  explicit DataBufferImp(long seconds);

  base_buffer clone() const override;
  // true: checks the fetched date with the Gregorian calendar, whose exceptions
  // (std::out_of_range) reach the caller unchanged, and computes the seconds.
  // false: breaks the seconds down as UTC into the structure (see setSeconds).
  void syncValues(bool fromDatabase) override;
  bool lessThen(const base_buffer& other) const override;
  bool equalTo(const base_buffer& other) const override;

  const long& value() const { return seconds; }
  // Stores new seconds and the structure for them. Fails before changing
  // anything with "[TimestampBuffer]: seconds out of the range of a timestamp: N"
  // for an instant outside the years 1400 to 9999, which a fetch could not read back.
  void setSeconds(long value);
  // Fails with "[TimestampBuffer]: stored date out of the range of a timestamp:
  // Y-MM-DD" while a present structure holds a date a fetch could not read back
  // (written in place rather than assigned).
  void checkStoredDate() const;
  const tagTIMESTAMP_STRUCT& structure() const { return *static_cast<const tagTIMESTAMP_STRUCT*>(data); }

private:
  long seconds;
  // The last date converted either way, as its packed fields, with its day
  // count since 1970: the rows of a result, and values assigned one after
  // another, mostly share their date with the one before.
  std::uint64_t cachedDate_;
  long cachedDays_;
};
using TimestampBufferImp = DataBufferImp<tagTIMESTAMP_STRUCT, long>;

// Typed handle of a timestamp buffer.
template <> class DORVAN_API Buffer_t<tagTIMESTAMP_STRUCT, long> : public base_buffer {
public:
  // A NULL buffer with an all-zero structure.
  Buffer_t();
  Buffer_t(const long& seconds);
  Buffer_t(const base_buffer& other) : base_buffer(other, DB_TIMESTAMP) {}

  // Seconds since 1970-01-01 00:00:00 UTC; fails with "Error: null value fetch." while NULL.
  const long& value() const;
  operator long() const { return value(); }
  Buffer_t& operator=(const long& seconds);

  // The stored ODBC structure.
  const tagTIMESTAMP_STRUCT& structure() const { return imp<TimestampBufferImp>().structure(); }
  // See TimestampBufferImp::checkStoredDate.
  void checkStoredDate() const;
};

} // namespace rdbms
