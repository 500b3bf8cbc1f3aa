#pragma once
// A fetched value as tests compare it: "NULL", integers exactly, doubles with
// 17 digits, a timestamp as its date and time, and anything else as the log
// prints it.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"

#include <sstream>
#include <string>

namespace dorvan_test {

inline std::string valueText(const rdbms::base_buffer& buffer) {
  using namespace rdbms;
  if (buffer.IsNull())
    return "NULL";
  std::ostringstream out;
  out.precision(17);
  switch (buffer.getRDBMSType()) {
  case DB_INTEGER:
    out << Buffer_t<int, int>(buffer).value();
    break;
  case DB_BIGINT:
    out << Buffer_t<long long, long long>(buffer).value();
    break;
  case DB_DOUBLE:
    out << Buffer_t<double, double>(buffer).value();
    break;
  case DB_TIMESTAMP:
    out << timestampText(Buffer_t<tagTIMESTAMP_STRUCT, long>(buffer).structure());
    break;
  default:
    out << buffer;
  }
  return out.str();
}

} // namespace dorvan_test
