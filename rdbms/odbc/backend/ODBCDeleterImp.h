#pragma once
// The DELETE statement object of an ODBC backend, as a template over the
// backend's printer (`Visitor`) and identifier quote (`Quoter`, an
// IdentifierQouter): the statement's text; its preparation and execution on a
// session are ODBCRowCountStatementImp's. How tables other than the target,
// named by the condition, enter the statement is the backend's (processJoins).

#include "rdbms/db/ASDeleter.h"
#include "rdbms/odbc/backend/ODBCStatementSupport.h"

#include <list>
#include <map>
#include <ostream>
#include <string>

namespace rdbms {

template <class Visitor, class Quoter> class ODBCDeleterImp : public ODBCRowCountStatementImp<ASDeleterImp> {
public:
  explicit ODBCDeleterImp(const ASDomain& domain) : ODBCRowCountStatementImp(domain) {}

  // Slot 1, execute: ODBCRowCountStatementImp.

  // Slot 2: DELETE FROM Q<table>Q [ WHERE <condition>].
  void toStream(std::ostream& out, const ASDatabase&, std::list<base_buffer>& params) override {
    out << "DELETE FROM ";
    Quoter::write(out, domain.Name());
    if (where.isEmpty())
      return;
    std::map<std::string, JoinedTable> tables = conditionTables(where, "DELETE");
    refuseTargetNameAsAlias(tables, domain, "DELETE");
    std::list<ASExpression> collected;
    Visitor printer(out, params, statementReorderList(), collected, false, 0);
    // The target's columns are written under its name, which is how the statement names it.
    printer.qualifyTableAs(domain.imp(), domain.Name());
    if (!tables.empty())
      processJoins(out, printer, tables);
    out << " WHERE ";
    ASExpression(where).visit(printer);
  }

  // Slot 3: writes, before WHERE, what the statement needs for the tables the
  // condition refers to (keyed by alias, the target's among them).
  virtual void processJoins(std::ostream& out, Visitor& printer, std::map<std::string, JoinedTable>& tables) = 0;
};

} // namespace rdbms
