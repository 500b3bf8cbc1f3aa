/*
 * Decides whether a query part reaches a given project or union by walking its parts with an
 * explicit stack and a set of parts already seen. Each reaches overload seeds a fresh Walk with
 * one starting part and runs reachesTarget. Expressions and FROM items are expanded by calling
 * their visit with the Walk as the visitor, whose overloads push the node's children. Projects,
 * unions and joins are expanded by reading their fields directly. Parts are matched by address, so
 * only the target object itself counts, never an equal query.
 */
#include "rdbms/query/detail/QueryReferences.h"

#include "rdbms/query/ASProject.h"
#include "rdbms/query/Join.h"
#include "rdbms/sql/ExpressionVisitor.h"

#include <unordered_set>
#include <vector>

namespace rdbms {
namespace detail {

const char* const selfReferenceMessage = "[Error]: a query may not refer to itself (as its own sub-select or derived "
                                         "table, directly or through other queries).";

namespace {

// The parts still to look at. Expressions and FROM items announce their parts
// through the visitor overloads; projects, unions and joins are read directly.
class Walk : private ExpressionVisitor {
public:
  // Only the target's address is used; it must outlive the walk.
  explicit Walk(const Reference& target) : target_(target) {}

  void add(ExpressionImp& node) { push(Part::Expression, &node); }
  void add(JoinedTableImp& item) { push(Part::Item, &item); }
  void add(const ASProjectImp& project) { push(Part::Project, &project); }

  // The walk is last-in first-out. Each part is compared before it is expanded, so a starting part
  // that is the target itself yields true. The walk returns at the first match, and false once
  // every reachable part has been seen.
  bool reachesTarget() {
    while (!pending_.empty()) {
      const Pending next = pending_.back();
      pending_.pop_back();
      if (next.part == &target_)
        return true;
      switch (next.kind) {
      case Part::Expression:
        // The visitor overloads push the children; the expression each returns is discarded.
        static_cast<ExpressionImp*>(const_cast<Reference*>(next.part))->visit(*this);
        break;
      case Part::Item:
        // forUpdate is false because the walk only reads structure.
        static_cast<JoinedTableImp*>(const_cast<Reference*>(next.part))->visit(*this, false);
        break;
      case Part::Project:
        addParts(*static_cast<const ASProjectImp*>(next.part));
        break;
      case Part::Union:
        addParts(*static_cast<const ASUnionProjectImp*>(next.part));
        break;
      case Part::Join:
        addParts(*static_cast<const JoinImp*>(next.part));
        break;
      }
    }
    return false;
  }

private:
  enum class Part { Expression, Item, Project, Union, Join };
  struct Pending {
    Part kind;
    const Reference* part;
  };

  // A part reached a second time is neither pushed nor expanded again. So a subexpression shared
  // by WHERE and HAVING costs one visit, and a cycle that avoids the target still ends.
  void push(Part kind, const Reference* part) {
    if (seen_.insert(part).second)
      pending_.push_back({kind, part});
  }
  void add(const ASExpression& e) { add(e.imp()); }
  void add(const JoinedTable& item) { add(item.imp()); }

  // WHERE and HAVING are pushed even when empty; they are then visited as empty-expression leaves
  // that add nothing.
  void addParts(const ASProjectImp& project) {
    for (const ASExpression& item : project.selectList)
      add(item);
    add(project.where);
    add(project.having);
    for (const OrderByExpression& item : project.orderByList)
      add(item.expression());
    for (const JoinedTable& item : project.explicitFrom)
      add(item);
  }
  void addParts(const ASUnionProjectImp& unionProject) {
    // Only the first member of each selector pair holds a query to follow.
    for (const auto& selector : unionProject.selectors)
      add(selector.first.imp());
    for (const OrderByExpression& item : unionProject.orderByList)
      add(item.expression());
  }
  void addParts(const JoinImp& join) {
    add(join.left);
    add(join.right);
    // An absent ON clause is the empty expression, which adds nothing.
    add(join.on);
  }

  ASExpression operator()(BetweenExpressionImp& node) override {
    add(node.subject());
    add(node.low());
    add(node.high());
    return ASExpression(node);
  }
  ASExpression operator()(BinaryExpressionImp& node) override {
    add(node.left());
    add(node.right());
    return ASExpression(node);
  }
  ASExpression operator()(UnaryExpressionImp& node) override {
    add(node.operand());
    return ASExpression(node);
  }
  ASExpression operator()(IsNullExpressionImp& node) override {
    add(node.operand());
    return ASExpression(node);
  }
  // Table, column, buffer and empty nodes hold no query, so they push nothing.
  ASExpression operator()(TableExpressionImp& node) override { return ASExpression(node); }
  ASExpression operator()(ColumnExpressionImp& node) override { return ASExpression(node); }
  ASExpression operator()(ColumnNameExpressionImp& node) override {
    // Following the source FROM item lets a column of a derived table reach that table's
    // sub-select.
    add(node.source());
    return ASExpression(node);
  }
  ASExpression operator()(BufferExpressionImp& node) override { return ASExpression(node); }
  ASExpression operator()(EmptyExpressionImp& node) override { return ASExpression(node); }
  ASExpression operator()(SelectorExpressionImp& node) override {
    add(node.project().imp());
    return ASExpression(node);
  }
  ASExpression operator()(UnionSelectorExpressionImp& node) override {
    // A union is pushed with its own kind because its parts are read from its fields, not visited.
    push(Part::Union, &node.unionProject().imp());
    return ASExpression(node);
  }
  ASExpression operator()(FunctionExpression1Imp& node) override {
    add(node.argument());
    return ASExpression(node);
  }
  ASExpression operator()(AggregateFunctionExpression1Imp& node) override {
    add(node.argument());
    return ASExpression(node);
  }
  ASExpression operator()(OrbSpecificJoinExpressionImp& node) override {
    add(node.condition());
    // Each table named by the vendor outer-join condition is followed as well as the condition.
    for (const auto& table : node.condTables())
      add(table.second);
    return ASExpression(node);
  }
  void operator()(OrderByExpression& item) override { add(item.expression()); }
  void operator()(TableJoinedTableImp&, bool) override {}
  void operator()(SelectorJoinedTableImp& item, bool) override { add(item.project().imp()); }
  // A join met as a FROM item pushes its JoinImp. This is the same address the direct overload
  // pushes, so the join is expanded once.
  void operator()(JoinJoinedTableImp& item, bool) override { push(Part::Join, &item.join().imp()); }
  void operator()(JoinImp& join, bool) override { push(Part::Join, &join); }

  const Reference& target_;
  std::vector<Pending> pending_;
  std::unordered_set<const Reference*> seen_;
};

} // namespace

// Each call builds its own Walk, so the seen set never carries over between checks.
bool reaches(const ASExpression& from, const Reference& target) {
  Walk walk(target);
  walk.add(from.imp());
  return walk.reachesTarget();
}

bool reaches(const JoinedTable& from, const Reference& target) {
  Walk walk(target);
  walk.add(from.imp());
  return walk.reachesTarget();
}

bool reaches(const ASProjectImp& from, const Reference& target) {
  Walk walk(target);
  walk.add(from);
  return walk.reachesTarget();
}

} // namespace detail
} // namespace rdbms
