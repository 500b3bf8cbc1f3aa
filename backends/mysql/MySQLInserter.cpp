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
  ODBCSessionImp& odbc = odbcSession(session);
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

STMTHandle& MySQLInserterImp::readBackStatement(ODBCSessionImp& session) {
  // A statement of another connection (another session's, or this one's
  // before a re-initialisation) would read that connection's value.
  const bool reuse = lastId && ODBCPreparedStatement::madeOn(*lastId, session.connection()) && !lastId->needPrepare() &&
                     generated.front().getRDBMSType() == identityValue->getRDBMSType();
  if (!reuse) {
    lastId.reset();
    STMTHandle fresh(session.connection(), "SELECT LAST_INSERT_ID();");
    fresh.prepare();
    generated.assign(1, identityValue->clone());
    generatedBound = false;
    lastId = fresh;
  }
  return *lastId;
}

int MySQLInserterImp::executeAndReadBack(ODBCSessionImp& session) {
  int rows = 0;
  try {
    statement->execute();
    rows = static_cast<int>(statement->affectedRows());
    statement->discardResults();
  } catch (...) {
    statement.discardQuietly();
    throw;
  }
  // The value is read into a copy first: the application's buffer stays
  // NULL until a value has arrived.
  STMTHandle& readBack = readBackStatement(session);
  try {
    readBack.execute();
    if (!generatedBound) {
      readBack.bindOutputBuffers(generated);
      generatedBound = true;
    }
    if (readBack.fetch()) {
      generated.front().syncValues(true);
      identityValue->assign(generated.front());
    }
    readBack.discardResults();
  } catch (...) {
    try {
      readBack.discardResults();
    } catch (...) {
    }
    throw;
  }
  return rows;
}

} // namespace rdbms
