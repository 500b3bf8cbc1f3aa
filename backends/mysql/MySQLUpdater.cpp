#include "backends/mysql/MySQLUpdater.h"

namespace rdbms {

namespace {

// Whether the tables a condition refers to include one other than the target,
// which the FROM collector keyed by `targetAlias`.
bool refersToOtherTables(const std::map<std::string, JoinedTable>& tables, const std::string& targetAlias) {
  for (const auto& table : tables)
    if (table.first != targetAlias)
      return true;
  return false;
}

} // namespace

MySQLUpdaterImp::MySQLUpdaterImp(const ASDomain& domain) : ODBCUpdaterImp(domain), tableName(domain.Name()) {}

MySQLUpdaterImp::~MySQLUpdaterImp() = default;

void MySQLUpdaterImp::toStream(std::ostream& out, const ASDatabase& database, std::list<base_buffer>& params) {
  if (!targets.empty() && !where.isEmpty()) {
    const std::map<std::string, JoinedTable> tables = conditionTables(where, "UPDATE");
    // The target is recognised by the alias the collector keyed it by, its
    // current one: a table value renamed after the updater was made is still
    // the target, never a second copy of the table joined to it.
    if (refersToOtherTables(tables, domain.Alias())) {
      refuseTargetNameAsAlias(tables, domain, "UPDATE");
      multiTableToStream(out, tables, params);
      return;
    }
  }
  ODBCUpdaterImp::toStream(out, database, params);
}

void MySQLUpdaterImp::customFromToStream(std::ostream&, std::map<std::string, JoinedTable>&,
                                         MySQLODBCExpressionPrintingVisitor&) {}

void MySQLUpdaterImp::multiTableToStream(std::ostream& out, const std::map<std::string, JoinedTable>& tables,
                                         std::list<base_buffer>& params) {
  const std::string& alias = domain.Alias();
  out << "UPDATE ";
  MySQLQuote::write(out, tableName);
  std::list<ASExpression> collected;
  MySQLODBCExpressionPrintingVisitor printer(out, params, statementReorderList(), collected, false, 0);
  // The target is written under its name; the application's table value keeps its alias.
  printer.qualifyTableAs(domain.imp(), tableName);
  // The FROM items, in alias order, print their parameters before those of SET.
  for (const auto& table : tables)
    if (table.first != alias) {
      out << ", ";
      table.second.visit(printer, false);
    }
  out << " SET ";
  // Unqualified, a column name that the other tables have too would be ambiguous.
  writeAssignments(out, printer, &tableName);
  out << " WHERE ";
  ASExpression(where).visit(printer);
}

} // namespace rdbms
