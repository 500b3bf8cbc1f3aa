#pragma once
// How the diagnostics of a server are read: the conditions (a lost connection,
// a deadlock, a duplicate key, ...) that a failure the driver reported is
// recognised as. The core knows what an SQLSTATE means on every server; what a
// server's own error numbers and SQLSTATEs mean is known to its backend, which
// installs its rules on its database. Every failure read from that database's
// connections is classified by them when it is raised.

#include "rdbms/platform/Export.h"

#include <string>

namespace rdbms {

// The conditions, as bits of a set (ErrorConditions).
enum ErrorCondition : unsigned {
  ERROR_CONNECTION_LOST = 1u << 0,
  ERROR_CONNECT_FAILURE = 1u << 1,
  ERROR_DUPLICATE_KEY = 1u << 2,
  ERROR_DEADLOCK = 1u << 3,
  ERROR_LOCK_WAIT_TIMEOUT = 1u << 4,
  ERROR_NODE_NOT_READY = 1u << 5,
  ERROR_SYNTAX = 1u << 6,
  ERROR_ACCESS_DENIED = 1u << 7
};
using ErrorConditions = unsigned;

// A server's reading of its diagnostics. A backend defines one constant of
// it; the constant must outlive the connections of every database that
// installs it (a backend library is never unloaded).
struct ASErrorRules {
  // The conditions of a diagnostic record with `sqlState` (five characters,
  // or empty) and `nativeError` (0 when none), given `standard`, what the
  // SQLSTATE means on every server (standardConditions). The rules may add
  // conditions and take some away (a state that means another thing on this
  // server).
  ErrorConditions (*conditions)(const std::string& sqlState, int nativeError, ErrorConditions standard);
};

// What the SQLSTATE alone means on every server: 08S01, 08003 and 08007 a
// connection lost under a statement; 08001 and 08004 a connection that never
// came about; 40001 a transaction rolled back as a deadlock victim (or, the
// same to a program, as a serialization failure); class 28 access denied. A
// class 23 state with native error 2627 is a duplicate key, the number under
// which a server without a SQLSTATE of its own for it reports one (the same
// number gives the library's duplicate-key code, 1003).
DORVAN_API ErrorConditions standardConditions(const std::string& sqlState, int nativeError);

// The conditions of a diagnostic record under `rules`, or under the standard
// reading alone when `rules` is null.
DORVAN_API ErrorConditions errorConditions(const std::string& sqlState, int nativeError, const ASErrorRules* rules);

} // namespace rdbms
