/*
 * Gives the PostgreSQL DELETE its USING clause by passing the condition's tables to
 * writeOtherTables.
 */
#include "backends/postgresql/PostgreSQLDeleter.h"

#include "backends/postgresql/PostgreSQLUpdater.h"

namespace rdbms {

PostgreSQLDeleterImp::PostgreSQLDeleterImp(const ASDomain& domain) : ODBCDeleterImp(domain) {}

PostgreSQLDeleterImp::~PostgreSQLDeleterImp() = default;

void PostgreSQLDeleterImp::processJoins(std::ostream& out, PostgreSQLODBCExpressionPrintingVisitor& printer,
                                        std::map<std::string, JoinedTable>& tables) {
  // The target is left out by its current alias, the key its own entry carries.
  writeOtherTables(out, " USING ", tables, domain.Alias(), printer);
}

} // namespace rdbms
