#include "rdbms/odbc/ODBCHandles.h"

#include "rdbms/core/ASError.h"
#include "rdbms/odbc/detail/Arguments.h"
#include "rdbms/odbc/detail/OdbcCalls.h"

#include <sqlext.h>

#include <cstring>
#include <vector>

namespace rdbms {

using detail::Accept;

ENVHandle::ENVHandleImp::ENVHandleImp(bool forcePrepareOnExec, StrBinding_t binding)
    : ENVHandleImp(forcePrepareOnExec, binding, detail::driverManagerCalls()) {}

ENVHandle::ENVHandleImp::ENVHandleImp(bool forcePrepareOnExec, StrBinding_t binding, const detail::OdbcCalls& calls)
    : henv_(SQL_NULL_HENV), forcePrepareOnExec_(forcePrepareOnExec), binding_(binding),
      calls_(std::make_unique<detail::OdbcCalls>(calls)) {
  const detail::OdbcCalls& c = *calls_;
  const SQLRETURN rc = c.allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_);
  detail::check(c, rc, SQL_HANDLE_ENV, henv_, Accept::SuccessWithInfo);
  try {
    detail::check(c, c.setEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_HANDLE_ENV, henv_, Accept::Success);
  } catch (...) {
    // No destructor runs for an object whose constructor throws.
    c.freeHandle(SQL_HANDLE_ENV, henv_);
    throw;
  }
}

ENVHandle::ENVHandleImp::~ENVHandleImp() {
  try {
    detail::check(*calls_, calls_->freeHandle(SQL_HANDLE_ENV, henv_), SQL_HANDLE_ENV, henv_, Accept::Success);
  } catch (...) {
  }
}

void ENVHandle::ENVHandleImp::setErrorRules(const ASErrorRules& rules) { calls_->errorRules = &rules; }

const ASErrorRules* ENVHandle::ENVHandleImp::errorRules() const { return calls_->errorRules; }

void ENVHandle::ENVHandleImp::setConnectionDeadCheck(bool ask) { calls_->askConnectionDead = ask; }

SQLRETURN ENVHandle::ENVHandleImp::driverConnect(SQLHDBC hdbc, SQLCHAR* connectionString, SQLSMALLINT length,
                                                 SQLCHAR* out, SQLSMALLINT outSize, SQLSMALLINT* outLength) {
  // The driver's connect touches state shared by its connections without
  // locking (a data race under concurrent connects on one environment).
  std::lock_guard<std::mutex> lock(connectMutex_);
  return calls_->driverConnect(hdbc, nullptr, connectionString, length, out, outSize, outLength, SQL_DRIVER_NOPROMPT);
}

ENVHandle::ENVHandle(bool forcePrepareOnExec, StrBinding_t binding)
    : imp_(new ENVHandleImp(forcePrepareOnExec, binding)) {}

DBCHandle ENVHandle::dbcHandle(const std::string& connectionString) const { return DBCHandle(*this, connectionString); }

DBCHandle::DBCHandleImp::DBCHandleImp(const ENVHandle& env, const std::string& connectionString)
    : env_(env), hdbc_(SQL_NULL_HDBC), autoCommit_(true), changed_(false), used_(true), use_("connection") {
  const SQLSMALLINT length = detail::argumentLength<SQLSMALLINT>(connectionString.size(), "connection string");
  const detail::OdbcCalls& calls = env_.imp().calls();
  const SQLRETURN rc = calls.allocHandle(SQL_HANDLE_DBC, env_.henv(), &hdbc_);
  if (!SQL_SUCCEEDED(rc))
    hdbc_ = SQL_NULL_HDBC; // nothing was allocated, so there is nothing to free below
  try {
    detail::check(calls, rc, SQL_HANDLE_DBC, hdbc_, Accept::Success);
    // The driver manager's prototype takes the input text as non-const.
    std::vector<SQLCHAR> in(connectionString.begin(), connectionString.end());
    in.push_back(0);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    try {
      detail::check(calls, env_.imp().driverConnect(hdbc_, in.data(), length, out, sizeof out, &outLength),
                    SQL_HANDLE_DBC, hdbc_, Accept::SuccessWithInfo);
    } catch (const ASError& e) {
      // A server that stops answering in the handshake (a connect time-out)
      // gave no connection to lose: to the caller the connect failed. Already reported.
      if (!e.isConnectionLost())
        throw;
      throw ASError(RDBMS_CONNECTION_ERROR, e.what(), "08001", e.nativeError(), calls.errorRules);
    }
  } catch (...) {
    // A connection that failed to open is never disconnected, but its handle is freed.
    if (hdbc_ != SQL_NULL_HDBC)
      calls.freeHandle(SQL_HANDLE_DBC, hdbc_);
    throw;
  }
}

DBCHandle::DBCHandleImp::~DBCHandleImp() {
  const detail::OdbcCalls& calls = env_.imp().calls();
  // Each step runs even when the one before failed, for instance because the server has gone away.
  // A connection known to be unused (an idle one of a session pool) has no
  // transaction to roll back: closing it costs no round trip, which on a
  // server that hangs would wait a read time-out for each connection closed.
  try {
    if (used_)
      rollback();
  } catch (...) {
  }
  try {
    detail::check(calls, calls.disconnect(hdbc_), SQL_HANDLE_DBC, hdbc_, Accept::Success);
  } catch (...) {
  }
  try {
    detail::check(calls, calls.freeHandle(SQL_HANDLE_DBC, hdbc_), SQL_HANDLE_DBC, hdbc_, Accept::Success);
  } catch (...) {
  }
}

void DBCHandle::DBCHandleImp::setAutoCommit(bool on) {
  const ConcurrentUseCheck::Scope scope(use_);
  const detail::OdbcCalls& calls = env_.imp().calls();
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  // Switching auto-commit on commits the open transaction, also when it fails halfway.
  if (on)
    changed_ = false;
  autoCommit_ = on;
  detail::check(calls, calls.setConnectAttr(hdbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0),
                SQL_HANDLE_DBC, hdbc_, Accept::SuccessWithInfo);
}

bool DBCHandle::DBCHandleImp::driverAutoCommit() const {
  const ConcurrentUseCheck::Scope scope(use_);
  const detail::OdbcCalls& calls = env_.imp().calls();
  SQLULEN value = SQL_AUTOCOMMIT_ON;
  detail::check(calls, calls.getConnectAttr(hdbc_, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_HANDLE_DBC, hdbc_,
                Accept::SuccessWithInfo);
  return value != SQL_AUTOCOMMIT_OFF;
}

std::string DBCHandle::DBCHandleImp::currentCatalog() const {
  const ConcurrentUseCheck::Scope scope(use_);
  const detail::OdbcCalls& calls = env_.imp().calls();
  // A database name has at most 64 characters of up to four bytes.
  SQLCHAR name[512] = {0};
  SQLINTEGER length = 0;
  const SQLRETURN rc = calls.getConnectAttr(hdbc_, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length);
  if (rc == SQL_NO_DATA)
    return std::string();
  detail::check(calls, rc, SQL_HANDLE_DBC, hdbc_, Accept::Success);
  return std::string(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), sizeof name));
}

std::string DBCHandle::DBCHandleImp::identifierQuote() const {
  const ConcurrentUseCheck::Scope scope(use_);
  const detail::OdbcCalls& calls = env_.imp().calls();
  SQLCHAR quote[8] = {0};
  SQLSMALLINT length = 0;
  detail::check(calls, calls.getInfo(hdbc_, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length), SQL_HANDLE_DBC,
                hdbc_, Accept::Success);
  const std::string text(reinterpret_cast<const char*>(quote),
                         strnlen(reinterpret_cast<const char*>(quote), sizeof quote));
  // A blank: the driver does not quote identifiers.
  return text == " " ? std::string() : text;
}

void DBCHandle::DBCHandleImp::commit() { endTransaction(SQL_COMMIT); }

void DBCHandle::DBCHandleImp::rollback() { endTransaction(SQL_ROLLBACK); }

void DBCHandle::DBCHandleImp::endTransaction(SQLSMALLINT completionType) {
  const ConcurrentUseCheck::Scope scope(use_);
  changed_ = false;
  const detail::OdbcCalls& calls = env_.imp().calls();
  detail::check(calls, calls.endTran(SQL_HANDLE_DBC, hdbc_, completionType), SQL_HANDLE_DBC, hdbc_,
                Accept::SuccessWithInfo);
}

DBCHandle::DBCHandle(const ENVHandle& env, const std::string& connectionString)
    : imp_(new DBCHandleImp(env, connectionString)) {}

} // namespace rdbms
