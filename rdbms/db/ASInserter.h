#pragma once
// INSERT statements on one table, built once and executed many times with new
// values in the bound buffers. ASInserterImp holds what the application adds
// (the columns, or the query of an INSERT ... SELECT) and is completed by a
// backend, which prints the statement, prepares it and runs it.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Export.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Reference.h"
#include "rdbms/query/ASExpression.h"
#include "rdbms/schema/ASAttribute.h"
#include "rdbms/schema/ASDomain.h"

#include <boost/optional.hpp>

#include <cstddef>
#include <iosfwd>
#include <list>

namespace rdbms {

class ASBatchInserterImp;

class DORVAN_API ASInserterImp : public Reference {
public:
  // `source` is empty for INSERT ... VALUES, else the query (an ASProject as
  // an expression) whose rows are inserted.
  explicit ASInserterImp(const ASDomain& domain, const ASExpression& source = ASExpression());
  ~ASInserterImp() override;

  // Slot 1: runs the statement on the session's connection, printing and
  // preparing it first when needed, and returns the number of rows inserted.
  // An identity buffer left NULL receives the value the server generated.
  virtual int execute(ASSession& session) = 0;
  // Slot 2: the SQL text, with the buffers of its "?" markers appended to
  // `params` in marker order.
  virtual void toStream(std::ostream& out, std::list<base_buffer>& params) const = 0;

  // Appends the column (the same column twice is listed twice). The table's
  // identity column also hands over its buffer: whether it is NULL at
  // execution decides whether the server generates the value.
  void addAttribute(const ASAttribute& attribute);
  // Whether the statement supplies the identity column's value itself: its
  // buffer holds a value, or the rows come from a query.
  bool isIdentityInsert() const;

  const std::list<ASAttribute>& getAttributes() const { return attributes; }
  bool isChanged() const { return changed; }
  const ASDomain& getDomain() const { return domain; }
  const ASExpression& getSource() const { return source; }
  const boost::optional<base_buffer>& getIdentityValue() const { return identityValue; }

protected:
  std::list<ASAttribute> attributes;
  // The statement must be printed and prepared again before the next execution.
  bool changed;
  ASDomain domain;
  ASExpression source;
  // The identity column's buffer, once that column was added.
  boost::optional<base_buffer> identityValue;
  // Whether that buffer was NULL when last looked at; the statement names
  // the identity column only while it is not.
  bool identityWasNull;
  // This object's batch part, when its backend has one (set by the backend's
  // constructor): found without a cast on every added row.
  ASBatchInserterImp* batchPart = nullptr;

  friend class ASInserter;
};

// What an inserter that can send many rows in one execution adds; a backend's
// inserter implements it beside ASInserterImp, whose slots it leaves alone.
class DORVAN_API ASBatchInserterImp {
public:
  virtual ~ASBatchInserterImp();
  // Adds the current values of the inserter's buffers as the next row.
  virtual void addBatch() = 0;
  virtual std::size_t batchSize() const = 0;
  virtual void clearBatch() = 0;
  // Inserts the rows added, all or nothing where the table can roll back, and
  // empties the batch.
  virtual long long executeBatch(ASSession& session) = 0;
};

class DORVAN_API ASInserter {
public:
  // Adopts a new implementation (the backend's statement slots).
  explicit ASInserter(ASInserterImp& imp) : imp_(imp) {}

  // Adds a column; its bound buffer supplies the value at each execution.
  ASInserter& operator<<(const ASAttribute& attribute);
  // Adds every column of the table value, in the order of its description.
  ASInserter& operator<<(const ASDomain& table);

  ASDomain domain() const { return imp_->getDomain(); }
  // Runs the statement on `session`; the number of rows inserted.
  int execute(ASSession& session) { return imp_->execute(session); }

  // A batch: rows gathered here and sent to the server together, as few
  // executions as the rows' size allows, which costs far less per row than
  // execute(). addBatch() copies the current values of the inserter's buffers
  // as the next row, so the buffers can take the next row's values at once.
  // Every row must leave the identity column to the server, or every row give
  // it a value; the values the server generates are not read back.
  // Refused for an INSERT ... SELECT and an inserter without columns to send.
  void addBatch() { batch().addBatch(); }
  // The rows added since the batch was last executed or cleared.
  std::size_t batchSize() const { return batch().batchSize(); }
  void clearBatch() { batch().clearBatch(); }
  // Inserts the rows of the batch on `session` and empties the batch, also
  // when it fails. All or nothing: in auto-commit mode the batch runs in a
  // transaction of its own; inside the application's transaction a failure
  // rolls back to a savepoint set before the batch, and the transaction goes
  // on. A failing row throws an ASBatchError whose row() counts the rows from
  // 1 as they were added. A table that cannot roll back (no transactions)
  // takes the rows one at a time: a failure keeps the rows before the failing
  // one, counted by ASBatchError::stored(), and no row is sent twice. Returns
  // the number of rows inserted.
  long long executeBatch(ASSession& session) { return batch().executeBatch(session); }

  ASInserterImp& imp() const { return *imp_; }

private:
  // The implementation's batch part; fails when the backend has none.
  ASBatchInserterImp& batch() const;

  CountedRef<ASInserterImp> imp_;
};

} // namespace rdbms
