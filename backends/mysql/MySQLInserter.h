#pragma once
// The MySQL INSERT statement object: " VALUES () " for a row of defaults, and
// the value the server generated for the identity column read back with
// LAST_INSERT_ID() into the application's buffer.

#include "backends/mysql/MySQLPrinter.h"
#include "rdbms/odbc/backend/Backend.h"

#include <boost/optional.hpp>

#include <list>
#include <ostream>
#include <vector>

namespace rdbms {

class MySQLInserterImp : public ODBCInserterImp<MySQLODBCExpressionPrintingVisitor, MySQLQuote> {
public:
  // `source` is empty for INSERT ... VALUES, else the query whose rows are inserted.
  MySQLInserterImp(const ASDomain& domain, const ASExpression& source);
  ~MySQLInserterImp() override;

  // Prepares when needed, executes and returns the INSERT's row count. In an
  // INSERT ... VALUES that leaves the identity to the server (its buffer
  // NULL), the generated value then lands in the identity buffer.
  int execute(ASSession& session) override;
  // Nothing: MySQL takes explicit identity values without a session option.
  void customPrepare(ODBCSessionImp& session) override;
  void preToStream(std::ostream& out) const override;
  void postToStream(std::ostream& out) const override;
  // " VALUES () ".
  void postForcedDefaultValuesClause(std::ostream& out) const override;

private:
  // Executes the INSERT and reads the generated identity value into the identity buffer.
  int executeAndReadBack(ODBCSessionImp& session);
  // The read-back query on the session's connection, prepared there once.
  STMTHandle& readBackStatement(ODBCSessionImp& session);

  // "SELECT LAST_INSERT_ID();", kept prepared on the connection the last
  // value was read on, and the copy of the identity buffer it fetches into,
  // bound once it has run.
  boost::optional<STMTHandle> lastId;
  std::vector<base_buffer> generated;
  bool generatedBound = false;
};

} // namespace rdbms
