#include "rdbms/sql/ODBCFromTablesCollectorVisitor.h"

#include "rdbms/core/Error.h"
#include "rdbms/query/ASProject.h"
#include "rdbms/query/Join.h"

#include <array>

namespace rdbms {

namespace {

bool same(const ASExpression& a, const ASExpression& b) { return &a.imp() == &b.imp(); }

// Visits the children that the accessors pick out of `node`, in order. When
// every visit returned the child itself, the result is the node; otherwise it
// is a copy of the node (same class, flags, alias and binding) holding the
// returned children. The copy's other children are the originals, shared.
template <class Node, class... Base>
ASExpression collectChildren(ExpressionVisitor& visitor, Node& node, ASExpression& (Base::*... child)()) {
  // Braced initialisation visits the children left to right.
  const std::array<ASExpression, sizeof...(Base)> results{{(node.*child)().visit(visitor)...}};
  bool changed = false;
  std::size_t i = 0;
  ((changed |= !same(results[i++], (node.*child)())), ...);
  if (!changed)
    return ASExpression(node);
  // The copy is deep, but it is made only on the way to an outer-join
  // condition, and its cloned children are replaced at once.
  ASExpression copy(*node.clone(node.autoFrom()));
  Node& target = static_cast<Node&>(copy.imp());
  i = 0;
  ((void)((target.*child)() = results[i++]), ...);
  return copy;
}

} // namespace

ODBCFromTablesCollectorVisitor::ODBCFromTablesCollectorVisitor(std::map<std::string, JoinedTable>& tables)
    : tables_(tables), aggregateSeen_(false) {}

template <class Source> void ODBCFromTablesCollectorVisitor::addTable(const std::string& alias, const Source& source) {
  // The same alias object as last time, with no table added or taken since, is known.
  if (&alias == lastAlias_ && tables_.size() == lastCount_)
    return;
  if (tables_.find(alias) == tables_.end())
    tables_.emplace(alias, JoinedTable(source));
  lastAlias_ = &alias;
  lastCount_ = tables_.size();
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(BetweenExpressionImp& node) {
  return collectChildren(*this, node, &BetweenExpressionImp::subject, &BetweenExpressionImp::low,
                         &BetweenExpressionImp::high);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(BinaryExpressionImp& node) {
  if (node.op() == OP_AND || node.op() == OP_OR) {
    // Conditions taken out of a chain of and/or close it up.
    ASExpression left = node.left().visit(*this);
    if (left.isEmpty())
      return node.right().visit(*this);
    ASExpression right = node.right().visit(*this);
    if (right.isEmpty())
      return left;
    if (same(left, node.left()) && same(right, node.right()))
      return ASExpression(node);
    ASExpression copy(*node.clone(node.autoFrom()));
    auto& target = static_cast<BinaryExpressionImp&>(copy.imp());
    target.left() = left;
    target.right() = right;
    return copy;
  }
  if (node.left().isEmpty() || node.right().isEmpty())
    processError(RDBMS_GENERAL_ERROR, "[Error]: a binary non-logical expression may not contain empty part.");
  return collectChildren(*this, node, &BinaryExpressionImp::left, &BinaryExpressionImp::right);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(UnaryExpressionImp& node) {
  return collectChildren(*this, node, &UnaryExpressionImp::operand);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(IsNullExpressionImp& node) {
  return collectChildren(*this, node, &UnaryExpressionImp::operand);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(TableExpressionImp& node) {
  if (node.autoFrom())
    addTable(node.table().Alias(), node.table());
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(ColumnExpressionImp& node) {
  if (node.autoFrom()) {
    const ASDomain table = node.attribute().domain();
    addTable(table.Alias(), table);
  }
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(ColumnNameExpressionImp& node) {
  if (node.autoFrom() && tables_.find(node.tableAlias()) == tables_.end())
    tables_.emplace(node.tableAlias(), node.source());
  return ASExpression(node);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(BufferExpressionImp& node) { return ASExpression(node); }
ASExpression ODBCFromTablesCollectorVisitor::operator()(EmptyExpressionImp& node) { return ASExpression(node); }
ASExpression ODBCFromTablesCollectorVisitor::operator()(SelectorExpressionImp& node) { return ASExpression(node); }
ASExpression ODBCFromTablesCollectorVisitor::operator()(UnionSelectorExpressionImp& node) { return ASExpression(node); }

ASExpression ODBCFromTablesCollectorVisitor::operator()(FunctionExpression1Imp& node) {
  return collectChildren(*this, node, &FunctionExpression1Imp::argument);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(AggregateFunctionExpression1Imp& node) {
  aggregateSeen_ = true;
  return collectChildren(*this, node, &FunctionExpression1Imp::argument);
}

ASExpression ODBCFromTablesCollectorVisitor::operator()(OrbSpecificJoinExpressionImp& node) {
  const std::string alias = node.attribute().domain().Alias();
  auto entry = orbJoins_.find(alias);
  if (entry != orbJoins_.end()) {
    ASExpression& condition = entry->second->condition();
    condition = ASExpression(condition, OP_AND, node.condition());
  } else {
    OrbJoinExpression copy(*static_cast<OrbSpecificJoinExpressionImp*>(node.clone(true)));
    entry = orbJoins_.emplace(alias, copy).first;
  }
  // The tables the condition refers to decide when its LEFT JOIN can be written.
  ODBCFromTablesCollectorVisitor conditionTables(entry->second->condTables());
  node.condition().visit(conditionTables);
  return ASExpression();
}

void ODBCFromTablesCollectorVisitor::operator()(OrderByExpression& item) { item.expression().visit(*this); }
void ODBCFromTablesCollectorVisitor::operator()(TableJoinedTableImp&, bool) {}
void ODBCFromTablesCollectorVisitor::operator()(SelectorJoinedTableImp&, bool) {}
void ODBCFromTablesCollectorVisitor::operator()(JoinJoinedTableImp&, bool) {}
void ODBCFromTablesCollectorVisitor::operator()(JoinImp&, bool) {}

} // namespace rdbms
