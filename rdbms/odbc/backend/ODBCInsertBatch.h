#pragma once
// The batch of an ODBC backend's INSERT statement object: rows gathered from
// the inserter's buffers, sent as parameter arrays in one execution per block,
// all or nothing where the table can roll back.

#include "rdbms/platform/Export.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/odbc/backend/ODBCPreparedStatement.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/odbc/ParameterArray.h"
#include "rdbms/odbc/STMTHandle.h"

#include <cstddef>
#include <list>
#include <optional>
#include <string>

namespace rdbms {

class DORVAN_API ODBCInsertBatch {
public:
  ODBCInsertBatch();
  ~ODBCInsertBatch();

  // Whether rows were added since the batch was last executed or cleared.
  bool empty() const { return rows_.rows() == 0; }
  std::size_t rows() const { return rows_.rows(); }
  // Starts the rows of the statement `sql` into `table`, whose markers take `params`.
  void begin(const std::string& sql, const std::list<base_buffer>& params, StrBinding_t binding,
             const std::string& table);
  // Adds the current values of the parameters as the next row.
  void addRow() { rows_.addRow(); }
  void clear() { rows_.clear(); }

  // Inserts every row on the session's connection and empties the batch,
  // also when it fails. Without a transaction of the application's, the batch
  // runs in one of its own; inside one, under a savepoint that a failure
  // rolls back to. So a failing batch leaves none of its rows behind, and
  // throws an ASBatchError naming the first row that failed. A table that
  // cannot roll back (as the database's transactional-table check tells)
  // takes its rows one at a time instead: a failure names its row, and the
  // rows before it stay (ASBatchError::stored()). No row is ever sent twice
  // when it may have been stored. Returns the number of rows inserted (0 for
  // an empty batch, which runs nothing).
  long long execute(ASSession& session);

  // The rows alone, on `statement` (prepared with the batch's text), for a
  // caller that runs them in a transaction of its own: inserts every row and
  // throws the ASBatchError of the first failing row. The rows are kept.
  long long executeOn(const STMTHandle& statement, bool tableRollsBack);

private:
  // Runs the blocks; throws the ASBatchError of the first failing row.
  long long insertBlocks();
  // Runs the rows one at a time; throws the ASBatchError of the failing row,
  // with the rows before it counted as stored.
  long long insertRows();
  // Throws `failure`, that of block `block`, traced to its row where possible.
  [[noreturn]] void fail(std::size_t block, const ArrayExecution& result, const ASError& failure);
  // The failure of an execution of `rows` rows, or none when every row was
  // inserted: the driver's error, or the server's when the driver reported
  // success with fewer rows inserted than sent.
  std::optional<ASError> failureOf(const ArrayExecution& result, std::size_t rows) const;
  // Whether the driver counts only the last parameter set's rows (see ENVHandleImp).
  bool rowCountOfLastSet() const;
  void prepare(const ODBCSessionImp& session);

  std::string sql_;
  std::string table_;
  ParameterArray rows_;
  // The statement the batch was last prepared on, with its text.
  ODBCPreparedStatement statement_;
  // Whether a failed statement on the table leaves nothing behind; asked when
  // the statement is prepared.
  bool rollsBack_ = true;
};

} // namespace rdbms
