#pragma once
// The UPDATE statement object of an ODBC backend, as a template over the
// backend's printer (`Visitor`) and identifier quote (`Quoter`, an
// IdentifierQouter): the statement's text; its preparation and execution on a
// session are ODBCRowCountStatementImp's. How tables other than the target,
// named by the condition, enter the statement is the backend's (customFromToStream).

#include "rdbms/db/ASUpdater.h"
#include "rdbms/odbc/backend/ODBCStatementSupport.h"

#include <list>
#include <map>
#include <ostream>
#include <string>

namespace rdbms {

template <class Visitor, class Quoter> class ODBCUpdaterImp : public ODBCRowCountStatementImp<ASUpdaterImp> {
public:
  explicit ODBCUpdaterImp(const ASDomain& domain) : ODBCRowCountStatementImp(domain) {}

  // Slot 1, execute: ODBCRowCountStatementImp.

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
};

} // namespace rdbms
