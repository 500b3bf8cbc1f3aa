#pragma once
// Reading single values back through a session, for tests that check what a
// statement did on the server.

#include "rdbms/rdbms.h"

#include <stdexcept>
#include <string>

namespace dorvan_test {

// The first column of the first row of `sql`, whatever its integer type.
inline long long number(const rdbms::PlainSQLSession& session, const std::string& sql) {
  rdbms::ASCursor cursor = rdbms::PlainSQLSession(session).cursor(sql, {});
  if (!cursor.Fetch())
    throw std::logic_error("no row: " + sql);
  const rdbms::base_buffer value = cursor[0];
  return rdbms::integerValue(value);
}

inline long long number(const rdbms::ASSession& session, const std::string& sql) {
  return number(session.toPlain(), sql);
}

} // namespace dorvan_test
