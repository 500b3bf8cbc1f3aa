/*
 * Builds ORDER BY lists: every + or - on an ASOrder appends to the one shared list and returns a
 * handle to that same list, so a + b - c yields a and b ascending, then c descending, in one list.
 */
#include "rdbms/query/ASOrder.h"

#include "rdbms/schema/ASAttribute.h"
#include "rdbms/sql/ExpressionVisitor.h"

namespace rdbms {

void OrderByExpression::visit(ExpressionVisitor& visitor) { visitor(*this); }

ASOrder::ASOrder(const ASAttribute& column, OrderByExpression::OrderDirection_t direction) : imp_(new ASOrderImp) {
  imp_->items.emplace_back(ASExpression(column), direction);
}

ASOrder ASOrder::operator+(const ASAttribute& column) {
  imp_->items.emplace_back(ASExpression(column), OrderByExpression::ORDER_ASC);
  return *this;
}

ASOrder ASOrder::operator-(const ASAttribute& column) {
  imp_->items.emplace_back(ASExpression(column), OrderByExpression::ORDER_DESC);
  return *this;
}

ASOrder ASAttribute::operator-() const { return ASOrder(*this, OrderByExpression::ORDER_DESC); }

ASOrder ASAttribute::operator+(const ASAttribute& next) const {
  return ASOrder(*this, OrderByExpression::ORDER_ASC) + next;
}

// The left column is ascending; only next is descending.
ASOrder ASAttribute::operator-(const ASAttribute& next) const {
  return ASOrder(*this, OrderByExpression::ORDER_ASC) - next;
}

} // namespace rdbms
