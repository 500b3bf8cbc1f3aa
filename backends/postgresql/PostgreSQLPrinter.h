#pragma once
// The PostgreSQL dialect of the SQL printer: identifiers in double quotes,
// " FOR UPDATE" after a select that locks its rows, and LIMIT/OFFSET with
// their numbers as parameters. Everything else, FULL JOIN included, is printed
// as the core printer prints it.

#include "rdbms/odbc/backend/Backend.h"
#include "rdbms/sql/IdentifierQouter.h"
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"

#include <list>

namespace rdbms {

// PostgreSQL's identifier quote.
using PostgreSQLQuote = IdentifierQouter<'"'>;

class PostgreSQLODBCExpressionPrintingVisitor : public ODBCExpressionPrintingVisitor {
public:
  PostgreSQLODBCExpressionPrintingVisitor(std::ostream& out, std::list<base_buffer>& params,
                                          const std::list<unsigned int>& reorder, std::list<ASExpression>& collected,
                                          bool collect, int depth);

  // The core text, then " FOR UPDATE" when the project locks its rows: after
  // its ORDER BY and LIMIT, and after the closing parenthesis of a nested select.
  ASExpression operator()(SelectorExpressionImp& node) override;
  ODBCExpressionPrintingVisitor* createNewVisitor(std::ostream& out, std::list<base_buffer>& params,
                                                  const std::list<unsigned int>& reorder,
                                                  std::list<ASExpression>& collected, bool collect) const override;
  ~PostgreSQLODBCExpressionPrintingVisitor() override;
  // " LIMIT ?", or " LIMIT ? OFFSET ?".
  void printLimitClause(ASProject& project) override;

  // Keeps the other overloads of the core printer visible.
  using ODBCExpressionPrintingVisitor::operator();
};

using PostgreSQLPrinterFactory = ODBCExpressionPrintingVisitorFactory<PostgreSQLODBCExpressionPrintingVisitor>;

// The reorder list of every top-level PostgreSQL printer: empty, so the
// select list is printed as built. Lives as long as the library.
const std::list<unsigned int>& postgreSQLReorderList();

} // namespace rdbms
