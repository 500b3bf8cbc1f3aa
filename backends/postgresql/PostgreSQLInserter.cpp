/*
 * Makes the PostgreSQL INSERT read a server-generated identity back through RETURNING. execute()
 * decides on each call whether to read it back, prepares again when that choice differs from the
 * prepared one, and keeps `returning` set only while prepare prints, which is when endOfInsert
 * looks at it.
 */
#include "backends/postgresql/PostgreSQLInserter.h"

namespace rdbms {

PostgreSQLInserterImp::PostgreSQLInserterImp(const ASDomain& domain, const ASExpression& source)
    : ODBCInserterImp(domain, source) {}

PostgreSQLInserterImp::~PostgreSQLInserterImp() = default;

void PostgreSQLInserterImp::customPrepare(ODBCSessionImp&) {}

void PostgreSQLInserterImp::preToStream(std::ostream&) const {}

void PostgreSQLInserterImp::postToStream(std::ostream&) const {}

// The first inserted attribute marked as identity, or an empty name when none is; execute() then
// has nothing to read back.
const std::string& PostgreSQLInserterImp::identityName() const {
  for (const ASAttribute& attribute : attributes)
    if (attribute.isIdentity())
      return attribute.Name();
  static const std::string none;
  return none;
}

void PostgreSQLInserterImp::endOfInsert(std::ostream& out) const {
  if (returning) {
    out << " RETURNING ";
    PostgreSQLQuote::write(out, identityName());
  }
}

int PostgreSQLInserterImp::execute(ASSession& session) {
  // Only an INSERT ... VALUES leaves the identity to the server; the rows of
  // a query bring their own values.
  const bool readBack = identityValue && identityValue->IsNull() && !isIdentityInsert() && !identityName().empty();
  ODBCSessionImp& odbc = odbcSession(session);
  // Switching RETURNING on or off changes the text, so it forces a new preparation.
  if (checkIfNeedToPrepare(odbc) || readBack != preparedReturning) {
    returning = readBack;
    try {
      prepare(odbc);
    } catch (...) {
      // Cleared on failure as well, so no later print adds RETURNING by accident.
      returning = false;
      throw;
    }
    returning = false;
    preparedReturning = readBack;
    // A new statement has nothing bound to its result yet.
    generatedBound = false;
  }
  try {
    statement->execute();
    const int rows = static_cast<int>(statement->affectedRows());
    if (readBack) {
      // The value is read into a copy first: the application's buffer stays
      // NULL until a value has arrived.
      if (!generatedBound || generated.front().getRDBMSType() != identityValue->getRDBMSType()) {
        generated.assign(1, identityValue->clone());
        statement->bindOutputBuffers(generated);
        generatedBound = true;
      }
      if (statement->fetch()) {
        generated.front().syncValues(true);
        identityValue->assign(generated.front());
      }
    }
    statement->discardResults();
    return rows;
  } catch (...) {
    statement.discardQuietly();
    throw;
  }
}

} // namespace rdbms
