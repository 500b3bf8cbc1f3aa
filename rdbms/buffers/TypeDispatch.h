#pragma once
// The one home of what each library type code means for buffers: makeBuffer
// makes the buffer that serves a type, withTypedBuffer hands a buffer to a
// function as the typed handle of its code. A new type or a fix of one is made
// here instead of in every switch over the codes.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/platform/Export.h"

#include <utility>

namespace rdbms {

// Fails with "Unsupported database type: " followed by the decimal code.
[[noreturn]] DORVAN_API void unsupportedTypeError(int code);

// Whether a buffer class serves `type` (every code but DB_GUID and unknown ones).
constexpr bool hasBuffer(DBType type) {
  return isCharacterType(type) || isBinaryType(type) || type == DB_NUMBER || type == DB_DOUBLE || type == DB_INTEGER ||
         type == DB_BIGINT || type == DB_TIMESTAMP;
}

// A new NULL buffer for a value of `type`: text of `size` characters
// (encrypted variable text when `encrypter` is given), binary data of at most
// `size` bytes (0: no limit), or the numeric or timestamp buffer of the type.
// Fails through unsupportedTypeError for DB_GUID and codes without a buffer.
DORVAN_API base_buffer makeBuffer(DBType type, unsigned int size, const Encrypter_t* encrypter = nullptr);

// The size to make the buffer of a column with, from its type and its
// described size: the column size, except for exact text (see isExactText),
// which takes the longest text of such a value.
DORVAN_API unsigned int columnBufferSize(DBTypePair pair, unsigned int columnSize);

// Calls `f` with `buffer` viewed through the typed handle that serves `code`
// (DBVStr, DBStr, Buffer_t<double,double>, Buffer_t<int,int>,
// Buffer_t<long long,long long>, DBBlob or Buffer_t<tagTIMESTAMP_STRUCT,long>)
// and returns what `f` returns. The view fails with "Incompatible Buffer
// conversion." when the buffer does not report that code's class; a code
// without a buffer fails through unsupportedTypeError.
template <class F> decltype(auto) withTypedBuffer(DBType code, const base_buffer& buffer, F&& f) {
  switch (code) {
  case DB_VARCHAR:
    return std::forward<F>(f)(DBVStr(buffer));
  case DB_CHAR:
  case DB_FIXED_CHAR:
    return std::forward<F>(f)(DBStr(buffer));
  case DB_NUMBER:
  case DB_DOUBLE:
    return std::forward<F>(f)(Buffer_t<double, double>(buffer));
  case DB_INTEGER:
    return std::forward<F>(f)(Buffer_t<int, int>(buffer));
  case DB_BIGINT:
    return std::forward<F>(f)(Buffer_t<long long, long long>(buffer));
  case DB_BLOB:
  case DB_BINARY:
    return std::forward<F>(f)(DBBlob(buffer));
  case DB_TIMESTAMP:
    return std::forward<F>(f)(Buffer_t<tagTIMESTAMP_STRUCT, long>(buffer));
  default:
    unsupportedTypeError(code);
  }
}

// The same, by the code the buffer itself reports.
template <class F> decltype(auto) withTypedBuffer(const base_buffer& buffer, F&& f) {
  return withTypedBuffer(buffer.getRDBMSType(), buffer, std::forward<F>(f));
}

} // namespace rdbms
