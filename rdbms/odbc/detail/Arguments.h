#pragma once
// Internal: checks on the text arguments of ODBC calls, made before anything
// reaches the driver. Not part of the installed interface.

#include "rdbms/core/Error.h"

#include <sql.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

namespace rdbms {
namespace detail {

// `length` as the ODBC length argument of type T (SQLSMALLINT, SQLINTEGER).
// A length that does not fit is refused: cut to the argument's width it would
// make the driver read a different, shorter text.
template <class T> T argumentLength(std::size_t length, const char* what) {
  const auto limit = static_cast<std::size_t>(std::numeric_limits<T>::max());
  if (length > limit)
    processError(RDBMS_GENERAL_ERROR, std::string("[RDBMS]: ") + what + " of " + std::to_string(length) +
                                          " bytes is longer than ODBC accepts (at most " + std::to_string(limit) +
                                          " bytes).");
  return static_cast<T>(length);
}

// The length argument for SQL text. Text with a NUL byte is refused: the
// driver or the server would end the statement there (a DELETE would lose its
// WHERE).
inline SQLINTEGER sqlTextLength(const std::string& text) {
  const SQLINTEGER length = argumentLength<SQLINTEGER>(text.size(), "SQL text");
  if (const void* nul = std::memchr(text.data(), 0, text.size()))
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: SQL text contains a NUL byte at offset " +
                                          std::to_string(static_cast<const char*>(nul) - text.data()) + ".");
  return length;
}

} // namespace detail
} // namespace rdbms
