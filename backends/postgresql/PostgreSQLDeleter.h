#pragma once
// The PostgreSQL DELETE statement object. A condition that refers to other
// tables names them after USING:
//   DELETE FROM "T" USING "U" "u" WHERE ("T"."id") = ("u"."id")

#include "backends/postgresql/PostgreSQLPrinter.h"
#include "rdbms/odbc/backend/Backend.h"

#include <map>
#include <ostream>
#include <string>

namespace rdbms {

class PostgreSQLDeleterImp : public ODBCDeleterImp<PostgreSQLODBCExpressionPrintingVisitor, PostgreSQLQuote> {
public:
  explicit PostgreSQLDeleterImp(const ASDomain& domain);
  ~PostgreSQLDeleterImp() override;

  // " USING " and every table of the condition but the target, in alias
  // order; nothing when the condition refers to the target alone.
  void processJoins(std::ostream& out, PostgreSQLODBCExpressionPrintingVisitor& printer,
                    std::map<std::string, JoinedTable>& tables) override;
};

} // namespace rdbms
