#pragma once
// The PostgreSQL INSERT statement object: the value the server generated for
// the identity column comes back in the INSERT's own result (RETURNING), in
// the same round trip, into the application's buffer.

#include "backends/postgresql/PostgreSQLPrinter.h"
#include "rdbms/odbc/backend/Backend.h"

#include <ostream>
#include <vector>

namespace rdbms {

class PostgreSQLInserterImp : public ODBCInserterImp<PostgreSQLODBCExpressionPrintingVisitor, PostgreSQLQuote> {
public:
  // `source` is empty for INSERT ... VALUES, else the query whose rows are inserted.
  PostgreSQLInserterImp(const ASDomain& domain, const ASExpression& source);
  ~PostgreSQLInserterImp() override;

  // Prepares when needed, executes and returns the INSERT's row count. In an
  // INSERT ... VALUES that leaves the identity to the server (its buffer
  // NULL), the generated value then lands in the identity buffer.
  int execute(ASSession& session) override;
  // Nothing: the server takes explicit identity values without a session
  // option (a GENERATED ALWAYS column refuses them, as it is meant to).
  void customPrepare(ODBCSessionImp& session) override;
  void preToStream(std::ostream& out) const override;
  void postToStream(std::ostream& out) const override;
  // " RETURNING " and the identity column, while execute() prepares a
  // statement that reads it back.
  void endOfInsert(std::ostream& out) const override;

private:
  // The identity column's name; the column is among those inserted.
  const std::string& identityName() const;

  // Whether the statement being printed ends with RETURNING.
  bool returning = false;
  // Whether the prepared statement does, and the copy of the identity buffer
  // its result is fetched into, bound once per preparation.
  bool preparedReturning = false;
  std::vector<base_buffer> generated;
  bool generatedBound = false;
};

} // namespace rdbms
