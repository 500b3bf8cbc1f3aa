#include "backends/mysql/MySQLUpdater.h"

namespace rdbms {

namespace {

// Whether the tables a condition refers to include one other than the target,
// which is written under `targetAlias`.
bool refersToOtherTables(const std::map<std::string, JoinedTable>& tables, const std::string& targetAlias) {
  for (const auto& table : tables)
    if (table.first != targetAlias)
      return true;
  return false;
}

} // namespace

MySQLUpdaterImp::MySQLUpdaterImp(const ASDomain& domain) : ODBCUpdaterImp(domain), tableName(domain.Name()) {
  this->domain.Alias(tableName);
}

MySQLUpdaterImp::~MySQLUpdaterImp() = default;

void MySQLUpdaterImp::toStream(std::ostream& out, const ASDatabase& database, std::list<base_buffer>& params) {
  if (!targets.empty() && !where.isEmpty()) {
    const std::map<std::string, JoinedTable> tables = conditionTables(where, "UPDATE");
    // The target is recognised by the alias its columns print with: a table
    // value renamed after the updater was made is still the target, never a
    // second copy of the table joined to it.
    if (refersToOtherTables(tables, domain.Alias())) {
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
  if (alias != tableName)
    MySQLQuote::write(out << ' ', alias);
  std::list<ASExpression> collected;
  MySQLODBCExpressionPrintingVisitor printer(out, params, statementReorderList(), collected, false, 0);
  // The FROM items, in alias order, print their parameters before those of SET.
  for (const auto& table : tables)
    if (table.first != alias) {
      out << ", ";
      table.second.visit(printer, false);
    }
  out << " SET ";
  // Unqualified, a column name that the other tables have too would be ambiguous.
  writeAssignments(out, printer, &alias);
  out << " WHERE ";
  ASExpression(where).visit(printer);
}

} // namespace rdbms
