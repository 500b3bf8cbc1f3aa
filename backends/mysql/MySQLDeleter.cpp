/*
 * Adds MySQL's USING list to a DELETE whose condition joins other tables, printing the target
 * under its plain name and the rest through the printer.
 */
#include "backends/mysql/MySQLDeleter.h"

namespace rdbms {

MySQLDeleterImp::MySQLDeleterImp(const ASDomain& domain) : ODBCDeleterImp(domain) {}

MySQLDeleterImp::~MySQLDeleterImp() = default;

void MySQLDeleterImp::processJoins(std::ostream& out, MySQLODBCExpressionPrintingVisitor& printer,
                                   std::map<std::string, JoinedTable>& tables) {
  const std::string& alias = domain.Alias();
  bool others = false;
  for (const auto& table : tables)
    others = others || table.first != alias;
  if (!others)
    return;
  out << " USING ";
  MySQLQuote::write(out, domain.Name());
  for (auto& table : tables)
    if (table.first != alias) {
      out << ", ";
      // The std::map iterates in key order, so these tables follow their aliases alphabetically.
      table.second.visit(printer, false);
    }
}

} // namespace rdbms
