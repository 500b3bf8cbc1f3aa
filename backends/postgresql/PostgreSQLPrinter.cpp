/*
 * Supplies the PostgreSQL overrides of the core printer: the double quote passed to the base, a
 * locking suffix after a select, LIMIT and OFFSET values as parameters, and nested printers of
 * this same kind.
 */
#include "backends/postgresql/PostgreSQLPrinter.h"

#include "rdbms/query/ASProject.h"

#include <ostream>

namespace rdbms {

const std::list<unsigned int>& postgreSQLReorderList() {
  // Built on first use and never changed; every printer shares the one list.
  static const std::list<unsigned int> empty;
  return empty;
}

PostgreSQLODBCExpressionPrintingVisitor::PostgreSQLODBCExpressionPrintingVisitor(
    std::ostream& out, std::list<base_buffer>& params, const std::list<unsigned int>& reorder,
    std::list<ASExpression>& collected, bool collect, int depth)
    : ODBCExpressionPrintingVisitor(out, params, reorder, collected, collect, depth, PostgreSQLQuote::q_) {}

PostgreSQLODBCExpressionPrintingVisitor::~PostgreSQLODBCExpressionPrintingVisitor() = default;

ASExpression PostgreSQLODBCExpressionPrintingVisitor::operator()(SelectorExpressionImp& node) {
  ODBCExpressionPrintingVisitor::operator()(node);
  if (node.project().forUpdate())
    out() << " FOR UPDATE";
  return ASExpression(node);
}

void PostgreSQLODBCExpressionPrintingVisitor::printLimitClause(ASProject& project) {
  if (!project.limitCount())
    return;
  out() << " LIMIT ?";
  // Values go in marker order: limit 10, offset 20 prints " LIMIT ? OFFSET ?" and appends 10, then
  // 20.
  params().push_back(*project.limitCount());
  // An offset without a count prints nothing, as the return above comes first.
  if (project.limitOffset()) {
    out() << " OFFSET ?";
    params().push_back(*project.limitOffset());
  }
}

ODBCExpressionPrintingVisitor*
PostgreSQLODBCExpressionPrintingVisitor::createNewVisitor(std::ostream& out, std::list<base_buffer>& params,
                                                          const std::list<unsigned int>& reorder,
                                                          std::list<ASExpression>& collected, bool collect) const {
  return new PostgreSQLODBCExpressionPrintingVisitor(out, params, reorder, collected, collect, depth() + 1);
}

} // namespace rdbms
