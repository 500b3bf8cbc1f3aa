#pragma once
// Helpers shared by the buffer tests: a buffer of an unsupported code, and what
// the ODBC layer does to a buffer on a fetch.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "tests/support/Failure.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace buffer_test {

using dorvan_test::errorOf;

// A buffer of a code that has no printed or record form.
class GuidBuffer : public rdbms::buffer_base_imp {
public:
  GuidBuffer() : buffer_base_imp(&zero_, rdbms::DataBufferImp<int, int>::alloc_, rdbms::DB_GUID, 0, 0, 0) {}
  rdbms::base_buffer clone() const override { return rdbms::base_buffer(*new GuidBuffer); }
  bool lessThen(const rdbms::base_buffer&) const override { return false; }
  bool equalTo(const rdbms::base_buffer&) const override { return false; }

private:
  int zero_ = 0;
};

// A result column as the driver fills it: bound once at bufferSize(), then the
// bytes and their length written in place, then the stored form decoded.
inline void fetchInto(rdbms::base_buffer& buffer, const void* bytes, SQLLEN length) {
  const unsigned int room = static_cast<unsigned int>(buffer.bufferSize());
  void* target = buffer.getMemoryOfNBytes(room);
  if (length > 0)
    std::memcpy(target, bytes, std::min<std::size_t>(static_cast<std::size_t>(length), room));
  *buffer.getStrLen_or_IndPtr() = length;
  buffer.syncValues(true);
}

// A column read after the fetch (binary data): its length first, then its bytes.
inline void getDataInto(rdbms::base_buffer& buffer, const void* bytes, SQLLEN length) {
  *buffer.getStrLen_or_IndPtr() = length;
  if (buffer.IsNull())
    return;
  void* target = buffer.getMemoryOfNBytes(static_cast<unsigned int>(length));
  if (length > 0)
    std::memcpy(target, bytes, static_cast<std::size_t>(length));
}

} // namespace buffer_test
