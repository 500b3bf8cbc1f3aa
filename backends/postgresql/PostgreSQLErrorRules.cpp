#include "backends/postgresql/PostgreSQLErrorRules.h"

#include <string>

namespace rdbms {

namespace {

bool is(const std::string& state, const char* code) { return state == code; }

bool inClass(const std::string& state, const char* prefix) {
  return state.size() == 5 && state.compare(0, 2, prefix) == 0;
}

// The server's codes do not depend on the driver's native numbers, which it
// numbers after its own internal states; only the SQLSTATE is read.
ErrorConditions postgreSQLConditions(const std::string& sqlState, int, ErrorConditions conditions) {
  if (is(sqlState, "23505"))
    conditions |= ERROR_DUPLICATE_KEY;
  // 40001 is a serialization failure here; the standard reading already
  // counts it with deadlocks, as a transaction to run again.
  else if (is(sqlState, "40P01"))
    conditions |= ERROR_DEADLOCK;
  else if (is(sqlState, "55P03"))
    conditions |= ERROR_LOCK_WAIT_TIMEOUT;
  else if (is(sqlState, "42601"))
    conditions |= ERROR_SYNTAX;
  else if (is(sqlState, "57P01") || is(sqlState, "57P02"))
    // The server ended the session (terminated by an administrator or at
    // shutdown, or after another server process crashed): it is gone.
    conditions |= ERROR_CONNECTION_LOST;
  else if (inClass(sqlState, "08") && !(conditions & ERROR_CONNECT_FAILURE))
    // Every other state of class 08 on a connection that came about: the
    // server's 08006 "connection failure" and the driver's own.
    conditions |= ERROR_CONNECTION_LOST;
  return conditions;
}

const ASErrorRules rules{&postgreSQLConditions};

} // namespace

const ASErrorRules& postgreSQLErrorRules() { return rules; }

} // namespace rdbms
