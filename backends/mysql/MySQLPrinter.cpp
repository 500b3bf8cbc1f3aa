/*
 * Implements the MySQL printer. Most overloads defer to the core printer, which already quotes
 * with the backquote it was given at construction. The selector overload appends the lock clause,
 * the limit overload writes placeholders and queues their values, and the join overload rejects
 * full joins before delegating. Nested printers are made as MySQL printers one level deeper, so
 * subqueries keep the dialect.
 */
#include "backends/mysql/MySQLPrinter.h"

#include "rdbms/core/Error.h"
#include "rdbms/query/ASProject.h"

#include <ostream>

namespace rdbms {

// Explicit instantiation compiles the quoter's members for the backquote into this library, so
// other files can use MySQLQuote without instantiating it themselves.
template class IdentifierQouter<'`'>;

const std::list<unsigned int>& mySQLReorderList() {
  // A function-local static, built once on the first call; callers keep the reference, so it must
  // not be a temporary.
  static const std::list<unsigned int> empty;
  return empty;
}

MySQLODBCExpressionPrintingVisitor::MySQLODBCExpressionPrintingVisitor(std::ostream& out,
                                                                       std::list<base_buffer>& params,
                                                                       const std::list<unsigned int>& reorder,
                                                                       std::list<ASExpression>& collected, bool collect,
                                                                       int depth)
    : ODBCExpressionPrintingVisitor(out, params, reorder, collected, collect, depth, MySQLQuote::q_) {}

MySQLODBCExpressionPrintingVisitor::~MySQLODBCExpressionPrintingVisitor() = default;

// Columns and tables: the core printer writes them with the quote it was
// given, which is the backquote here.
ASExpression MySQLODBCExpressionPrintingVisitor::operator()(ColumnExpressionImp& node) {
  return ODBCExpressionPrintingVisitor::operator()(node);
}

ASExpression MySQLODBCExpressionPrintingVisitor::operator()(ColumnNameExpressionImp& node) {
  return ODBCExpressionPrintingVisitor::operator()(node);
}

void MySQLODBCExpressionPrintingVisitor::operator()(TableJoinedTableImp& item, bool forUpdate) {
  ODBCExpressionPrintingVisitor::operator()(item, forUpdate);
}

// The core printer prints the derived table's project through the selector
// overload of this printer, so it gets its " FOR UPDATE" there.
void MySQLODBCExpressionPrintingVisitor::operator()(SelectorJoinedTableImp& item, bool forUpdate) {
  ODBCExpressionPrintingVisitor::operator()(item, forUpdate);
}

ASExpression MySQLODBCExpressionPrintingVisitor::operator()(SelectorExpressionImp& node) {
  ODBCExpressionPrintingVisitor::operator()(node);
  if (node.project().forUpdate())
    out() << " FOR UPDATE";
  return ASExpression(node);
}

void MySQLODBCExpressionPrintingVisitor::printLimitClause(ASProject& project) {
  // Without a count nothing is written, and an offset given alone is dropped.
  if (!project.limitCount())
    return;
  out() << " LIMIT ?";
  // Each value is pushed right after its placeholder is written, keeping params in text order: a
  // limit of 10 with offset 20 gives " LIMIT ? OFFSET ?" with 10 then 20 bound.
  params().push_back(*project.limitCount());
  if (project.limitOffset()) {
    out() << " OFFSET ?";
    params().push_back(*project.limitOffset());
  }
}

void MySQLODBCExpressionPrintingVisitor::operator()(JoinImp& join, bool forUpdate) {
  if (join.joinType == JoinHelper::JOIN_FULL)
    processError(RDBMS_GENERAL_ERROR, "FULL JOIN is not supported by MySQL server.");
  ODBCExpressionPrintingVisitor::operator()(join, forUpdate);
}

ODBCExpressionPrintingVisitor*
MySQLODBCExpressionPrintingVisitor::createNewVisitor(std::ostream& out, std::list<base_buffer>& params,
                                                     const std::list<unsigned int>& reorder,
                                                     std::list<ASExpression>& collected, bool collect) const {
  return new MySQLODBCExpressionPrintingVisitor(out, params, reorder, collected, collect, depth() + 1);
}

} // namespace rdbms
