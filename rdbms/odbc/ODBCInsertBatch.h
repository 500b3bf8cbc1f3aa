#pragma once
// The batch of an ODBC backend's INSERT statement object: rows gathered from
// the inserter's buffers, sent as parameter arrays in one execution per block,
// all or nothing.

#include "rdbms/core/Export.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/odbc/ODBCSession.h"
#include "rdbms/odbc/ParameterArray.h"
#include "rdbms/odbc/STMTHandle.h"

#include <boost/optional.hpp>

#include <cstddef>
#include <list>
#include <string>

namespace rdbms {

class DORVAN_API ODBCInsertBatch {
public:
  ODBCInsertBatch();
  ~ODBCInsertBatch();

  // Whether rows were added since the batch was last executed or cleared.
  bool empty() const { return rows_.rows() == 0; }
  std::size_t rows() const { return rows_.rows(); }
  // Starts the rows of the statement `sql`, whose markers take `params`.
  void begin(const std::string& sql, const std::list<base_buffer>& params, StrBinding_t binding);
  // Adds the current values of the parameters as the next row.
  void addRow() { rows_.addRow(); }
  void clear() { rows_.clear(); }

  // Inserts every row on the session's connection and empties the batch,
  // also when it fails. Without a transaction of the application's, the batch
  // runs in one of its own; inside one, under a savepoint that a failure
  // rolls back to. So a failing batch leaves none of its rows behind, and
  // throws an ASBatchError naming the first row that failed. Returns the
  // number of rows inserted (0 for an empty batch, which runs nothing).
  long long execute(ASSession& session);

private:
  // Runs the blocks; throws the ASBatchError of the first failing row.
  long long insertBlocks();
  // Throws the failure of block `block`, traced to its row where possible.
  [[noreturn]] void fail(std::size_t block, const ArrayExecution& result);
  void prepare(const ODBCSessionImp& session);

  std::string sql_;
  ParameterArray rows_;
  // The statement the batch was last prepared on, and its text.
  boost::optional<STMTHandle> statement_;
  std::string preparedSql_;
};

} // namespace rdbms
