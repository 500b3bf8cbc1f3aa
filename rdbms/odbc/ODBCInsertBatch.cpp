#include "rdbms/odbc/ODBCInsertBatch.h"

#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "rdbms/db/ASTransaction.h"

#include <sqlext.h>

#include <algorithm>
#include <string>

namespace rdbms {

namespace {

const char* const savepoint = "SAVEPOINT dorvan_batch";
const char* const rollbackToSavepoint = "ROLLBACK TO SAVEPOINT dorvan_batch";

bool rowSucceeded(SQLUSMALLINT status) { return status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO; }

[[noreturn]] void throwBatchError(const std::string& message, const ASError& cause, std::size_t row) {
  detail::reportError(cause.code(), message);
  throw ASBatchError(message, cause, row);
}

// Empties the batch when execute() ends, however it ends.
struct ClearAtExit {
  ParameterArray& rows;
  ~ClearAtExit() { rows.clear(); }
};

} // namespace

ODBCInsertBatch::ODBCInsertBatch() = default;

ODBCInsertBatch::~ODBCInsertBatch() = default;

void ODBCInsertBatch::begin(const std::string& sql, const std::list<base_buffer>& params, StrBinding_t binding) {
  rows_.reset(params, binding);
  sql_ = sql;
}

void ODBCInsertBatch::prepare(const ODBCSessionImp& session) {
  // As for a single row: a statement of another connection, another text, or
  // a connection that prepares before every execution asks for a new one.
  if (statement_ && statement_->imp().dbcHandle().hdbc() == session.connection().hdbc() && preparedSql_ == sql_ &&
      !statement_->needPrepare())
    return;
  STMTHandle fresh(session.connection(), sql_);
  fresh.prepare();
  statement_ = fresh;
  preparedSql_ = sql_;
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

long long ODBCInsertBatch::insertBlocks() {
  long long inserted = 0;
  for (std::size_t block = 0; block < rows_.blocks(); ++block) {
    const std::size_t rows = rows_.blockRows(block);
    if (rows == 0)
      continue;
    const ArrayExecution result = statement_->executeArray(rows_.columns(block), rows);
    const bool succeeded = !result.error && result.processed == rows &&
                           std::all_of(result.statuses.begin(), result.statuses.end(), rowSucceeded);
    if (!succeeded)
      fail(block, result);
    inserted += result.rowCount >= 0 ? result.rowCount : static_cast<long long>(rows);
  }
  return inserted;
}

void ODBCInsertBatch::fail(std::size_t block, const ArrayExecution& result) {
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

  if (!result.error) {
    // Success without every row done would silently lose rows.
    const ASError cause(RDBMS_GENERAL_ERROR, "the driver reported success, but processed " +
                                                 std::to_string(result.processed) + " of " + std::to_string(rows) +
                                                 " rows, not all of them successfully.");
    if (row != 0)
      throwBatchError(rowMessage(row, cause.what()), cause, start + row);
    throwBatchError("[RDBMS]: rows " + std::to_string(start + 1) + " to " + std::to_string(start + rows) + ofBatch +
                        " could not be inserted: " + cause.what(),
                    cause, 0);
  }
  try {
    std::rethrow_exception(result.error);
  } catch (const ASError& e) {
    // A deadlock or a lost connection belongs to no row, and running the
    // rows again would not be undone with the transaction that is gone.
    if (row == 0 && rows > 1 && !e.isRetryable() && !e.isConnectionLost()) {
      RDBMS_LOG(30) << "[RDBMS]: the driver did not name the failing row of the batch; its rows " << start + 1 << " to "
                    << start + rows << " are run one at a time to find it.";
      for (std::size_t i = 0; i < rows; ++i) {
        const ArrayExecution single = statement_->executeArray(rows_.rowColumns(block, i), 1);
        if (!single.error)
          continue;
        try {
          std::rethrow_exception(single.error);
        } catch (const ASError& rowError) {
          throwBatchError(rowMessage(i + 1, rowError.what()), rowError, start + i + 1);
        }
      }
    }
    if (row == 0 && rows == 1)
      row = 1;
    if (row != 0)
      throwBatchError(rowMessage(row, e.what()), e, start + row);
    throwBatchError("[RDBMS]: rows " + std::to_string(start + 1) + " to " + std::to_string(start + rows) + ofBatch +
                        " could not be inserted: " + e.what(),
                    e, 0);
  }
}

} // namespace rdbms
