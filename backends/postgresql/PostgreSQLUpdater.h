#pragma once
// The PostgreSQL UPDATE statement object. A condition that refers to other
// tables names them in a FROM clause after SET:
//   UPDATE "T" SET "a" = (?) FROM "U" "u" WHERE ("T"."id") = ("u"."id")

#include "backends/postgresql/PostgreSQLPrinter.h"
#include "rdbms/odbc/backend/Backend.h"

#include <map>
#include <ostream>
#include <string>

namespace rdbms {

class PostgreSQLUpdaterImp : public ODBCUpdaterImp<PostgreSQLODBCExpressionPrintingVisitor, PostgreSQLQuote> {
public:
  explicit PostgreSQLUpdaterImp(const ASDomain& domain);
  ~PostgreSQLUpdaterImp() override;

  // " FROM " and every table of the condition but the target, in alias
  // order; nothing when the condition refers to the target alone.
  void customFromToStream(std::ostream& out, std::map<std::string, JoinedTable>& tables,
                          PostgreSQLODBCExpressionPrintingVisitor& printer) override;
};

// Writes `keyword` and the tables of `tables` other than the one under
// `targetAlias`, separated by commas; nothing when there is no other.
void writeOtherTables(std::ostream& out, const char* keyword, std::map<std::string, JoinedTable>& tables,
                      const std::string& targetAlias, PostgreSQLODBCExpressionPrintingVisitor& printer);

} // namespace rdbms
