/*
 * Defines the expression tree nodes' constructors, clone and visit. Each visit hands the node to
 * the visitor's overload for its exact type and returns what that overload returns. Clone goes
 * through a private copy constructor that also takes autoFrom. Nodes with children clone each
 * child with the same flag, which gives a deep copy, while leaf nodes keep sharing their column,
 * table or source handle. The outer-join operators at the end wrap a comparison into an
 * OrbSpecificJoinExpressionImp, stating its operator from the other expression towards the
 * optional column.
 */
#include "rdbms/query/ExpressionNodes.h"

#include "rdbms/sql/ExpressionVisitor.h"

namespace rdbms {

EmptyExpressionImp::EmptyExpressionImp() : ExpressionImp(OP_EMPTY, false) {}
ExpressionImp* EmptyExpressionImp::clone(bool autoFrom) const { return new EmptyExpressionImp(*this, autoFrom); }
ASExpression EmptyExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }
void EmptyExpressionImp::toStream(std::ostream&, const ASDatabaseImp&) const {}

// A parameter node has no fields of its own: the value lives only as its binding, and the copy
// constructor copies only the base part.
BufferExpressionImp::BufferExpressionImp(const base_buffer& value) : ExpressionImp(OP_NONE, false) {
  setBinding(value);
}
ExpressionImp* BufferExpressionImp::clone(bool autoFrom) const { return new BufferExpressionImp(*this, autoFrom); }
ASExpression BufferExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

// Binding the attribute's buffer is what lets fetched values for this column land in the column
// handle's buffer.
ColumnExpressionImp::ColumnExpressionImp(const ASAttribute& attribute)
    : ExpressionImp(OP_NONE, true), attribute_(attribute) {
  setBinding(attribute.getBinding());
}
// The attribute handle is copied, not cloned, because leaves need no deep copy; autoFrom goes only
// to the base part.
ColumnExpressionImp::ColumnExpressionImp(const ColumnExpressionImp& source, bool autoFrom)
    : ExpressionImp(source, autoFrom), attribute_(source.attribute_) {}
ExpressionImp* ColumnExpressionImp::clone(bool autoFrom) const { return new ColumnExpressionImp(*this, autoFrom); }
ASExpression ColumnExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

TableExpressionImp::TableExpressionImp(const ASDomain& table) : ExpressionImp(OP_NONE, true), table_(table) {}
TableExpressionImp::TableExpressionImp(const TableExpressionImp& source, bool autoFrom)
    : ExpressionImp(source, autoFrom), table_(source.table_) {}
ExpressionImp* TableExpressionImp::clone(bool autoFrom) const { return new TableExpressionImp(*this, autoFrom); }
ASExpression TableExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

ColumnNameExpressionImp::ColumnNameExpressionImp(const std::string& tableAlias, const std::string& columnName,
                                                 const JoinedTable& source)
    : ExpressionImp(OP_NONE, true), tableAlias_(tableAlias), columnName_(columnName), source_(source) {}
ColumnNameExpressionImp::ColumnNameExpressionImp(const ColumnNameExpressionImp& source, bool autoFrom)
    : ExpressionImp(source, autoFrom), tableAlias_(source.tableAlias_), columnName_(source.columnName_),
      source_(source.source_) {}
ExpressionImp* ColumnNameExpressionImp::clone(bool autoFrom) const {
  return new ColumnNameExpressionImp(*this, autoFrom);
}
ASExpression ColumnNameExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

BinaryExpressionImp::BinaryExpressionImp(const ASExpression& left, Operator op, const ASExpression& right)
    : ExpressionImp(op, true), left_(left), right_(right) {}
// Both children are cloned with the caller's autoFrom, so a cloned tree is new at every node that
// has children. A visitor that sets a rewritten child into the copy through left() or right()
// therefore leaves the original tree as it was.
BinaryExpressionImp::BinaryExpressionImp(const BinaryExpressionImp& source, bool autoFrom)
    : ExpressionImp(source, autoFrom), left_(source.left_.clone(autoFrom)), right_(source.right_.clone(autoFrom)) {}
ExpressionImp* BinaryExpressionImp::clone(bool autoFrom) const { return new BinaryExpressionImp(*this, autoFrom); }
ASExpression BinaryExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

// The override keeps a clone as an argument list; the inherited clone would build a plain
// BinaryExpressionImp and drop the type. Visiting needs no override, because visitors handle this
// node as a binary node.
ExpressionImp* ArgumentListExpressionImp::clone(bool autoFrom) const {
  return new ArgumentListExpressionImp(*this, autoFrom);
}

UnaryExpressionImp::UnaryExpressionImp(const ASExpression& operand, Operator op)
    : ExpressionImp(op, true), operand_(operand) {}
UnaryExpressionImp::UnaryExpressionImp(const UnaryExpressionImp& source, bool autoFrom)
    : ExpressionImp(source, autoFrom), operand_(source.operand_.clone(autoFrom)) {}
ExpressionImp* UnaryExpressionImp::clone(bool autoFrom) const { return new UnaryExpressionImp(*this, autoFrom); }
ASExpression UnaryExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

// Unlike the argument list, IS NULL has its own visit, so visitors reach it through their overload
// for IsNullExpressionImp rather than the unary one.
ExpressionImp* IsNullExpressionImp::clone(bool autoFrom) const { return new IsNullExpressionImp(*this, autoFrom); }
ASExpression IsNullExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

BetweenExpressionImp::BetweenExpressionImp(const ASExpression& subject, const ASExpression& low,
                                           const ASExpression& high)
    : ExpressionImp(OP_BETWEEN, true), subject_(subject), low_(low), high_(high) {}
BetweenExpressionImp::BetweenExpressionImp(const BetweenExpressionImp& source, bool autoFrom)
    : ExpressionImp(source, autoFrom), subject_(source.subject_.clone(autoFrom)), low_(source.low_.clone(autoFrom)),
      high_(source.high_.clone(autoFrom)) {}
ExpressionImp* BetweenExpressionImp::clone(bool autoFrom) const { return new BetweenExpressionImp(*this, autoFrom); }
ASExpression BetweenExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

FunctionExpression1Imp::FunctionExpression1Imp(const std::string& name, const ASExpression& argument)
    : ExpressionImp(OP_NONE, true), name_(name), argument_(argument) {}
FunctionExpression1Imp::FunctionExpression1Imp(const FunctionExpression1Imp& source, bool autoFrom)
    : ExpressionImp(source, autoFrom), name_(source.name_), argument_(source.argument_.clone(autoFrom)) {}
ExpressionImp* FunctionExpression1Imp::clone(bool autoFrom) const {
  return new FunctionExpression1Imp(*this, autoFrom);
}
ASExpression FunctionExpression1Imp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

// Its own visit lets visitors tell an aggregate from an ordinary function, which the printer needs
// in order to group by the plain columns.
ExpressionImp* AggregateFunctionExpression1Imp::clone(bool autoFrom) const {
  return new AggregateFunctionExpression1Imp(*this, autoFrom);
}
ASExpression AggregateFunctionExpression1Imp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

// The optional table's column becomes the condition's right side, with e on the left, so code must
// already be stated from e towards that column.
OrbSpecificJoinExpressionImp::OrbSpecificJoinExpressionImp(const ASAttribute& attribute, const ASExpression& e,
                                                           Operator code)
    : ExpressionImp(OP_NONE, true), attribute_(attribute), condition_(e, code, ASExpression(attribute)) {}
// A clone gets a cloned condition but plain copies of the recorded condition tables, so it starts
// with whatever tables had been recorded in the source.
OrbSpecificJoinExpressionImp::OrbSpecificJoinExpressionImp(const OrbSpecificJoinExpressionImp& source, bool autoFrom)
    : ExpressionImp(source, autoFrom), attribute_(source.attribute_), condition_(source.condition_.clone(autoFrom)),
      condTables_(source.condTables_) {}
ExpressionImp* OrbSpecificJoinExpressionImp::clone(bool autoFrom) const {
  return new OrbSpecificJoinExpressionImp(*this, autoFrom);
}
ASExpression OrbSpecificJoinExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

namespace {

ASExpression outerJoin(const ASAttribute::OrbSpecificAttributeJoinHelper& h, const ASExpression& e, Operator code) {
  return ASExpression(*new OrbSpecificJoinExpressionImp(h.attribute(), e, code));
}

} // namespace

// The code states the comparison read from e towards the optional column.
ASExpression operator==(const OuterJoinColumn& h, const ASExpression& e) { return outerJoin(h, e, OP_EQ); }
ASExpression operator!=(const OuterJoinColumn& h, const ASExpression& e) { return outerJoin(h, e, OP_NE); }
// With the column on the left, the code is mirrored: h < e stores (e, OP_GT, column), that is e >
// column, which says the same as column < e.
ASExpression operator<(const OuterJoinColumn& h, const ASExpression& e) { return outerJoin(h, e, OP_GT); }
ASExpression operator<=(const OuterJoinColumn& h, const ASExpression& e) { return outerJoin(h, e, OP_GE); }
ASExpression operator>(const OuterJoinColumn& h, const ASExpression& e) { return outerJoin(h, e, OP_LT); }
ASExpression operator>=(const OuterJoinColumn& h, const ASExpression& e) { return outerJoin(h, e, OP_LE); }
ASExpression operator==(const ASExpression& e, const OuterJoinColumn& h) { return outerJoin(h, e, OP_EQ); }
ASExpression operator!=(const ASExpression& e, const OuterJoinColumn& h) { return outerJoin(h, e, OP_NE); }
// With e already on the left, each operator passes its own code unchanged: e < h stores (e, OP_LT,
// column).
ASExpression operator<(const ASExpression& e, const OuterJoinColumn& h) { return outerJoin(h, e, OP_LT); }
ASExpression operator<=(const ASExpression& e, const OuterJoinColumn& h) { return outerJoin(h, e, OP_LE); }
ASExpression operator>(const ASExpression& e, const OuterJoinColumn& h) { return outerJoin(h, e, OP_GT); }
ASExpression operator>=(const ASExpression& e, const OuterJoinColumn& h) { return outerJoin(h, e, OP_GE); }

} // namespace rdbms
