#pragma once
// Gathers the FROM items a query refers to through its columns, tables and
// derived-table columns, keyed by alias, and takes the vendor outer-join
// conditions out of WHERE and HAVING, keeping one per optional table.
//
// The visited tree is never changed: a visit returns the node itself when
// nothing below it was taken out, and otherwise a rewritten copy of the path
// down to what was taken out. So printing a query leaves the application's
// conditions as they were, and printing it again gives the same text.

#include "rdbms/platform/Export.h"
#include "rdbms/query/ExpressionNodes.h"
#include "rdbms/query/JoinedTable.h"
#include "rdbms/sql/ExpressionVisitor.h"

#include <map>
#include <string>

namespace rdbms {

class DORVAN_API ODBCFromTablesCollectorVisitor : public ExpressionVisitor {
public:
  // Collected items go into `tables` (not owned), keeping the first item for an alias.
  explicit ODBCFromTablesCollectorVisitor(std::map<std::string, JoinedTable>& tables);

  // Each returns the expression that stands for the visited node without its
  // outer-join conditions: the node itself, a rewritten copy, or the empty
  // expression where nothing remains.
  ASExpression operator()(BetweenExpressionImp& node) override;
  ASExpression operator()(BinaryExpressionImp& node) override;
  ASExpression operator()(UnaryExpressionImp& node) override;
  ASExpression operator()(IsNullExpressionImp& node) override;
  ASExpression operator()(TableExpressionImp& node) override;
  ASExpression operator()(ColumnExpressionImp& node) override;
  ASExpression operator()(ColumnNameExpressionImp& node) override;
  ASExpression operator()(BufferExpressionImp& node) override;
  ASExpression operator()(EmptyExpressionImp& node) override;
  // Sub-selects are not entered: their tables belong to their own FROM.
  ASExpression operator()(SelectorExpressionImp& node) override;
  ASExpression operator()(UnionSelectorExpressionImp& node) override;
  ASExpression operator()(FunctionExpression1Imp& node) override;
  ASExpression operator()(AggregateFunctionExpression1Imp& node) override;
  // Records the condition under the optional table's alias (and-ed to one
  // recorded before) with the tables it refers to; returns the empty expression.
  ASExpression operator()(OrbSpecificJoinExpressionImp& node) override;
  void operator()(OrderByExpression& item) override;
  void operator()(TableJoinedTableImp& item, bool forUpdate) override;
  void operator()(SelectorJoinedTableImp& item, bool forUpdate) override;
  void operator()(JoinJoinedTableImp& item, bool forUpdate) override;
  void operator()(JoinImp& join, bool forUpdate) override;

  virtual bool isForUpdate() const { return false; }
  virtual ~ODBCFromTablesCollectorVisitor() = default;

  // The outer-join conditions taken out, keyed by the optional table's alias.
  // Each is a copy of its node, so printing never reaches the application's tree.
  const std::map<std::string, OrbJoinExpression>& orbJoins() const { return orbJoins_; }
  // Whether an aggregate function was met.
  bool aggregateSeen() const { return aggregateSeen_; }

private:
  // Inserts JoinedTable(source) under `alias` unless the alias is known.
  template <class Source> void addTable(const std::string& alias, const Source& source);

  std::map<std::string, JoinedTable>& tables_;
  std::map<std::string, OrbJoinExpression> orbJoins_;
  bool aggregateSeen_;
  // The alias added or found last, and the number of tables then: the
  // columns of one table mostly come one after another.
  const std::string* lastAlias_ = nullptr;
  std::size_t lastCount_ = 0;
};

} // namespace rdbms
