#pragma once
// Expression trees: every computed value, condition, select item and
// sub-select is a tree of counted nodes (ExpressionImp and the classes of
// ExpressionNodes.h) behind the ASExpression handle. Trees are turned into
// SQL only by the visitors of rdbms/sql.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Reference.h"
#include "rdbms/query/Operator.h"

#include <string>
#include <type_traits>

namespace rdbms {

class ASAttribute;
class ASExpression;
class ExpressionVisitor;

// A node. Nodes keep their shape once built; only the alias, the binding and
// the do-not-quote flag change. (The FROM collector rewrites copies of nodes,
// never the application's own.)
class DORVAN_API ExpressionImp : public Reference {
public:
  // A deep copy whose nodes all have the given autoFrom (count 0; the caller
  // wraps it in an ASExpression at once).
  virtual ExpressionImp* clone(bool autoFrom) const = 0;
  // Calls the visitor's overload for this node's class and returns its result.
  virtual ASExpression visit(ExpressionVisitor& visitor) = 0;

  Operator op() const { return op_; }
  // For a parameter holding a string: print the value itself, not a marker.
  bool doNotQuote() const { return doNotQuote_; }
  void setDoNotQuote(bool on) { doNotQuote_ = on; }
  // Whether the tables this node refers to join the FROM list on their own.
  bool autoFrom() const { return autoFrom_; }
  // Where a select item's value is fetched, or a parameter's value is held.
  const base_buffer& binding() const { return binding_; }
  void setBinding(const base_buffer& buffer) { binding_ = buffer; }
  // The result column's "as" name; empty when none.
  const std::string& alias() const { return alias_; }
  void setAlias(const std::string& alias) { alias_ = alias; }

protected:
  // The binding starts as the shared placeholder buffer.
  ExpressionImp(Operator op, bool autoFrom);
  // For clones: everything of `source` except autoFrom.
  ExpressionImp(const ExpressionImp& source, bool autoFrom);

private:
  Operator op_;
  bool doNotQuote_;
  bool autoFrom_;
  base_buffer binding_;
  std::string alias_;
};

// The handle of an expression node. Copies share the node, so alias, binding
// and do-not-quote set through one copy are seen through all; clone() copies.
class DORVAN_API ASExpression {
public:
  // The empty expression.
  ASExpression();
  explicit ASExpression(ExpressionImp& node) : imp_(node) {}
  // A parameter: the buffer (shared) holds its value.
  ASExpression(const base_buffer& value);
  // A column of a table value.
  ASExpression(const ASAttribute& column);
  // All columns of a table value.
  explicit ASExpression(const ASDomain& table);
  // Sub-selects (defined with the projections).
  explicit ASExpression(const ASProject& project);
  explicit ASExpression(const ASUnionProject& unionProject);
  ASExpression(const ASExpression& left, Operator op, const ASExpression& right);
  ASExpression(const ASExpression& operand, Operator op);

  ASExpression Between(const ASExpression& low, const ASExpression& high) const;
  // Marks `list` (shared) to be printed inline when it is a string parameter,
  // as in a.In(DBVStr("1,2,3")).
  ASExpression In(const ASExpression& list) const;
  ASExpression Like(const ASExpression& pattern) const;
  ASExpression IsNull() const;
  ASExpression Upper() const;
  ASExpression Lower() const;
  ASExpression Count() const;
  ASExpression CountDistinct() const;
  ASExpression Sum() const;
  ASExpression Min() const;
  ASExpression Max() const;
  ASExpression Average() const;
  // coalesce(this, fallback): this value, or the fallback's where it is NULL.
  ASExpression Coalesce(const ASExpression& fallback) const;

  // A deep copy: nodes are new, while columns, tables, sub-selects and buffers
  // are shared with this tree.
  ASExpression clone(bool autoFrom) const { return ASExpression(*imp_->clone(autoFrom)); }
  // A copy whose columns and tables do not join the FROM list on their own.
  ASExpression autoFromOff() const { return clone(false); }
  ASExpression visit(ExpressionVisitor& visitor);

  ASExpression& bind(const base_buffer& buffer) {
    imp_->setBinding(buffer);
    return *this;
  }
  base_buffer getBinding() const { return imp_->binding(); }
  void doNotQuote(bool on) { imp_->setDoNotQuote(on); }
  bool isEmpty() const { return imp_->op() == OP_EMPTY; }
  const std::string& alias() const { return imp_->alias(); }
  ASExpression& as(const std::string& alias) {
    imp_->setAlias(alias);
    return *this;
  }

  ExpressionImp& imp() const { return *imp_; }

private:
  CountedRef<ExpressionImp> imp_;
};

// What an application writes to build conditions and computed values; each
// builds a node with the code of the same meaning. Expressions, columns and
// buffers take part (columns as column nodes, buffers as parameters), as long
// as one side is an expression or a column: a.k == b.k, price * quantity,
// id == Buffer_t<int, int>(5). Two buffers keep comparing as values.
namespace expression_operands {
template <class T> constexpr bool isNode = std::is_same<T, ASExpression>::value || std::is_same<T, ASAttribute>::value;
template <class T> constexpr bool isOperand = isNode<T> || std::is_base_of<base_buffer, T>::value;
template <class L, class R> using Binary =
    std::enable_if_t<(isNode<L> || isNode<R>)&&isOperand<L> && isOperand<R>, ASExpression>;
template <class T> using Unary = std::enable_if_t<isNode<T>, ASExpression>;
} // namespace expression_operands

template <class L, class R> expression_operands::Binary<L, R> operator==(const L& l, const R& r) {
  return ASExpression(l, OP_EQ, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator!=(const L& l, const R& r) {
  return ASExpression(l, OP_NE, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator<(const L& l, const R& r) {
  return ASExpression(l, OP_LT, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator<=(const L& l, const R& r) {
  return ASExpression(l, OP_LE, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator>(const L& l, const R& r) {
  return ASExpression(l, OP_GT, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator>=(const L& l, const R& r) {
  return ASExpression(l, OP_GE, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator*(const L& l, const R& r) {
  return ASExpression(l, OP_MUL, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator/(const L& l, const R& r) {
  return ASExpression(l, OP_DIV, r);
}
// Two columns: a + b and a - b are orderings (see ASAttribute); write ASExpression(a) + b.
template <class L, class R> expression_operands::Binary<L, R> operator+(const L& l, const R& r) {
  return ASExpression(l, OP_ADD, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator-(const L& l, const R& r) {
  return ASExpression(l, OP_SUB, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator&(const L& l, const R& r) {
  return ASExpression(l, OP_BITAND, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator^(const L& l, const R& r) {
  return ASExpression(l, OP_BITXOR, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator|(const L& l, const R& r) {
  return ASExpression(l, OP_BITOR, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator&&(const L& l, const R& r) {
  return ASExpression(l, OP_AND, r);
}
template <class L, class R> expression_operands::Binary<L, R> operator||(const L& l, const R& r) {
  return ASExpression(l, OP_OR, r);
}
template <class T> expression_operands::Unary<T> operator!(const T& operand) { return ASExpression(operand, OP_NOT); }

} // namespace rdbms
