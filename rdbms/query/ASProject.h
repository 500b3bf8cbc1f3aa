#pragma once
// SELECT statements under construction: ASProject (select list, FROM items,
// WHERE, HAVING, ordering, DISTINCT, FOR UPDATE) and ASUnionProject (projects
// chained by UNION / UNION ALL). They hold no SQL; the printers of rdbms/sql
// read them. A project or union becomes an expression (a sub-select) through
// SelectorExpressionImp and UnionSelectorExpressionImp, declared here.

#include "rdbms/platform/Export.h"
#include "rdbms/query/ASOrder.h"
#include "rdbms/query/ExpressionNodes.h"
#include "rdbms/query/JoinedTable.h"

#include <list>
#include <optional>
#include <string>
#include <utility>

namespace rdbms {

class DORVAN_API ASProjectImp : public Reference {
public:
  ASProjectImp();

  std::list<ASExpression> selectList;
  std::list<OrderByExpression> orderByList;
  std::list<JoinedTable> explicitFrom;
  ASExpression where;
  ASExpression having;
  // The name under which the project is used as a derived table.
  const std::string alias;
  bool distinct;
  bool forUpdate;
  // The statement text must be generated again before the next execution.
  bool changed;
  // LIMIT: the most rows, and the rows skipped first; each is a bound
  // parameter (a 64-bit integer buffer). None: no limit, no offset.
  std::optional<base_buffer> limitCount;
  std::optional<base_buffer> limitOffset;
};

// A SELECT statement. Copies share it; every change is seen through all of
// them. Changes to the select list, the explicit FROM items, WHERE, HAVING,
// DISTINCT, FOR UPDATE and the ordering mark it changed, so that a cursor
// generates and prepares its text again. The lists are also handed out for
// changing them directly: taking one through a non-const project marks the
// project changed (a reference kept across an execution is not seen again;
// take the list anew for each change).
//
// A project cannot refer to itself: select items, FROM items and conditions
// that reach it (its own columns as a derived table, itself as a sub-select,
// also through other projects) are refused, and the project stays as it was.
// The lists given out by reference are not checked; a project that reaches
// itself through them fails when printed.
class DORVAN_API ASProject {
public:
  ASProject();

  // Appends a select-list item (the handle, not a copy).
  ASProject& operator<<(const ASExpression& item);

  // For changing: each marks the project changed.
  std::list<ASExpression>& getSelectList() { return changedList(imp_->selectList); }
  const std::list<ASExpression>& getSelectList() const { return imp_->selectList; }
  std::list<OrderByExpression>& getOrderByList() { return changedList(imp_->orderByList); }
  const std::list<OrderByExpression>& getOrderByList() const { return imp_->orderByList; }
  std::list<JoinedTable>& getExplicitFromList() { return changedList(imp_->explicitFrom); }
  const std::list<JoinedTable>& getExplicitFromList() const { return imp_->explicitFrom; }

  // Explicit FROM items: a join, or any other item (a table value, a derived table).
  ASProject& from(const Join& join);
  ASProject& from(const JoinedTable& item);

  ASProject& where(const ASExpression& condition);
  const ASExpression& where() const { return imp_->where; }
  ASProject& having(const ASExpression& condition);
  const ASExpression& having() const { return imp_->having; }

  ASProject& distinct();
  bool isDistinct() const { return imp_->distinct; }
  ASProject& forUpdate(bool on);
  bool forUpdate() const { return imp_->forUpdate; }

  ASProject& orderBy(const ASAttribute& column,
                     OrderByExpression::OrderDirection_t direction = OrderByExpression::ORDER_ASC);
  // Appends the order's items (their expressions shared).
  ASProject& orderBy(const ASOrder& order);
  // Orders by any expression: an aggregate (ASExpression(c).Sum()), or a
  // select item with an alias, which is then ordered by its alias.
  ASProject& orderBy(const ASExpression& item,
                     OrderByExpression::OrderDirection_t direction = OrderByExpression::ORDER_ASC);

  // LIMIT: at most `count` rows, after skipping `offset` rows, taken in the
  // order of ORDER BY. The numbers are bound parameters, printed in the
  // backend's dialect, so changing them does not prepare the statement again.
  // A negative number fails.
  ASProject& limit(long long count);
  ASProject& limit(long long count, long long offset);
  // No limit any more.
  ASProject& noLimit();
  const std::optional<base_buffer>& limitCount() const { return imp_->limitCount; }
  const std::optional<base_buffer>& limitOffset() const { return imp_->limitOffset; }

  // Selects every column of the table value, in the order of its
  // description: one select item per column, so that the rows land in the
  // table value's buffers.
  ASProject& selectAll(const ASDomain& table);

  const std::string& Alias() const { return imp_->alias; }

  bool isChanged() const { return imp_->changed; }
  // Called once the statement has been executed.
  void onExecute() { imp_->changed = false; }

  // The column of this project, seen from outside when the project is a
  // derived table: the select item whose alias is `name`, or else the
  // unaliased column item of that name.
  ASExpression operator[](const std::string& name) const;
  // "exists (<this project>)", for conditions.
  ASExpression Exists() const;

  ASProjectImp& imp() const { return *imp_; }

private:
  template <class List> List& changedList(List& list) {
    imp_->changed = true;
    return list;
  }

  CountedRef<ASProjectImp> imp_;
};

class DORVAN_API ASUnionProjectImp : public Reference {
public:
  ASUnionProjectImp();

  std::list<OrderByExpression> orderByList;
  const std::string alias;
  // Each project with its flag: true when it follows the one before by UNION ALL.
  std::list<std::pair<ASProject, bool>> selectors;
};

// Projects chained by UNION and UNION ALL, in order. Copies share it. A
// project that refers to the union itself is refused.
class DORVAN_API ASUnionProject {
public:
  explicit ASUnionProject(const ASProject& first);

  ASUnionProject& Union(const ASProject& next);
  ASUnionProject& UnionAll(const ASProject& next);
  // Items printed after the first project's own ORDER BY items.
  ASUnionProject& orderBy(const ASAttribute& column,
                          OrderByExpression::OrderDirection_t direction = OrderByExpression::ORDER_ASC);

  std::list<std::pair<ASProject, bool>>& getSelectors() { return imp_->selectors; }
  const std::list<std::pair<ASProject, bool>>& getSelectors() const { return imp_->selectors; }
  const std::list<OrderByExpression>& getOrderByList() const { return imp_->orderByList; }
  const std::string& Alias() const { return imp_->alias; }

  ASUnionProjectImp& imp() const { return *imp_; }

private:
  CountedRef<ASUnionProjectImp> imp_;
};

// A project used as an expression: a sub-select.
class DORVAN_API SelectorExpressionImp : public ExpressionImp {
public:
  explicit SelectorExpressionImp(const ASProject& project);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  const ASProject& project() const { return project_; }

private:
  SelectorExpressionImp(const SelectorExpressionImp& source, bool autoFrom)
      : ExpressionImp(source, autoFrom), project_(source.project_) {}

  ASProject project_;
};

// A union used as an expression.
class DORVAN_API UnionSelectorExpressionImp : public ExpressionImp {
public:
  explicit UnionSelectorExpressionImp(const ASUnionProject& unionProject);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  const ASUnionProject& unionProject() const { return union_; }

private:
  UnionSelectorExpressionImp(const UnionSelectorExpressionImp& source, bool autoFrom)
      : ExpressionImp(source, autoFrom), union_(source.union_) {}

  ASUnionProject union_;
};

} // namespace rdbms
