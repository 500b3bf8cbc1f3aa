/*
 * Implements the SELECT builders. ASProject setters append to or replace parts of the shared
 * ASProjectImp and set its changed flag whenever the printed text would differ. ASUnionProject
 * collects projects together with their UNION ALL flags. Select items, FROM items, conditions,
 * expression ORDER BY items and union members go through refuseSelfReference before they are
 * stored. LIMIT numbers live in bound 64-bit buffers, and only adding or removing one marks the
 * project changed. Projects and unions become sub-select expressions through SelectorExpressionImp
 * and UnionSelectorExpressionImp.
 */
#include "rdbms/query/ASProject.h"

#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/core/Error.h"
#include "rdbms/core/GeneratedAlias.h"
#include "rdbms/query/detail/QueryReferences.h"
#include "rdbms/sql/ExpressionVisitor.h"

namespace rdbms {

// Each project gets its own generated alias at construction and starts changed, so the first
// cursor that runs it must generate its text.
ASProjectImp::ASProjectImp() : alias(generatedAlias(this)), distinct(false), forUpdate(false), changed(true) {}

ASProject::ASProject() : imp_(new ASProjectImp) {}

namespace {

// A part that reaches back to the query that would hold it would keep both
// alive for ever and make printing recurse without end.
template <class Part> void refuseSelfReference(const Part& part, const Reference& query) {
  if (detail::reaches(part, query))
    processError(RDBMS_GENERAL_ERROR, detail::selfReferenceMessage);
}

} // namespace

// A new select item or FROM item changes the statement's text: a cursor that
// executed the project before must print and prepare it again, or the item
// would silently never reach the server.
ASProject& ASProject::operator<<(const ASExpression& item) {
  // The check runs before the push, so a refused item is never stored and the flag is not set.
  refuseSelfReference(item, *imp_);
  imp_->selectList.push_back(item);
  imp_->changed = true;
  return *this;
}

ASProject& ASProject::from(const Join& join) { return from(JoinedTable(join)); }

ASProject& ASProject::from(const JoinedTable& item) {
  refuseSelfReference(item, *imp_);
  imp_->explicitFrom.push_back(item);
  imp_->changed = true;
  return *this;
}

ASProject& ASProject::where(const ASExpression& condition) {
  refuseSelfReference(condition, *imp_);
  imp_->where = condition;
  imp_->changed = true;
  return *this;
}

ASProject& ASProject::having(const ASExpression& condition) {
  refuseSelfReference(condition, *imp_);
  imp_->having = condition;
  imp_->changed = true;
  return *this;
}

ASProject& ASProject::distinct() {
  imp_->distinct = true;
  imp_->changed = true;
  return *this;
}

ASProject& ASProject::forUpdate(bool on) {
  // Setting the value the flag already has keeps changed as it is, so repeated forUpdate(true)
  // calls do not force a new prepare.
  if (imp_->forUpdate != on) {
    imp_->forUpdate = on;
    imp_->changed = true;
  }
  return *this;
}

ASProject& ASProject::orderBy(const ASAttribute& column, OrderByExpression::OrderDirection_t direction) {
  imp_->orderByList.emplace_back(ASExpression(column), direction);
  imp_->changed = true;
  return *this;
}

// An empty order adds nothing and leaves changed alone. Otherwise its items are copied into the
// project's list, so later appends to the ASOrder do not reach the project.
ASProject& ASProject::orderBy(const ASOrder& order) {
  const auto& items = order.gerOrderByList();
  if (!items.empty()) {
    imp_->orderByList.insert(imp_->orderByList.end(), items.begin(), items.end());
    imp_->changed = true;
  }
  return *this;
}

ASProject& ASProject::orderBy(const ASExpression& item, OrderByExpression::OrderDirection_t direction) {
  refuseSelfReference(item, *imp_);
  imp_->orderByList.emplace_back(item, direction);
  imp_->changed = true;
  return *this;
}

namespace {

// Rejects a negative count or offset with a message naming which one it is. limit checks every
// number before setting any slot, so a failed call changes neither slot.
base_buffer limitNumber(long long value, const char* what) {
  if (value < 0)
    processError(RDBMS_GENERAL_ERROR,
                 std::string("[ASProject]: a LIMIT ") + what + " may not be negative: " + std::to_string(value) + ".");
  return DBBigInt(value);
}

// Sets one number of the LIMIT clause. Only adding or removing a number
// changes the statement's text; a new value goes into the bound buffer.
void setLimitNumber(std::optional<base_buffer>& slot, const std::optional<long long>& value, bool& changed) {
  // Removing a number that was there changes the text; removing one that was never set does not.
  // For example, noLimit() on a project without a limit leaves changed as it was.
  if (!value) {
    changed = changed || slot.has_value();
    slot.reset();
  } else if (slot) {
    // A slot already present is rewritten in place: limit(10) then limit(20) sends 20 through the
    // same bound buffer and leaves changed untouched.
    DBBigInt{* slot} = *value;
  } else {
    slot = DBBigInt(*value);
    changed = true;
  }
}

} // namespace

ASProject& ASProject::limit(long long count) {
  limitNumber(count, "count");
  setLimitNumber(imp_->limitCount, count, imp_->changed);
  // A count alone drops any earlier offset: limit(10, 5) then limit(10) removes the offset slot
  // and so marks the project changed.
  setLimitNumber(imp_->limitOffset, std::nullopt, imp_->changed);
  return *this;
}

ASProject& ASProject::limit(long long count, long long offset) {
  limitNumber(count, "count");
  limitNumber(offset, "offset");
  setLimitNumber(imp_->limitCount, count, imp_->changed);
  setLimitNumber(imp_->limitOffset, offset, imp_->changed);
  return *this;
}

ASProject& ASProject::noLimit() {
  setLimitNumber(imp_->limitCount, std::nullopt, imp_->changed);
  setLimitNumber(imp_->limitOffset, std::nullopt, imp_->changed);
  return *this;
}

ASProject& ASProject::selectAll(const ASDomain& table) {
  const int columns = table.getMeta().attributesAmount();
  for (int i = 0; i < columns; ++i)
    *this << ASExpression(table[static_cast<unsigned int>(i)]);
  return *this;
}

ASExpression ASProject::operator[](const std::string& name) const {
  for (const ASExpression& item : imp_->selectList) {
    bool matches;
    // An alias, when present, is the only name an item answers to. An unaliased item matches only
    // if it is a plain column node with that attribute name, so unaliased functions and
    // sub-selects are never found. The first match in list order wins.
    if (!item.alias().empty())
      matches = item.alias() == name;
    else {
      const auto* column = dynamic_cast<const ColumnExpressionImp*>(&item.imp());
      matches = column && column->attribute().Name() == name;
    }
    if (matches)
      return ASExpression(*new ColumnNameExpressionImp(imp_->alias, name, JoinedTable(*this)));
  }
  processError(RDBMS_GENERAL_ERROR, "[Error]: the project does not have column \"" + name + "\"");
}

ASExpression ASProject::Exists() const {
  // The name carries the opening parenthesis; the printer adds the closing one around the project
  // wrapped as a sub-select.
  return ASExpression(*new FunctionExpression1Imp("exists (", ASExpression(*this)));
}

ASUnionProjectImp::ASUnionProjectImp() : alias(generatedAlias(this)) {}

ASUnionProject::ASUnionProject(const ASProject& first) : imp_(new ASUnionProjectImp) {
  imp_->selectors.emplace_back(first, false);
}

ASUnionProject& ASUnionProject::Union(const ASProject& next) {
  refuseSelfReference(next.imp(), *imp_);
  imp_->selectors.emplace_back(next, false);
  return *this;
}

ASUnionProject& ASUnionProject::UnionAll(const ASProject& next) {
  refuseSelfReference(next.imp(), *imp_);
  imp_->selectors.emplace_back(next, true);
  return *this;
}

ASUnionProject& ASUnionProject::orderBy(const ASAttribute& column, OrderByExpression::OrderDirection_t direction) {
  imp_->orderByList.emplace_back(ASExpression(column), direction);
  return *this;
}

SelectorExpressionImp::SelectorExpressionImp(const ASProject& project)
    : ExpressionImp(OP_NONE, true), project_(project) {}
ExpressionImp* SelectorExpressionImp::clone(bool autoFrom) const { return new SelectorExpressionImp(*this, autoFrom); }
ASExpression SelectorExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

UnionSelectorExpressionImp::UnionSelectorExpressionImp(const ASUnionProject& unionProject)
    : ExpressionImp(OP_NONE, true), union_(unionProject) {}
ExpressionImp* UnionSelectorExpressionImp::clone(bool autoFrom) const {
  return new UnionSelectorExpressionImp(*this, autoFrom);
}
ASExpression UnionSelectorExpressionImp::visit(ExpressionVisitor& visitor) { return visitor(*this); }

ASExpression::ASExpression(const ASProject& project) : imp_(new SelectorExpressionImp(project)) {}

ASExpression::ASExpression(const ASUnionProject& unionProject) : imp_(new UnionSelectorExpressionImp(unionProject)) {}

} // namespace rdbms
