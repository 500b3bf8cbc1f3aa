#pragma once
// Internal: the ODBC functions that the environment, connection and statement
// handles call, gathered in one table that an environment hands on to its
// connections and their statements. Production code uses the driver manager's
// functions; tests replace single entries to produce what no real driver does
// on demand (SQL_NO_DATA from a searched UPDATE, a warning naming its column,
// a slow connect). Not part of the installed interface.

#include "rdbms/platform/Export.h"
#include "rdbms/odbc/detail/DiagnosticsDetail.h"

#include <sql.h>
#include <sqlext.h>

namespace rdbms {
namespace detail {

// Plain function pointers, so a call costs what a call into the driver manager
// costs anyway; each entry starts out as the driver manager's own function.
struct OdbcCalls {
  decltype(&::SQLAllocHandle) allocHandle = &::SQLAllocHandle;
  decltype(&::SQLFreeHandle) freeHandle = &::SQLFreeHandle;
  decltype(&::SQLSetEnvAttr) setEnvAttr = &::SQLSetEnvAttr;
  decltype(&::SQLDriverConnect) driverConnect = &::SQLDriverConnect;
  decltype(&::SQLDisconnect) disconnect = &::SQLDisconnect;
  decltype(&::SQLSetConnectAttr) setConnectAttr = &::SQLSetConnectAttr;
  decltype(&::SQLGetConnectAttr) getConnectAttr = &::SQLGetConnectAttr;
  decltype(&::SQLGetInfo) getInfo = &::SQLGetInfo;
  decltype(&::SQLEndTran) endTran = &::SQLEndTran;
  decltype(&::SQLSetStmtAttr) setStmtAttr = &::SQLSetStmtAttr;
  decltype(&::SQLFreeStmt) freeStmt = &::SQLFreeStmt;
  decltype(&::SQLPrepare) prepare = &::SQLPrepare;
  decltype(&::SQLBindParameter) bindParameter = &::SQLBindParameter;
  decltype(&::SQLExecute) execute = &::SQLExecute;
  decltype(&::SQLExecDirect) execDirect = &::SQLExecDirect;
  decltype(&::SQLRowCount) rowCount = &::SQLRowCount;
  decltype(&::SQLMoreResults) moreResults = &::SQLMoreResults;
  decltype(&::SQLNumResultCols) numResultCols = &::SQLNumResultCols;
  decltype(&::SQLDescribeCol) describeCol = &::SQLDescribeCol;
  decltype(&::SQLColAttribute) colAttribute = &::SQLColAttribute;
  decltype(&::SQLBindCol) bindCol = &::SQLBindCol;
  decltype(&::SQLFetch) fetch = &::SQLFetch;
  decltype(&::SQLFetchScroll) fetchScroll = &::SQLFetchScroll;
  decltype(&::SQLGetData) getData = &::SQLGetData;
  decltype(&::SQLColumns) columns = &::SQLColumns;
  decltype(&::SQLPrimaryKeys) primaryKeys = &::SQLPrimaryKeys;
  decltype(&::SQLGetDiagField) getDiagField = &::SQLGetDiagField;
  // Where the return codes of these calls find their diagnostic records; only
  // consulted when a call did not simply succeed.
  DiagRecSource diagnostics = &::SQLGetDiagRec;
  // How those records are read: the server's rules, which a backend installs
  // on its environment (ENVHandleImp::setErrorRules); none, the standard reading.
  const ASErrorRules* errorRules = nullptr;
  // Whether a failed statement call asks its connection whether it is dead
  // (SQL_ATTR_CONNECTION_DEAD), for a driver that reports the first call after
  // losing the connection under a general state; set on the environment
  // (ENVHandleImp::setConnectionDeadCheck).
  bool askConnectionDead = false;
};

// The table of the driver manager's functions, used by every environment made
// through the public constructor.
DORVAN_API const OdbcCalls& driverManagerCalls();

// Judges `returnCode` like the public check functions, reading diagnostics
// through `calls` and by its rules.
inline short check(const OdbcCalls& calls, short returnCode, short handleType, void* handle, Accept accepted) {
  if (returnCode == SQL_SUCCESS)
    return returnCode;
  return check(returnCode, handleType, handle, accepted, calls.diagnostics, calls.errorRules);
}

} // namespace detail
} // namespace rdbms
