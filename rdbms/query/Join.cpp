/*
 * Builds FROM items and explicit joins. Each JoinedTable constructor wraps its source in a new
 * counted implementation of the matching kind. The five join functions only pair two items with a
 * join type, and Join adds the ON condition into a JoinImp that all copies share.
 * removeMyTableSources erases aliases from an alias-to-item map, reaching through nested joins to
 * every table at any depth. visit hands each kind of item to the visitor overload for its own
 * class.
 */
#include "rdbms/query/Join.h"

#include "rdbms/core/Error.h"
#include "rdbms/schema/ASAttribute.h"
#include "rdbms/sql/ExpressionVisitor.h"

namespace rdbms {

JoinedTable::JoinedTable(const ASDomain& table) : imp_(new TableJoinedTableImp(table)) {}
JoinedTable::JoinedTable(const ASProject& project) : imp_(new SelectorJoinedTableImp(project)) {}
JoinedTable::JoinedTable(const Join& join) : imp_(new JoinJoinedTableImp(join)) {}

ASExpression TableJoinedTableImp::operator[](const std::string& name) { return ASExpression(table_[name]); }
void TableJoinedTableImp::removeMyTableSources(std::map<std::string, JoinedTable>& tables) const {
  // Erasing an alias that is not in the map does nothing.
  tables.erase(table_.Alias());
}
void TableJoinedTableImp::visit(ExpressionVisitor& visitor, bool forUpdate) { visitor(*this, forUpdate); }

ASExpression SelectorJoinedTableImp::operator[](const std::string& name) { return project_[name]; }
void SelectorJoinedTableImp::removeMyTableSources(std::map<std::string, JoinedTable>& tables) const {
  // A derived table provides one alias, its project's, however many tables its sub-select reads.
  tables.erase(project_.Alias());
}
void SelectorJoinedTableImp::visit(ExpressionVisitor& visitor, bool forUpdate) { visitor(*this, forUpdate); }

ASExpression JoinJoinedTableImp::operator[](const std::string&) {
  // Joins have no columns of their own, so this always fails.
  processError(RDBMS_GENERAL_ERROR, "[Error]: it is incorrect to use operator[] on joins.");
}
void JoinJoinedTableImp::removeMyTableSources(std::map<std::string, JoinedTable>& tables) const {
  // The join erases both of its sides, so a join nested as a FROM item clears every table beneath
  // it.
  join_.removeMyTableSources(tables);
}
void JoinJoinedTableImp::visit(ExpressionVisitor& visitor, bool forUpdate) { visitor(*this, forUpdate); }

JoinHelper innerJoin(const JoinedTable& left, const JoinedTable& right) {
  return JoinHelper(left, right, JoinHelper::JOIN_INNER);
}
JoinHelper crossJoin(const JoinedTable& left, const JoinedTable& right) {
  return JoinHelper(left, right, JoinHelper::JOIN_CROSS);
}
JoinHelper leftJoin(const JoinedTable& left, const JoinedTable& right) {
  return JoinHelper(left, right, JoinHelper::JOIN_LEFT);
}
JoinHelper rightJoin(const JoinedTable& left, const JoinedTable& right) {
  return JoinHelper(left, right, JoinHelper::JOIN_RIGHT);
}
JoinHelper fullJoin(const JoinedTable& left, const JoinedTable& right) {
  return JoinHelper(left, right, JoinHelper::JOIN_FULL);
}

Join::Join(const JoinHelper& helper, const ASExpression& on) : imp_(new JoinImp(helper, on)) {}

// The visitor receives the shared JoinImp, so every copy of one Join reaches it as the same
// object.
void Join::visit(ExpressionVisitor& visitor, bool forUpdate) const { visitor(*imp_, forUpdate); }

void Join::removeMyTableSources(std::map<std::string, JoinedTable>& tables) const {
  // Both sides erase from the same map: for Join(leftJoin(person, orders), ...) over {person,
  // orders, items}, only {items} remains.
  imp_->left.removeMyTableSources(tables);
  imp_->right.removeMyTableSources(tables);
}

} // namespace rdbms
