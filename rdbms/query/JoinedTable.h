#pragma once
// FROM items: a table, a derived table (a sub-select used as a table) or a
// join of two items. JoinedTable is the handle; JoinedTableImp is what each
// kind of item implements (the three kinds are in Join.h).

#include "rdbms/platform/Export.h"
#include "rdbms/core/Reference.h"
#include "rdbms/query/ASExpression.h"

#include <map>
#include <string>

namespace rdbms {

class ExpressionVisitor;
class JoinedTable;

class DORVAN_API JoinedTableImp : public Reference {
public:
  // The item's column of that name, as an expression.
  virtual ASExpression operator[](const std::string& name) = 0;
  // Erases from `tables` (alias to FROM item) the aliases this item provides,
  // so that they are not listed a second time.
  virtual void removeMyTableSources(std::map<std::string, JoinedTable>& tables) const = 0;
  // Calls the visitor's overload for this item's class.
  virtual void visit(ExpressionVisitor& visitor, bool forUpdate) = 0;
};

// The handle of a FROM item. Each constructor makes a new item, so two items
// made from one table value are different items over the same table.
class DORVAN_API JoinedTable {
public:
  explicit JoinedTable(JoinedTableImp& item) : imp_(item) {}
  // A table, a derived table, an explicit join (defined in Join.cpp).
  JoinedTable(const ASDomain& table);
  JoinedTable(const ASProject& project);
  JoinedTable(const Join& join);

  ASExpression operator[](const std::string& name) const { return (*imp_)[name]; }
  void removeMyTableSources(std::map<std::string, JoinedTable>& tables) const { imp_->removeMyTableSources(tables); }
  void visit(ExpressionVisitor& visitor, bool forUpdate) const { imp_->visit(visitor, forUpdate); }

  JoinedTableImp& imp() const { return *imp_; }

private:
  CountedRef<JoinedTableImp> imp_;
};

} // namespace rdbms
