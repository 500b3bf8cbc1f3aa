#pragma once
// The exception every failure of the library arrives as: a std::logic_error
// (what() is the exact message) that also carries the library's error code and,
// when the driver reported the failure, the SQLSTATE and the server's native
// error number, with predicates for the conditions programs react to.

#include "rdbms/core/ErrorRules.h"
#include "rdbms/platform/Export.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace rdbms {

// The code handed to the error facility with every report.
enum RDBMS_ERROR {
  RDBMS_GENERAL_ERROR = 1000,
  RDBMS_CONNECTION_ERROR = 1001,
  RDBMS_INTEGRITY_ERROR = 1002,
  RDBMS_DUPLICATE_KEY_ERROR = 1003
};

// Thrown by processError; catching std::logic_error still catches it. The
// predicates tell the conditions the failure was read as when it was raised:
// what its SQLSTATE means on every server, and what the rules of the server's
// backend (ErrorRules.h) add. Copying never throws, so the object is safe to
// rethrow and to keep.
class DORVAN_API ASError : public std::logic_error {
public:
  // A failure the library detected itself: no SQLSTATE, native error 0.
  ASError(RDBMS_ERROR code, const std::string& message);
  // A failure the driver reported; `sqlState` is that of the first diagnostic
  // record. Its conditions are read by `rules`, the rules of the server's
  // backend, or by the standard reading alone when there are none.
  ASError(RDBMS_ERROR code, const std::string& message, const std::string& sqlState, int nativeError,
          const ASErrorRules* rules = nullptr);
  // The failure `cause` told under another message: its code, SQLSTATE, native
  // error and the conditions they were read as; not the column it names.
  ASError(const std::string& message, const ASError& cause);
  ~ASError() override;

  RDBMS_ERROR code() const noexcept { return code_; }
  // Five characters, or empty when the failure did not come from the driver.
  std::string sqlState() const { return sqlState_; }
  // The server's error number, or 0 when there is none.
  int nativeError() const noexcept { return nativeError_; }

  // For the failure of a statement (preparing, executing or fetching it): its
  // SQL text as prepared, with a "?" for each parameter, and the values of
  // its parameters as the log's "Execute" line writes them (an encrypted
  // value as asterisks). Both are empty for other failures.
  const std::string& statement() const noexcept;
  const std::string& statementParameters() const noexcept;
  // Records the statement the failure belongs to; the statement layer calls
  // it on the way out. The first record is kept.
  void setStatement(const std::string& text, const std::string& parameters);
  // The column the failure concerns, when the library raised it on behalf of
  // one (a fetched value its buffer cannot hold, a result column without a
  // buffer): its name, the library type of its buffer (a DBType code, or of
  // its description when it has no buffer) and its ODBC SQL type as the
  // driver describes it. Empty, 0 and 0 otherwise; a type not known is 0.
  std::string column() const;
  int columnType() const noexcept;
  int columnSqlType() const noexcept;
  // Names the column; done where a failure that names nothing passes a
  // place that knows the column, before the failure is thrown on.
  void setColumn(const std::string& name, int type, int sqlType);

  // The connection went away under a statement (08S01, 08003, 08007, or the
  // server's numbers for it), but not a cluster node that is not ready, which
  // may say 08S01 too, nor a connection that was never made. Whatever the
  // session had not committed is gone; when it happens at COMMIT, the outcome
  // of the transaction is unknown.
  bool isConnectionLost() const noexcept;
  // No connection came about: the server could not be reached or refused it
  // (08001, 08004, or the server's numbers for it), or stopped answering while
  // the connection was being made (a connect time-out, reported under 08001
  // with the driver's native error). Wrong credentials are isAccessDenied().
  bool isConnectFailure() const noexcept;
  // A unique or primary key already holds the value (the server's numbers for
  // it with an integrity SQLSTATE, or the library's own duplicate-key code).
  bool isDuplicateKey() const noexcept;
  // The server chose this transaction as a deadlock victim and rolled it back
  // (40001, or the server's number). A cluster's certification conflict
  // reports the same codes.
  bool isDeadlock() const noexcept;
  // A row lock was not granted in time; only the statement was undone.
  bool isLockWaitTimeout() const noexcept;
  // A cluster node that is not part of the primary component refused the
  // statement, or failed a write it could no longer replicate (which a node
  // cut off from the cluster also gives a statement).
  bool isNodeNotReady() const noexcept;
  // The statement text did not parse.
  bool isSyntaxError() const noexcept;
  // The user may not connect or may not do this (class 28, or the server's numbers).
  bool isAccessDenied() const noexcept;
  // Running the whole transaction again may succeed: deadlock, lock-wait
  // time-out, certification conflict, node not ready. A lost connection is not
  // included, since it may have happened after the server committed, nor is a
  // failure whose outcome is unknown.
  bool isRetryable() const noexcept;
  // The connection was lost, or a cluster node said it was not ready, while a
  // transaction was being committed, so it may or may not have been committed
  // (an ASOutcomeUnknownError). Such a failure must not be answered by running
  // the transaction again.
  bool isOutcomeUnknown() const noexcept;

private:
  struct Statement {
    std::string text;
    std::string parameters;
  };
  struct Column;

  RDBMS_ERROR code_;
  char sqlState_[6];
  int nativeError_;
  ErrorConditions conditions_;
  // Shared, so that copies (and rethrows) never allocate.
  std::shared_ptr<const Statement> statement_;
  // Shared, so that copying never throws.
  std::shared_ptr<const Column> column_;
};

// Thrown by a transaction's commit when the connection went away during
// COMMIT: the server may have committed before the connection broke, or not.
// It keeps the lost connection's code, SQLSTATE and native error (so
// isConnectionLost() holds too); its message says that the outcome is unknown.
class DORVAN_API ASOutcomeUnknownError : public ASError {
public:
  // `message` says what was being committed; `lost` is the failure of the COMMIT.
  ASOutcomeUnknownError(const std::string& message, const ASError& lost);
  ~ASOutcomeUnknownError() override;
};

// Thrown when a batch of rows could not be inserted: the failure of the row
// named by row() (counted from 1 in the order the rows were added), with that
// row's error code, SQLSTATE and native error, so the predicates work as for a
// single row. row() is 0 when the failure could not be traced to one row.
// stored() is the number of the batch's rows that stay stored (rows 1 to
// stored()): 0, except on a table that cannot roll back.
class DORVAN_API ASBatchError : public ASError {
public:
  ASBatchError(const std::string& message, const ASError& cause, std::size_t row, std::size_t stored = 0);
  ~ASBatchError() override;

  std::size_t row() const noexcept { return row_; }
  std::size_t stored() const noexcept { return stored_; }

private:
  std::size_t row_;
  std::size_t stored_;
};

} // namespace rdbms
