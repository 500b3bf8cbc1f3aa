#pragma once
// The MySQL backend's reading of the server's diagnostics, for tests that
// reach the server through the ODBC layer alone or build failures in its
// error numbers.

#include "backends/mysql/MySQLErrorRules.h"
#include "rdbms/odbc/ODBCHandles.h"

namespace dorvan_test {

// An environment whose failures are read as the MySQL backend reads them.
inline rdbms::ENVHandle mysqlEnvironment(bool forcePrepareOnExec = false,
                                         rdbms::StrBinding_t binding = rdbms::STR_BINDING_UTF8) {
  rdbms::ENVHandle env(forcePrepareOnExec, binding);
  env.imp().setErrorRules(rdbms::mysqlErrorRules());
  return env;
}

} // namespace dorvan_test
