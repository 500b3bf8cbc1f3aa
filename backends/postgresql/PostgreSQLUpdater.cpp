#include "backends/postgresql/PostgreSQLUpdater.h"

namespace rdbms {

void writeOtherTables(std::ostream& out, const char* keyword, std::map<std::string, JoinedTable>& tables,
                      const std::string& targetAlias, PostgreSQLODBCExpressionPrintingVisitor& printer) {
  bool first = true;
  for (auto& table : tables) {
    // The target is named once, by the statement itself: naming it again
    // would join a second copy of it.
    if (table.first == targetAlias)
      continue;
    out << (first ? keyword : ", ");
    table.second.visit(printer, false);
    first = false;
  }
}

PostgreSQLUpdaterImp::PostgreSQLUpdaterImp(const ASDomain& domain) : ODBCUpdaterImp(domain) {}

PostgreSQLUpdaterImp::~PostgreSQLUpdaterImp() = default;

void PostgreSQLUpdaterImp::customFromToStream(std::ostream& out, std::map<std::string, JoinedTable>& tables,
                                              PostgreSQLODBCExpressionPrintingVisitor& printer) {
  writeOtherTables(out, " FROM ", tables, domain.Alias(), printer);
}

} // namespace rdbms
