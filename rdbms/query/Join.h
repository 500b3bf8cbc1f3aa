#pragma once
// The three kinds of FROM item (a table, a derived table, an explicit join)
// and explicit joins: a JoinHelper names two items and the join type, a Join
// adds the ON condition.
//
//   p.from(Join(leftJoin(person, orders), person["ID"] == orders["PERSON_ID"]));

#include "rdbms/platform/Export.h"
#include "rdbms/query/ASProject.h"
#include "rdbms/query/JoinedTable.h"
#include "rdbms/schema/ASDomain.h"

#include <map>
#include <string>

namespace rdbms {

// A table value, written under its alias.
class DORVAN_API TableJoinedTableImp : public JoinedTableImp {
public:
  explicit TableJoinedTableImp(const ASDomain& table) : table_(table) {}

  ASExpression operator[](const std::string& name) override;
  void removeMyTableSources(std::map<std::string, JoinedTable>& tables) const override;
  void visit(ExpressionVisitor& visitor, bool forUpdate) override;

  const ASDomain& table() const { return table_; }

private:
  ASDomain table_;
};

// A sub-select used as a table, written under the project's alias.
class DORVAN_API SelectorJoinedTableImp : public JoinedTableImp {
public:
  explicit SelectorJoinedTableImp(const ASProject& project) : project_(project) {}

  ASExpression operator[](const std::string& name) override;
  void removeMyTableSources(std::map<std::string, JoinedTable>& tables) const override;
  void visit(ExpressionVisitor& visitor, bool forUpdate) override;

  const ASProject& project() const { return project_; }

private:
  ASProject project_;
};

// What a join is made of before its ON condition is known.
class DORVAN_API JoinHelper {
public:
  // 32-bit and fixed, so that the printer's check on unknown types reads a valid value.
  enum JOIN_TYPE : int { JOIN_INNER = 0, JOIN_CROSS = 1, JOIN_LEFT = 2, JOIN_RIGHT = 3, JOIN_FULL = 4 };

  JoinHelper(const JoinedTable& left, const JoinedTable& right, JOIN_TYPE type)
      : left(left), right(right), type(type) {}

  JoinedTable left;
  JoinedTable right;
  JOIN_TYPE type;
};

// The join helpers for each join type; tables and derived tables convert to
// FROM items on their own: leftJoin(person, orders).
DORVAN_API JoinHelper innerJoin(const JoinedTable& left, const JoinedTable& right);
DORVAN_API JoinHelper crossJoin(const JoinedTable& left, const JoinedTable& right);
DORVAN_API JoinHelper leftJoin(const JoinedTable& left, const JoinedTable& right);
DORVAN_API JoinHelper rightJoin(const JoinedTable& left, const JoinedTable& right);
DORVAN_API JoinHelper fullJoin(const JoinedTable& left, const JoinedTable& right);

class DORVAN_API JoinImp : public Reference {
public:
  JoinImp(const JoinHelper& helper, const ASExpression& on)
      : left(helper.left), right(helper.right), on(on), joinType(helper.type) {}

  JoinedTable left;
  JoinedTable right;
  // Empty when the join has no ON clause.
  ASExpression on;
  JoinHelper::JOIN_TYPE joinType;
};

// An explicit join of two FROM items. Copies share it.
class DORVAN_API Join {
public:
  // `on` is shared, not copied; the empty expression means no ON clause.
  Join(const JoinHelper& helper, const ASExpression& on);

  const JoinedTable& left() const { return imp_->left; }
  const JoinedTable& right() const { return imp_->right; }
  const ASExpression& on() const { return imp_->on; }
  JoinHelper::JOIN_TYPE joinType() const { return imp_->joinType; }

  // Calls the visitor's overload for joins.
  void visit(ExpressionVisitor& visitor, bool forUpdate) const;
  // Erases the aliases of every table on either side.
  void removeMyTableSources(std::map<std::string, JoinedTable>& tables) const;

  JoinImp& imp() const { return *imp_; }

private:
  CountedRef<JoinImp> imp_;
};

// A join used as a FROM item.
class DORVAN_API JoinJoinedTableImp : public JoinedTableImp {
public:
  explicit JoinJoinedTableImp(const Join& join) : join_(join) {}

  // Fails: columns of joined tables are taken from the tables themselves.
  ASExpression operator[](const std::string& name) override;
  void removeMyTableSources(std::map<std::string, JoinedTable>& tables) const override;
  void visit(ExpressionVisitor& visitor, bool forUpdate) override;

  const Join& join() const { return join_; }

private:
  Join join_;
};

} // namespace rdbms
