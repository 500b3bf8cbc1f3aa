#pragma once
// The INSERT statement object of an ODBC backend, as a template over the
// backend's printer (`Visitor`) and identifier quote (`Quoter`, an
// IdentifierQouter): the text of INSERT ... VALUES and INSERT ... SELECT, and
// when the statement must be printed and prepared again. Running it, and
// reading back a value the server generated, is the backend's (execute). A
// batch of rows is sent as parameter arrays here, the same for every backend.

#include "rdbms/core/Error.h"
#include "rdbms/db/ASInserter.h"
#include "rdbms/odbc/backend/ODBCInsertBatch.h"
#include "rdbms/odbc/backend/ODBCStatementSupport.h"

#include <cstddef>

#include <list>
#include <ostream>
#include <sstream>
#include <string>

namespace rdbms {

template <class Visitor, class Quoter> class ODBCInserterImp : public ASInserterImp, public ASBatchInserterImp {
public:
  ODBCInserterImp(const ASDomain& domain, const ASExpression& source) : ASInserterImp(domain, source) {
    batchPart = this;
  }

  // Slot 2: preToStream, the INSERT, postToStream.
  void toStream(std::ostream& out, std::list<base_buffer>& params) const override {
    preToStream(out);
    doToStream(out, params);
    postToStream(out);
  }
  // Slot 3: runs before each preparation, on the session it is for.
  virtual void customPrepare(ODBCSessionImp& session) = 0;
  // Slots 4 and 5: text written before and after the INSERT.
  virtual void preToStream(std::ostream& out) const = 0;
  virtual void postToStream(std::ostream& out) const = 0;
  // Slot 6: the clause of a row made of default values only.
  virtual void postForcedDefaultValuesClause(std::ostream& out) const { out << " DEFAULT VALUES "; }
  // Slot 7: text at the end of the INSERT, before its ";" (a clause that
  // returns what the server generated, read in the same round trip); nothing
  // by default.
  virtual void endOfInsert(std::ostream& out) const { (void)out; }

  // Prints the statement and prepares it on the session's connection with its
  // parameters bound. A statement that will read the generated identity back
  // is refused first when the identity buffer cannot hold every value of the
  // column: the row would be inserted (and, in auto-commit mode, committed)
  // before its key failed to arrive.
  void prepare(ODBCSessionImp& session) {
    // Until it is done, the statement held (if any) is not the one wanted.
    changed = true;
    if (source.isEmpty() && identityValue && identityValue->IsNull())
      refuseNarrowIdentity(session);
    customPrepare(session);
    std::ostringstream sql;
    std::list<base_buffer> params;
    {
      const InlineValues::Recording recording(inlineValues);
      toStream(sql, params);
    }
    statement.prepare(session, sql.str(), params);
    changed = false;
  }

  // Whether the statement must be printed and prepared again before it runs
  // on `session`. The identity column is named only while its buffer holds a
  // value, so a change of that buffer's NULL state changes the statement.
  bool checkIfNeedToPrepare(ODBCSessionImp& session) {
    if (source.isEmpty() && identityValue && identityValue->IsNull() != identityWasNull) {
      identityWasNull = identityValue->IsNull();
      return true;
    }
    return changed || statement.needsPrepare(session) || inlineValues.changed();
  }

  // The INSERT itself, ended by ";" and a line feed.
  void doToStream(std::ostream& out, std::list<base_buffer>& params) const {
    const bool sourceEmpty = source.isEmpty();
    const bool identityInsert = isIdentityInsert();
    out << "INSERT INTO ";
    Quoter::write(out, domain.Name()) << ' ';
    if (attributes.empty()) {
      if (sourceEmpty)
        postForcedDefaultValuesClause(out);
      else
        handleSelector(out, params);
      endOfInsert(out);
      out << ";\n";
      return;
    }
    std::string markers;
    for (const ASAttribute& attribute : attributes) {
      // Without a value of its own the identity column is left to the server.
      if (attribute.isIdentity() && !identityInsert)
        continue;
      out << (markers.empty() ? "(" : ", ");
      Quoter::write(out, attribute.Name());
      markers += markers.empty() ? "?" : ", ?";
      if (sourceEmpty && (!attribute.isIdentity() || !identityValue->IsNull()))
        params.push_back(attribute.getBinding());
    }
    if (!markers.empty())
      out << ") ";
    if (!sourceEmpty)
      handleSelector(out, params);
    else if (markers.empty())
      postForcedDefaultValuesClause(out);
    else
      out << " VALUES (" << markers << ")";
    endOfInsert(out);
    out << ";\n";
  }

  // The source query, printed as a top-level SELECT (without parentheses);
  // its parameters follow those of the INSERT.
  void handleSelector(std::ostream& out, std::list<base_buffer>& params) const {
    std::list<ASExpression> collected;
    Visitor printer(out, params, statementReorderList(), collected, false, 0);
    ASExpression(source).visit(printer);
  }

  // The first row of a batch fixes its statement: the columns, and whether
  // the identity column is among them. Later rows must keep both.
  void addBatch() override {
    if (!source.isEmpty())
      processError(RDBMS_GENERAL_ERROR,
                   "[RDBMS]: an INSERT ... SELECT takes its rows from its query, not from a batch.");
    const bool identityGiven = identityValue && !identityValue->IsNull();
    if (batch.empty()) {
      std::ostringstream sql;
      std::list<base_buffer> params;
      toStream(sql, params);
      if (params.empty())
        processError(RDBMS_GENERAL_ERROR, "[RDBMS]: a batch needs at least one column value to send.");
      batch.begin(sql.str(), params, domain.database().getStringsBindingType(), domain.Name());
      batchAttributes = attributes.size();
      batchIdentityGiven = identityGiven;
    } else if (attributes.size() != batchAttributes) {
      processError(RDBMS_GENERAL_ERROR, "[RDBMS]: columns were added to the inserter while its batch was being built.");
    } else if (identityGiven != batchIdentityGiven) {
      processError(RDBMS_GENERAL_ERROR, batchIdentityGiven
                                            ? "[RDBMS]: the rows of this batch give the identity column a value; this "
                                              "row leaves it NULL."
                                            : "[RDBMS]: the rows of this batch leave the identity column to the "
                                              "server; this row gives it a value.");
    }
    batch.addRow();
  }
  std::size_t batchSize() const override { return batch.rows(); }
  void clearBatch() override { batch.clear(); }
  long long executeBatch(ASSession& session) override {
    if (batch.empty())
      return 0;
    try {
      customPrepare(odbcSession(session));
    } catch (...) {
      batch.clear();
      throw;
    }
    return batch.execute(session);
  }

protected:
  void refuseNarrowIdentity(ODBCSessionImp& session) {
    if (identityValue->getRDBMSType() != DB_INTEGER)
      return;
    const ASAttribute* identity = nullptr;
    for (const ASAttribute& attribute : attributes)
      if (attribute.isIdentity())
        identity = &attribute;
    std::ostringstream probe;
    probe << "SELECT ";
    Quoter::write(probe, identity->Name()) << " FROM ";
    Quoter::write(probe, domain.Name()) << " WHERE 1 = 0";
    if (session.odbcDatabase().resultColumnType(session.connection(), probe.str()) == DB_INTEGER)
      return;
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: the identity column \"" + identity->Name() + "\" of table \"" +
                                          domain.Name() +
                                          "\" takes values beyond its 32-bit integer buffer, so a generated value "
                                          "could not be read back; nothing was inserted. Describe the column as "
                                          "DB_BIGINT.");
  }

  ODBCPreparedStatement statement;
  // The values the prepared text holds itself (inline lists of a source query).
  InlineValues inlineValues;
  ODBCSessionFinder odbcSession;
  ODBCInsertBatch batch;
  // The number of columns, and whether the identity column had a value, when the batch began.
  std::size_t batchAttributes = 0;
  bool batchIdentityGiven = false;
};

} // namespace rdbms
