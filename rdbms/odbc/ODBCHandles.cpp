#include "rdbms/odbc/ODBCHandles.h"

#include "rdbms/odbc/Diagnostics.h"

#include <sqlext.h>

#include <vector>

namespace rdbms {

ENVHandle::ENVHandleImp::ENVHandleImp(bool forcePrepareOnExec, StrBinding_t binding)
    : henv_(SQL_NULL_HENV), forcePrepareOnExec_(forcePrepareOnExec), binding_(binding) {
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_);
  CheckSuccessWithInfo(rc, SQL_HANDLE_ENV, henv_);
  try {
    CheckSuccess(SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                 SQL_HANDLE_ENV, henv_);
  } catch (...) {
    // No destructor runs for an object whose constructor throws.
    SQLFreeHandle(SQL_HANDLE_ENV, henv_);
    throw;
  }
}

ENVHandle::ENVHandleImp::~ENVHandleImp() {
  try {
    CheckSuccess(SQLFreeHandle(SQL_HANDLE_ENV, henv_), SQL_HANDLE_ENV, henv_);
  } catch (...) {
  }
}

ENVHandle::ENVHandle(bool forcePrepareOnExec, StrBinding_t binding)
    : imp_(new ENVHandleImp(forcePrepareOnExec, binding)) {}

DBCHandle ENVHandle::dbcHandle(const std::string& connectionString) const { return DBCHandle(*this, connectionString); }

DBCHandle::DBCHandleImp::DBCHandleImp(const ENVHandle& env, const std::string& connectionString)
    : env_(env), hdbc_(SQL_NULL_HDBC) {
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env_.henv(), &hdbc_);
  if (!SQL_SUCCEEDED(rc))
    hdbc_ = SQL_NULL_HDBC; // nothing was allocated, so there is nothing to free below
  try {
    CheckSuccess(rc, SQL_HANDLE_DBC, hdbc_);
    // The driver manager's prototype takes the input text as non-const.
    std::vector<SQLCHAR> in(connectionString.begin(), connectionString.end());
    in.push_back(0);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    CheckSuccessWithInfo(SQLDriverConnect(hdbc_, nullptr, in.data(), static_cast<SQLSMALLINT>(connectionString.size()),
                                          out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT),
                         SQL_HANDLE_DBC, hdbc_);
  } catch (...) {
    // A connection that failed to open is never disconnected, but its handle is freed.
    if (hdbc_ != SQL_NULL_HDBC)
      SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
    throw;
  }
}

DBCHandle::DBCHandleImp::~DBCHandleImp() {
  // Each step runs even when the one before failed, for instance because the server has gone away.
  try {
    rollback();
  } catch (...) {
  }
  try {
    CheckSuccess(SQLDisconnect(hdbc_), SQL_HANDLE_DBC, hdbc_);
  } catch (...) {
  }
  try {
    CheckSuccess(SQLFreeHandle(SQL_HANDLE_DBC, hdbc_), SQL_HANDLE_DBC, hdbc_);
  } catch (...) {
  }
}

void DBCHandle::DBCHandleImp::setAutoCommit(bool on) {
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  CheckSuccessWithInfo(SQLSetConnectAttr(hdbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0),
                       SQL_HANDLE_DBC, hdbc_);
}

void DBCHandle::DBCHandleImp::commit() { endTransaction(SQL_COMMIT); }

void DBCHandle::DBCHandleImp::rollback() { endTransaction(SQL_ROLLBACK); }

void DBCHandle::DBCHandleImp::endTransaction(SQLSMALLINT completionType) {
  CheckSuccessWithInfo(SQLEndTran(SQL_HANDLE_DBC, hdbc_, completionType), SQL_HANDLE_DBC, hdbc_);
}

DBCHandle::DBCHandle(const ENVHandle& env, const std::string& connectionString)
    : imp_(new DBCHandleImp(env, connectionString)) {}

} // namespace rdbms
