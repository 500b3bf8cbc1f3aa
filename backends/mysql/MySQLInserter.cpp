#include "backends/mysql/MySQLInserter.h"

#include <vector>

namespace rdbms {

MySQLInserterImp::MySQLInserterImp(const ASDomain& domain, const ASExpression& source)
    : ODBCInserterImp(domain, source) {}

MySQLInserterImp::~MySQLInserterImp() = default;

void MySQLInserterImp::customPrepare(ODBCSessionImp&) {}

void MySQLInserterImp::preToStream(std::ostream&) const {}

void MySQLInserterImp::postToStream(std::ostream&) const {}

void MySQLInserterImp::postForcedDefaultValuesClause(std::ostream& out) const { out << " VALUES () "; }

int MySQLInserterImp::execute(ASSession& session) {
  // Only an INSERT ... VALUES leaves the identity to the server; the rows of
  // a query bring their own values.
  const bool readBack = identityValue && identityValue->IsNull() && !isIdentityInsert();
  ODBCSessionImp& odbc = session.imp<ODBCSessionImp>();
  if (checkIfNeedToPrepare(odbc))
    prepare(odbc);
  if (readBack)
    return executeAndReadBack(odbc);
  try {
    statement->execute();
    const int rows = static_cast<int>(statement->affectedRows());
    // A backend whose postToStream asks for the generated value gets it as a
    // further result; MySQL has none.
    if (identityValue && identityValue->IsNull() && statement->moreResults()) {
      std::vector<base_buffer> generated{*identityValue};
      statement->bindOutputBuffers(generated);
      if (statement->fetch())
        identityValue->syncValues(true);
    }
    statement->discardResults();
    return rows;
  } catch (...) {
    statement.discardQuietly();
    throw;
  }
}

int MySQLInserterImp::executeAndReadBack(ODBCSessionImp& session) {
  try {
    // The value is read into a copy first: the application's buffer stays
    // NULL, and the statement unchanged, until a value has arrived.
    std::vector<base_buffer> generated{identityValue->clone()};
    statement->execute();
    const int rows = static_cast<int>(statement->affectedRows());
    statement->discardResults();
    STMTHandle lastId(session.connection(), "SELECT LAST_INSERT_ID();");
    lastId.prepare();
    lastId.execute();
    lastId.bindOutputBuffers(generated);
    if (lastId.fetch()) {
      generated.front().syncValues(true);
      identityValue->assign(generated.front());
    }
    return rows;
  } catch (...) {
    statement.discardQuietly();
    throw;
  }
}

} // namespace rdbms
