#pragma once
// ORDER BY items, and orderings built from columns: ASOrder(a, ORDER_ASC) + b - c
// orders by a and b ascending, then c descending.

#include "rdbms/platform/Export.h"
#include "rdbms/core/Reference.h"
#include "rdbms/query/ASExpression.h"

#include <list>

namespace rdbms {

// One ORDER BY item: an expression and its direction.
class DORVAN_API OrderByExpression {
public:
  enum OrderDirection_t { ORDER_ASC = 0, ORDER_DESC = 1 };

  OrderByExpression(const ASExpression& expression, OrderDirection_t direction)
      : expression_(expression), direction_(direction) {}

  ASExpression& expression() { return expression_; }
  const ASExpression& expression() const { return expression_; }
  OrderDirection_t direction() const { return direction_; }

  // Calls the visitor's overload for ORDER BY items.
  void visit(ExpressionVisitor& visitor);

private:
  ASExpression expression_;
  OrderDirection_t direction_;
};

class DORVAN_API ASOrderImp : public Reference {
public:
  std::list<OrderByExpression> items;
};

// A list of ORDER BY items over columns, handed to ASProject::orderBy.
// Copies share the list.
class DORVAN_API ASOrder {
public:
  ASOrder(const ASAttribute& column, OrderByExpression::OrderDirection_t direction);

  // Append an ascending or a descending item; both return this order (shared).
  ASOrder operator+(const ASAttribute& column);
  ASOrder operator-(const ASAttribute& column);

  const std::list<OrderByExpression>& gerOrderByList() const { return imp_->items; }

private:
  CountedRef<ASOrderImp> imp_;
};

} // namespace rdbms
