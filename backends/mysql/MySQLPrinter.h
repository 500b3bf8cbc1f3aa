#pragma once
// The MySQL dialect of the SQL printer: identifiers in backquotes, no FULL
// JOIN, and " FOR UPDATE" after a select that locks its rows. Everything else
// is printed as the core printer prints it.

#include "rdbms/odbc/backend/Backend.h"
#include "rdbms/sql/IdentifierQouter.h"
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"

#include <list>

namespace rdbms {

// MySQL's identifier quote.
using MySQLQuote = IdentifierQouter<'`'>;

class MySQLODBCExpressionPrintingVisitor : public ODBCExpressionPrintingVisitor {
public:
  MySQLODBCExpressionPrintingVisitor(std::ostream& out, std::list<base_buffer>& params,
                                     const std::list<unsigned int>& reorder, std::list<ASExpression>& collected,
                                     bool collect, int depth);

  ASExpression operator()(ColumnExpressionImp& node) override;
  ASExpression operator()(ColumnNameExpressionImp& node) override;
  // The core text, then " FOR UPDATE" when the project locks its rows: after
  // its ORDER BY, and after the closing parenthesis of a nested select.
  ASExpression operator()(SelectorExpressionImp& node) override;
  void operator()(TableJoinedTableImp& item, bool forUpdate) override;
  void operator()(SelectorJoinedTableImp& item, bool forUpdate) override;
  // Fails with "FULL JOIN is not supported by MySQL server." for a full join.
  void operator()(JoinImp& join, bool forUpdate) override;
  ODBCExpressionPrintingVisitor* createNewVisitor(std::ostream& out, std::list<base_buffer>& params,
                                                  const std::list<unsigned int>& reorder,
                                                  std::list<ASExpression>& collected, bool collect) const override;
  ~MySQLODBCExpressionPrintingVisitor() override;
  // " LIMIT ?", or " LIMIT ? OFFSET ?".
  void printLimitClause(ASProject& project) override;

  // Keeps the other overloads of the core printer visible.
  using ODBCExpressionPrintingVisitor::operator();
};

using MySQLPrinterFactory = ODBCExpressionPrintingVisitorFactory<MySQLODBCExpressionPrintingVisitor>;

// The reorder list of every top-level MySQL printer: empty, so the select
// list is printed as built. Lives as long as the library.
const std::list<unsigned int>& mySQLReorderList();

} // namespace rdbms
