#pragma once
// The predicates of a typed error that hold, as one comparable text.

#include "rdbms/core/ASError.h"

#include <string>

namespace dorvan_test {

// Short names in a fixed order, separated by blanks ("deadlock retryable");
// empty when none holds.
inline std::string predicatesOf(const rdbms::ASError& e) {
  std::string names;
  auto add = [&](bool holds, const char* name) {
    if (holds)
      names += (names.empty() ? "" : " ") + std::string(name);
  };
  add(e.isConnectionLost(), "lost");
  add(e.isConnectFailure(), "connect");
  add(e.isDuplicateKey(), "duplicate");
  add(e.isDeadlock(), "deadlock");
  add(e.isLockWaitTimeout(), "lockwait");
  add(e.isNodeNotReady(), "notready");
  add(e.isSyntaxError(), "syntax");
  add(e.isAccessDenied(), "access");
  add(e.isRetryable(), "retryable");
  return names;
}

} // namespace dorvan_test
