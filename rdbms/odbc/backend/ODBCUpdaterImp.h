#pragma once
// The UPDATE statement object of an ODBC backend, as a template over the
// backend's printer (`Visitor`) and identifier quote (`Quoter`, an
// IdentifierQouter): the statement's text, and its preparation and execution
// on a session. How tables other than the target, named by the condition,
// enter the statement is the backend's (customFromToStream).

#include "rdbms/db/ASUpdater.h"
#include "rdbms/odbc/backend/ODBCStatementSupport.h"

#include <list>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

namespace rdbms {

template <class Visitor, class Quoter> class ODBCUpdaterImp : public ASUpdaterImp {
public:
  explicit ODBCUpdaterImp(const ASDomain& domain) : ASUpdaterImp(domain) {}

  // Slot 1: prepares when the statement changed (an inline list of its
  // condition included), has not been prepared on the session's connection,
  // or the connection forces it; then executes.
  int execute(ASSession& session) override {
    ODBCSessionImp& odbc = session.imp<ODBCSessionImp>();
    if (changed || statement.needsPrepare(odbc) || inlineValues.changed())
      prepare(odbc);
    return statement.executeForRowCount();
  }

  // Slot 2: UPDATE Q<table>Q SET Q<column>Q = (<value>), ... [ WHERE <condition>].
  void toStream(std::ostream& out, const ASDatabase&, std::list<base_buffer>& params) override {
    if (targets.empty())
      processError(RDBMS_GENERAL_ERROR, "UPDATE query shall contain attributes.");
    out << "UPDATE ";
    Quoter::write(out, domain.Name()) << " SET ";
    std::list<ASExpression> collected;
    Visitor printer(out, params, statementReorderList(), collected, false, 0);
    // The target's columns are written under its name, which is how the statement names it.
    printer.qualifyTableAs(domain.imp(), domain.Name());
    writeAssignments(out, printer, nullptr);
    if (where.isEmpty())
      return;
    std::map<std::string, JoinedTable> tables = conditionTables(where, "UPDATE");
    refuseTargetNameAsAlias(tables, domain, "UPDATE");
    if (!tables.empty())
      customFromToStream(out, tables, printer);
    out << " WHERE ";
    ASExpression(where).visit(printer);
  }

  // Slot 3: writes, between the SET list and WHERE, what the statement needs
  // for the tables the condition refers to (keyed by alias, the target's
  // among them).
  virtual void customFromToStream(std::ostream& out, std::map<std::string, JoinedTable>& tables, Visitor& printer) = 0;

  // Prints the statement for the session's database and prepares it on the
  // session's connection with its parameters bound.
  void prepare(ODBCSessionImp& session) {
    std::ostringstream sql;
    std::list<base_buffer> params;
    {
      const InlineValues::Recording recording(inlineValues);
      toStream(sql, session.getDatabase(), params);
    }
    statement.prepare(session, sql.str(), params);
    changed = false;
  }

protected:
  // Q<column>Q = (<value>), ... as far as both lists reach; each column
  // qualified by `qualifier` (quoted, then ".") when one is given.
  void writeAssignments(std::ostream& out, Visitor& printer, const std::string* qualifier) const {
    auto value = values.begin();
    for (auto target = targets.begin(); target != targets.end() && value != values.end(); ++target, ++value) {
      if (target != targets.begin())
        out << ", ";
      if (qualifier)
        Quoter::write(out, *qualifier) << '.';
      Quoter::write(out, target->Name()) << " = (";
      ASExpression(*value).visit(printer);
      out << ')';
    }
  }

  ODBCPreparedStatement statement;
  // The values the prepared text holds itself.
  InlineValues inlineValues;
};

} // namespace rdbms
