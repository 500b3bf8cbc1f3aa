#include "rdbms/core/ASError.h"

#include <cstring>

namespace rdbms {

namespace {

// Native error numbers of MySQL-compatible servers and their client library.
enum Native {
  DUP_KEY = 1022,
  DB_ACCESS_DENIED = 1044,
  ACCESS_DENIED = 1045,
  UNKNOWN_COM_ERROR = 1047, // what a cluster node outside the primary component answers
  DUP_ENTRY = 1062,
  PARSE_ERROR = 1064,
  TABLE_ACCESS_DENIED = 1142,
  COLUMN_ACCESS_DENIED = 1143,
  SYNTAX_ERROR = 1149,
  // "Got error during COMMIT", also for a statement: what a cluster node answers for a write it
  // can no longer replicate, when it loses the cluster while the statement runs.
  ERROR_DURING_COMMIT = 1180,
  LOCK_WAIT_TIMEOUT = 1205,
  LOCK_DEADLOCK = 1213,
  SPECIFIC_ACCESS_DENIED = 1227,
  PROC_ACCESS_DENIED = 1370,
  DUP_ENTRY_WITH_KEY_NAME = 1586,
  ACCESS_DENIED_NO_PASSWORD = 1698,
  CONNECTION_ERROR = 2002,
  CONN_HOST_ERROR = 2003,
  UNKNOWN_HOST = 2005,
  SERVER_GONE = 2006,
  SERVER_LOST = 2013,
  SERVER_LOST_EXTENDED = 2055,
  // Another server's number for a duplicate key, already known to the library's codes.
  OTHER_DUPLICATE_KEY = 2627
};

} // namespace

ASError::ASError(RDBMS_ERROR code, const std::string& message) : ASError(code, message, std::string(), 0) {}

ASError::ASError(RDBMS_ERROR code, const std::string& message, const std::string& sqlState, int nativeError)
    : std::logic_error(message), code_(code), sqlState_(), nativeError_(nativeError) {
  std::strncpy(sqlState_, sqlState.c_str(), sizeof sqlState_ - 1);
}

// Out of line, so that the class's type information lives in the library once
// and a catch in the application or in a backend matches it.
ASError::~ASError() = default;

const std::string& ASError::statement() const noexcept {
  static const std::string none;
  return statement_ ? statement_->text : none;
}

const std::string& ASError::statementParameters() const noexcept {
  static const std::string none;
  return statement_ ? statement_->parameters : none;
}

void ASError::setStatement(const std::string& text, const std::string& parameters) {
  if (!statement_)
    statement_ = std::make_shared<const Statement>(Statement{text, parameters});
}

struct ASError::Column {
  std::string name;
  int type;
  int sqlType;
};

std::string ASError::column() const { return column_ ? column_->name : std::string(); }

int ASError::columnType() const noexcept { return column_ ? column_->type : 0; }

int ASError::columnSqlType() const noexcept { return column_ ? column_->sqlType : 0; }

void ASError::setColumn(const std::string& name, int type, int sqlType) {
  column_ = std::make_shared<const Column>(Column{name, type, sqlType});
}

bool ASError::isConnectionLost() const noexcept {
  // A connection that was never made cannot be lost.
  if (nativeError_ == UNKNOWN_COM_ERROR || std::strcmp(sqlState_, "08001") == 0 || std::strcmp(sqlState_, "08004") == 0)
    return false;
  return std::strcmp(sqlState_, "08S01") == 0 || std::strcmp(sqlState_, "08003") == 0 ||
         std::strcmp(sqlState_, "08007") == 0 || nativeError_ == SERVER_GONE || nativeError_ == SERVER_LOST ||
         nativeError_ == SERVER_LOST_EXTENDED;
}

bool ASError::isConnectFailure() const noexcept {
  return std::strcmp(sqlState_, "08001") == 0 || std::strcmp(sqlState_, "08004") == 0 ||
         nativeError_ == CONNECTION_ERROR || nativeError_ == CONN_HOST_ERROR || nativeError_ == UNKNOWN_HOST;
}

bool ASError::isDuplicateKey() const noexcept {
  if (code_ == RDBMS_DUPLICATE_KEY_ERROR)
    return true;
  // Native numbers differ between servers; the integrity SQLSTATE confirms the meaning.
  return std::strncmp(sqlState_, "23", 2) == 0 &&
         (nativeError_ == DUP_ENTRY || nativeError_ == DUP_ENTRY_WITH_KEY_NAME || nativeError_ == DUP_KEY ||
          nativeError_ == OTHER_DUPLICATE_KEY);
}

bool ASError::isDeadlock() const noexcept {
  return std::strcmp(sqlState_, "40001") == 0 || nativeError_ == LOCK_DEADLOCK;
}

bool ASError::isLockWaitTimeout() const noexcept { return nativeError_ == LOCK_WAIT_TIMEOUT; }

bool ASError::isNodeNotReady() const noexcept {
  return nativeError_ == UNKNOWN_COM_ERROR || nativeError_ == ERROR_DURING_COMMIT;
}

bool ASError::isSyntaxError() const noexcept { return nativeError_ == PARSE_ERROR || nativeError_ == SYNTAX_ERROR; }

bool ASError::isAccessDenied() const noexcept {
  if (std::strncmp(sqlState_, "28", 2) == 0)
    return true;
  switch (nativeError_) {
  case DB_ACCESS_DENIED:
  case ACCESS_DENIED:
  case TABLE_ACCESS_DENIED:
  case COLUMN_ACCESS_DENIED:
  case SPECIFIC_ACCESS_DENIED:
  case PROC_ACCESS_DENIED:
  case ACCESS_DENIED_NO_PASSWORD:
    return true;
  default:
    return false;
  }
}

bool ASError::isRetryable() const noexcept {
  // Running again what may have been committed could commit it twice.
  return !isOutcomeUnknown() && (isDeadlock() || isLockWaitTimeout() || isNodeNotReady());
}

bool ASError::isOutcomeUnknown() const noexcept { return dynamic_cast<const ASOutcomeUnknownError*>(this) != nullptr; }

ASOutcomeUnknownError::ASOutcomeUnknownError(const std::string& message, const ASError& lost)
    : ASError(lost.code(), message, lost.sqlState(), lost.nativeError()) {
  keepStatementOf(lost);
}

ASOutcomeUnknownError::~ASOutcomeUnknownError() = default;

ASBatchError::ASBatchError(const std::string& message, const ASError& cause, std::size_t row, std::size_t stored)
    : ASError(cause.code(), message, cause.sqlState(), cause.nativeError()), row_(row), stored_(stored) {
  keepStatementOf(cause);
  if (!cause.column().empty())
    setColumn(cause.column(), cause.columnType(), cause.columnSqlType());
}

ASBatchError::~ASBatchError() = default;

} // namespace rdbms
