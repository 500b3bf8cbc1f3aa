/*
 * Turns driver diagnostics into condition flags and carries them in exceptions. standardConditions
 * reads the SQLSTATE the same way for every server, and errorConditions lets a backend's rules
 * refine that reading. The constructor stores the SQLSTATE in a fixed buffer and computes the
 * conditions once, so the predicates only test bits. Statement and column details sit behind
 * shared pointers to const, so copies share them. The derived errors reuse the cause's code, state
 * and conditions under a new message.
 */
#include "rdbms/core/ASError.h"

#include <cstring>

namespace rdbms {

namespace {

bool is(const std::string& sqlState, const char* state) { return sqlState == state; }

// Compares the first two characters: "23000" is in class "23". An empty or one-character state is
// in no class.
bool inClass(const std::string& sqlState, const char* stateClass) { return sqlState.compare(0, 2, stateClass) == 0; }

// The number under which a server without a SQLSTATE of its own for it reports a duplicate key.
const int otherDuplicateKey = 2627;

} // namespace

// An empty state gives no conditions. A duplicate key needs both parts: "23000" with 2627 sets the
// flag, while "23000" with any other number does not.
ErrorConditions standardConditions(const std::string& sqlState, int nativeError) {
  ErrorConditions conditions = 0;
  if (is(sqlState, "08S01") || is(sqlState, "08003") || is(sqlState, "08007"))
    conditions |= ERROR_CONNECTION_LOST;
  if (is(sqlState, "08001") || is(sqlState, "08004"))
    conditions |= ERROR_CONNECT_FAILURE;
  if (is(sqlState, "40001"))
    conditions |= ERROR_DEADLOCK;
  if (inClass(sqlState, "28"))
    conditions |= ERROR_ACCESS_DENIED;
  if (inClass(sqlState, "23") && nativeError == otherDuplicateKey)
    conditions |= ERROR_DUPLICATE_KEY;
  return conditions;
}

// Rules receive the standard reading and return the final set, so they can add flags to it or
// remove them.
ErrorConditions errorConditions(const std::string& sqlState, int nativeError, const ASErrorRules* rules) {
  const ErrorConditions standard = standardConditions(sqlState, nativeError);
  return rules ? rules->conditions(sqlState, nativeError, standard) : standard;
}

ASError::ASError(RDBMS_ERROR code, const std::string& message) : ASError(code, message, std::string(), 0) {}

ASError::ASError(RDBMS_ERROR code, const std::string& message, const std::string& sqlState, int nativeError,
                 const ASErrorRules* rules)
    : std::logic_error(message), code_(code), sqlState_(), nativeError_(nativeError), conditions_(0) {
  // The buffer starts zeroed and at most five characters are copied, so it stays terminated. A
  // longer state is cut to five characters.
  std::strncpy(sqlState_, sqlState.c_str(), sizeof sqlState_ - 1);
  // Read from the state as kept, so that a copy made from sqlState() reads the same.
  conditions_ = errorConditions(sqlState_, nativeError, rules);
}

// Takes the cause's conditions as they are instead of reading them again, so rules applied when
// the cause was raised still count.
ASError::ASError(const std::string& message, const ASError& cause)
    : std::logic_error(message), code_(cause.code_), sqlState_(), nativeError_(cause.nativeError_),
      conditions_(cause.conditions_), statement_(cause.statement_) {
  std::memcpy(sqlState_, cause.sqlState_, sizeof sqlState_);
}

// Out of line, so that the class's type information lives in the library once
// and a catch in the application or in a backend matches it.
ASError::~ASError() = default;

// A static empty string keeps the returned reference valid when no statement was recorded.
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

bool ASError::isConnectionLost() const noexcept { return (conditions_ & ERROR_CONNECTION_LOST) != 0; }

bool ASError::isConnectFailure() const noexcept { return (conditions_ & ERROR_CONNECT_FAILURE) != 0; }

bool ASError::isDuplicateKey() const noexcept {
  return code_ == RDBMS_DUPLICATE_KEY_ERROR || (conditions_ & ERROR_DUPLICATE_KEY) != 0;
}

bool ASError::isDeadlock() const noexcept { return (conditions_ & ERROR_DEADLOCK) != 0; }

bool ASError::isLockWaitTimeout() const noexcept { return (conditions_ & ERROR_LOCK_WAIT_TIMEOUT) != 0; }

bool ASError::isNodeNotReady() const noexcept { return (conditions_ & ERROR_NODE_NOT_READY) != 0; }

bool ASError::isSyntaxError() const noexcept { return (conditions_ & ERROR_SYNTAX) != 0; }

bool ASError::isAccessDenied() const noexcept { return (conditions_ & ERROR_ACCESS_DENIED) != 0; }

bool ASError::isRetryable() const noexcept {
  // Running again what may have been committed could commit it twice.
  return !isOutcomeUnknown() && (isDeadlock() || isLockWaitTimeout() || isNodeNotReady());
}

// Only the type decides this, so any error built as an ASOutcomeUnknownError reports true,
// whatever its conditions.
bool ASError::isOutcomeUnknown() const noexcept { return dynamic_cast<const ASOutcomeUnknownError*>(this) != nullptr; }

ASOutcomeUnknownError::ASOutcomeUnknownError(const std::string& message, const ASError& lost)
    : ASError(message, lost) {}

ASOutcomeUnknownError::~ASOutcomeUnknownError() = default;

// The delegated constructor leaves the column behind, so it is copied here for a batch failure.
ASBatchError::ASBatchError(const std::string& message, const ASError& cause, std::size_t row, std::size_t stored)
    : ASError(message, cause), row_(row), stored_(stored) {
  if (!cause.column().empty())
    setColumn(cause.column(), cause.columnType(), cause.columnSqlType());
}

ASBatchError::~ASBatchError() = default;

} // namespace rdbms
