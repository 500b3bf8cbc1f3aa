/*
 * Builds expression nodes behind ASExpression handles. Constructors pick a node class for each
 * kind of expression, and the named methods wrap this expression in between, in, like, null-test,
 * function and aggregate nodes. Function and aggregate nodes receive their SQL text up to and
 * including the opening parenthesis. Each node made with new goes straight into a counted handle.
 */
#include "rdbms/query/ASExpression.h"

#include "rdbms/query/ExpressionNodes.h"

namespace rdbms {

ExpressionImp::ExpressionImp(Operator op, bool autoFrom)
    : op_(op), doNotQuote_(false), autoFrom_(autoFrom), binding_(dummyBuffer) {}

// The Reference base is built fresh rather than copied from source, so the clone keeps its own
// count.
ExpressionImp::ExpressionImp(const ExpressionImp& source, bool autoFrom)
    : Reference(), op_(source.op_), doNotQuote_(source.doNotQuote_), autoFrom_(autoFrom), binding_(source.binding_),
      alias_(source.alias_) {}

ASExpression::ASExpression() : imp_(new EmptyExpressionImp()) {}

ASExpression::ASExpression(const base_buffer& value) : imp_(new BufferExpressionImp(value)) {}

ASExpression::ASExpression(const ASAttribute& column) : imp_(new ColumnExpressionImp(column)) {}

ASExpression::ASExpression(const ASDomain& table) : imp_(new TableExpressionImp(table)) {}

ASExpression::ASExpression(const ASExpression& left, Operator op, const ASExpression& right)
    : imp_(new BinaryExpressionImp(left, op, right)) {}

ASExpression::ASExpression(const ASExpression& operand, Operator op) : imp_(new UnaryExpressionImp(operand, op)) {}

namespace {

ASExpression function(const char* name, const ASExpression& argument) {
  return ASExpression(*new FunctionExpression1Imp(name, argument));
}

ASExpression aggregate(const char* name, const ASExpression& argument) {
  return ASExpression(*new AggregateFunctionExpression1Imp(name, argument));
}

} // namespace

ASExpression ASExpression::Between(const ASExpression& low, const ASExpression& high) const {
  return ASExpression(*new BetweenExpressionImp(*this, low, high));
}

ASExpression ASExpression::In(const ASExpression& list) const {
  // This sets the flag on the list's shared node, so the caller's own expression is marked too and
  // prints inline wherever it is used.
  list.imp_->setDoNotQuote(true);
  return ASExpression(*this, OP_IN, list);
}

ASExpression ASExpression::Like(const ASExpression& pattern) const { return ASExpression(*this, OP_LIKE, pattern); }
ASExpression ASExpression::IsNull() const { return ASExpression(*new IsNullExpressionImp(*this)); }
ASExpression ASExpression::Upper() const { return function("upper(", *this); }
ASExpression ASExpression::Lower() const { return function("lower(", *this); }
ASExpression ASExpression::Count() const { return aggregate("count(", *this); }
// The prefix itself carries the distinct keyword, for count (distinct x).
ASExpression ASExpression::CountDistinct() const { return aggregate("count (distinct ", *this); }
ASExpression ASExpression::Sum() const { return aggregate("sum(", *this); }
ASExpression ASExpression::Min() const { return aggregate("min(", *this); }
ASExpression ASExpression::Max() const { return aggregate("max(", *this); }
ASExpression ASExpression::Average() const { return aggregate("avg(", *this); }
ASExpression ASExpression::Coalesce(const ASExpression& fallback) const {
  // Both operands go into one argument-list node, which becomes the single argument of the
  // coalesce function node.
  return function("coalesce(", ASExpression(*new ArgumentListExpressionImp(*this, fallback)));
}

ASExpression ASExpression::visit(ExpressionVisitor& visitor) { return imp_->visit(visitor); }

} // namespace rdbms
