#include "rdbms/odbc/backend/ODBCInsertBatch.h"

#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "rdbms/db/ASTransaction.h"

#include <sqlext.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace rdbms {

namespace {

const char* const savepoint = "SAVEPOINT dorvan_batch";
const char* const rollbackToSavepoint = "ROLLBACK TO SAVEPOINT dorvan_batch";

bool rowSucceeded(SQLUSMALLINT status) { return status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO; }

[[noreturn]] void throwBatchError(const std::string& message, const ASError& cause, std::size_t row,
                                  std::size_t stored = 0) {
  processError(ASBatchError(message, cause, row, stored));
}

// Empties the batch when execute() ends, however it ends.
struct ClearAtExit {
  ParameterArray& rows;
  ~ClearAtExit() { rows.clear(); }
};

} // namespace

ODBCInsertBatch::ODBCInsertBatch() = default;

ODBCInsertBatch::~ODBCInsertBatch() = default;

void ODBCInsertBatch::begin(const std::string& sql, const std::list<base_buffer>& params, StrBinding_t binding,
                            const std::string& table) {
  rows_.reset(params, binding);
  sql_ = sql;
  table_ = table;
}

void ODBCInsertBatch::prepare(const ODBCSessionImp& session) {
  if (!statement_.needsPrepare(session, sql_))
    return;
  STMTHandle fresh(session.connection(), sql_);
  fresh.prepare();
  const ODBCDatabaseBase::TransactionalTableCheck& transactional = session.odbcDatabase().transactionalTableCheck();
  rollsBack_ = !transactional || transactional(session.connection(), table_);
  statement_.keep(fresh, sql_);
}

long long ODBCInsertBatch::execute(ASSession& session) {
  ClearAtExit clearAtExit{rows_};
  if (rows_.rows() == 0)
    return 0;
  ODBCSessionImp& odbc = session.imp<ODBCSessionImp>();
  prepare(odbc);
  if (session.implementation().requestedAutoCommit().value_or(true)) {
    // Blocks committed one by one would leave the first ones behind when a later one fails.
    ASTransaction transaction(session);
    const long long inserted = insertBlocks();
    transaction.commit();
    return inserted;
  }
  // The application's transaction: only the batch's own rows are undone.
  odbc.execute(savepoint);
  try {
    return insertBlocks();
  } catch (...) {
    try {
      odbc.execute(rollbackToSavepoint);
    } catch (const std::exception& e) {
      // After a deadlock the server has rolled back the whole transaction, savepoint included.
      RDBMS_LOG(30) << "[RDBMS]: rolling back a failed batch to its savepoint failed: " << e.what();
    }
    throw;
  }
}

long long ODBCInsertBatch::executeOn(const STMTHandle& statement, bool tableRollsBack) {
  statement_.keep(statement, std::string());
  rollsBack_ = tableRollsBack;
  return insertBlocks();
}

long long ODBCInsertBatch::insertBlocks() {
  if (!rollsBack_)
    return insertRows();
  long long inserted = 0;
  for (std::size_t block = 0; block < rows_.blocks(); ++block) {
    const std::size_t rows = rows_.blockRows(block);
    if (rows == 0)
      continue;
    const ArrayExecution result = statement_->executeArray(rows_.columns(block), rows);
    if (const std::optional<ASError> failure = failureOf(result, rows))
      fail(block, result, *failure);
    inserted += result.rowCount >= 0 && !rowCountOfLastSet() ? result.rowCount : static_cast<long long>(rows);
  }
  return inserted;
}

long long ODBCInsertBatch::insertRows() {
  // What a failed row leaves behind cannot be undone here, and what a failed
  // block of rows leaves behind cannot be told: each row is a statement of its
  // own, so that a failure names its row and the rows before it are known.
  long long inserted = 0;
  for (std::size_t block = 0; block < rows_.blocks(); ++block)
    for (std::size_t i = 0; i < rows_.blockRows(block); ++i) {
      const ArrayExecution single = statement_->executeArray(rows_.rowColumns(block, i), 1);
      if (const std::optional<ASError> failure = failureOf(single, 1)) {
        const std::size_t row = rows_.blockStart(block) + i + 1;
        std::string stays = "the table cannot roll back: ";
        stays += row == 1 ? std::string("no row of the batch was stored")
                          : "the " + std::to_string(row - 1) + " rows before it stay stored";
        if (failure->isConnectionLost())
          stays += "; whether this row was stored is unknown";
        throwBatchError("[RDBMS]: row " + std::to_string(row) + " of the batch of " + std::to_string(rows_.rows()) +
                            " rows could not be inserted: " + failure->what() + " (" + stays + ")",
                        *failure, row, row - 1);
      }
      inserted += single.rowCount >= 0 ? single.rowCount : 1;
    }
  return inserted;
}

bool ODBCInsertBatch::rowCountOfLastSet() const { return statement_->dbcHandle().env().imp().arrayRowCountOfLastSet(); }

std::optional<ASError> ODBCInsertBatch::failureOf(const ArrayExecution& result, std::size_t rows) const {
  if (result.error)
    return result.error;
  const bool processed =
      result.processed == rows && std::all_of(result.statuses.begin(), result.statuses.end(), rowSucceeded);
  // Success without every row done would silently lose rows.
  if (!processed)
    return ASError(RDBMS_GENERAL_ERROR, "the driver reported success, but processed " +
                                            std::to_string(result.processed) + " of " + std::to_string(rows) +
                                            " rows, not all of them successfully.");
  if (result.rowCount < 0 || result.rowCount >= static_cast<SQLLEN>(rows) || rowCountOfLastSet())
    return std::nullopt;
  // A driver may report the rows of an array as done although the server
  // refused the statement: the row count tells, the server's record says why.
  std::vector<ServerError> errors;
  if (const ServerErrorQuery& query = statement_->dbcHandle().env().imp().serverErrorQuery()) {
    try {
      errors = query(statement_->dbcHandle());
    } catch (const std::exception& e) {
      RDBMS_LOG(30) << "[RDBMS]: the server's errors of a batch could not be read: " << e.what();
    }
  }
  const std::string inserted =
      "the server inserted " + std::to_string(result.rowCount) + " of " + std::to_string(rows) + " rows";
  if (errors.empty())
    return ASError(RDBMS_GENERAL_ERROR, inserted + " and reported no error.");
  return ASError(RDBMS_GENERAL_ERROR, errors.front().message + " (" + inserted + ")", "HY000",
                 errors.front().nativeError, statement_->dbcHandle().env().imp().errorRules());
}

void ODBCInsertBatch::fail(std::size_t block, const ArrayExecution& result, const ASError& failure) {
  const std::size_t start = rows_.blockStart(block);
  const std::size_t rows = rows_.blockRows(block);
  const std::string ofBatch = " of the batch of " + std::to_string(rows_.rows()) + " rows";
  auto rowMessage = [&](std::size_t row, const std::string& what) {
    return "[RDBMS]: row " + std::to_string(start + row) + ofBatch + " could not be inserted: " + what;
  };
  // The row (from 1 in the block) that the driver names, if it does.
  std::size_t row = 0;
  for (std::size_t i = 0; i < result.statuses.size() && row == 0; ++i)
    if (result.statuses[i] == SQL_PARAM_ERROR)
      row = i + 1;
  if (row == 0 && result.diagnosedRow > 0)
    row = static_cast<std::size_t>(result.diagnosedRow);
  // Only a block of which nothing stayed can be run again row by row: a row
  // it did store would fail as a duplicate and be named in place of the one
  // that failed. A failed statement leaves nothing on a table that rolls back.
  const bool leftNothing = result.error || result.rowCount == 0;

  // A deadlock or a lost connection belongs to no row, and running the
  // rows again would not be undone with the transaction that is gone.
  if (row == 0 && rows > 1 && leftNothing && !failure.isRetryable() && !failure.isConnectionLost()) {
    RDBMS_LOG(30) << "[RDBMS]: the driver did not name the failing row of the batch; its rows " << start + 1 << " to "
                  << start + rows << " are run one at a time to find it.";
    for (std::size_t i = 0; i < rows; ++i)
      if (const std::optional<ASError> rowFailure =
              failureOf(statement_->executeArray(rows_.rowColumns(block, i), 1), 1))
        throwBatchError(rowMessage(i + 1, rowFailure->what()), *rowFailure, start + i + 1);
  }
  if (row == 0 && rows == 1)
    row = 1;
  if (row != 0)
    throwBatchError(rowMessage(row, failure.what()), failure, start + row);
  throwBatchError("[RDBMS]: rows " + std::to_string(start + 1) + " to " + std::to_string(start + rows) + ofBatch +
                      " could not be inserted: " + failure.what(),
                  failure, 0);
}

} // namespace rdbms
