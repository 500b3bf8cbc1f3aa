/*
 * Prints expression trees and SELECT statements as SQL text with ? markers. The visitor writes
 * each node to out_ and pushes every bound value into params_ in the order its marker appears. For
 * a SELECT, ODBCFromTablesCollectorVisitor first finds the FROM tables and the outer joins, and a
 * nested printer then writes the clauses; that printer collects GROUP BY columns when an aggregate
 * was seen. Thread-local state stops a query from printing inside itself and records inline IN
 * lists, so a caller can tell when their text changes.
 */
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"

#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"
#include "rdbms/query/ASProject.h"
#include "rdbms/query/detail/QueryReferences.h"
#include "rdbms/sql/ODBCFromTablesCollectorVisitor.h"
#include "rdbms/sql/detail/ReservedWords.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace rdbms {

// Explicit instantiation matching the header's extern template declaration.
template class IdentifierQouter<'"'>;

namespace {

// Writes `length` bytes of text to `out`. A statement is printed in many small
// pieces: a stream in a good state, tied to no other and not flushed after
// every output (as the printers' string streams are) takes them straight into
// its buffer, as ostream::write would after its checks.
void writeText(std::ostream& out, const char* text, std::size_t length) {
  std::streambuf* const buffer = out.rdbuf();
  // A missing buffer, a stream in a bad state, a tied stream or unitbuf falls back to
  // ostream::write and its sentry handling.
  if (buffer && out.good() && !out.tie() && !(out.flags() & std::ios_base::unitbuf)) {
    // A character or two (parentheses, markers, separators) costs less one by one.
    bool written = true;
    if (length <= 2) {
      for (std::size_t i = 0; i < length && written; ++i)
        written = buffer->sputc(text[i]) != std::streambuf::traits_type::eof();
    } else {
      written = buffer->sputn(text, static_cast<std::streamsize>(length)) == static_cast<std::streamsize>(length);
    }
    // A short write sets badbit, as write itself would.
    if (!written)
      out.setstate(std::ios_base::badbit);
    return;
  }
  out.write(text, static_cast<std::streamsize>(length));
}

inline void writeText(std::ostream& out, const char* text) { writeText(out, text, std::strlen(text)); }

// Text gathered for one write to the stream.
class Piece {
public:
  void append(const char* text, std::size_t length) {
    std::memcpy(reserve(length), text, length);
    size_ += length;
  }
  void append(const char* text) { append(text, std::strlen(text)); }
  // quote + name + quote, with every quote inside the name doubled.
  void appendQuoted(char quote, const std::string& name) {
    // Worst case: every character doubled plus two outer quotes. A name of three quote characters
    // needs 8 bytes and uses all 8.
    char* const start = reserve(2 * name.size() + 2);
    char* at = start;
    *at++ = quote;
    for (const char c : name) {
      *at++ = c;
      if (c == quote)
        *at++ = quote;
    }
    *at++ = quote;
    // size_ grows by what was actually written. For name ab with quote " that is 4, not the
    // reserved 6.
    size_ += static_cast<std::size_t>(at - start);
  }
  void writeTo(std::ostream& out) const { writeText(out, spill_ ? spill_->data() : fixed_, size_); }

private:
  // Room for `more` characters after the text.
  char* reserve(std::size_t more) {
    // Up to 96 bytes stay in fixed_. The first overflow copies fixed_ into spill_, which holds all
    // the text from then on.
    if (!spill_ && size_ + more <= sizeof fixed_)
      return fixed_ + size_;
    if (!spill_)
      spill_ = std::make_unique<std::string>(fixed_, size_);
    // spill_ can already be longer than size_ from an earlier worst-case reservation, so it is
    // only ever grown.
    if (spill_->size() < size_ + more)
      spill_->resize(size_ + more);
    return &(*spill_)[size_];
  }

  char fixed_[96];
  std::size_t size_ = 0;
  // Holds the text instead of fixed_ once it outgrew it.
  std::unique_ptr<std::string> spill_;
};

} // namespace

std::ostream& writeQuotedIdentifier(std::ostream& out, const char* quote, const std::string& name) {
  Piece piece;
  piece.appendQuoted(quote[0], name);
  piece.writeTo(out);
  return out;
}

namespace {

[[noreturn]] void refuseInlineList(const std::string& problem) {
  processError(RDBMS_GENERAL_ERROR, "[Error]: inline IN list " + problem);
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves `at` past a numeric literal ([+-]digits[.digits][e[+-]digits], or
// starting at the point); false when there is none at `at`.
bool skipNumber(const std::string& text, std::size_t& at) {
  // Example: "-1.5e3,2" from 0 passes the sign, the digits 1 and 5, and the exponent 3, leaving at
  // = 6 on the comma. "1e" and "1e+" are refused, and "." has no digits. On failure at is left
  // unchanged.
  std::size_t i = at;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i)
    ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && isDigit(text[i]); ++i)
      ++digits;
  if (digits == 0)
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-'))
      ++e;
    if (e == text.size() || !isDigit(text[e]))
      return false;
    for (i = e; i < text.size() && isDigit(text[i]); ++i) {
    }
  }
  at = i;
  return true;
}

// Inline IN text reaches the statement as it is, so it is accepted only as a
// comma-separated list of numbers and single-quoted strings (a quote inside
// doubled, no backslash anywhere): nothing else can change the statement.
void checkInlineList(const std::string& text) {
  // A backslash is refused anywhere, inside quoted strings too.
  if (text.find('\\') != std::string::npos)
    refuseInlineList("may not contain a backslash.");
  std::size_t at = 0;
  for (unsigned int item = 1;; ++item) {
    while (at < text.size() && isBlank(text[at]))
      ++at;
    // Only the first item may meet the end of the text, so blank text is refused. After a trailing
    // comma the next item fails as neither a number nor a string.
    if (at == text.size() && item == 1)
      refuseInlineList("is empty.");
    if (at < text.size() && text[at] == '\'') {
      // A doubled quote belongs to the string, and the first quote not followed by another closes
      // it. 'it''s' ends at its last quote.
      for (++at;; ++at) {
        if (at == text.size())
          refuseInlineList("has a string literal without its closing quote.");
        if (text[at] == '\'') {
          if (at + 1 < text.size() && text[at + 1] == '\'')
            ++at;
          else
            break;
        }
      }
      // Steps past the closing quote.
      ++at;
    } else if (!skipNumber(text, at)) {
      refuseInlineList("item " + std::to_string(item) + " is neither a number nor a single-quoted string.");
    }
    while (at < text.size() && isBlank(text[at]))
      ++at;
    if (at == text.size())
      return;
    // Blanks around commas are allowed; anything else after an item is refused.
    if (text[at] != ',')
      refuseInlineList("item " + std::to_string(item) + " is not followed by a comma.");
    ++at;
  }
}

// Sets a flag for the life of the guard and restores it, also when printing fails.
class FlagGuard {
public:
  // The saved value comes back in the destructor, also when the error path unwinds.
  FlagGuard(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagGuard() { flag_ = saved_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

private:
  bool& flag_;
  bool saved_;
};

// The projects and unions being printed on this thread, outermost first.
// Queries made through their setters cannot refer to themselves, but their
// lists can be edited directly; a query met again inside itself would print
// for ever.
class PrintingQuery {
public:
  // Reports an error when this query object is already on the path, that is, when it is printing
  // inside itself.
  explicit PrintingQuery(const Reference& query) {
    for (const Reference* outer : path())
      if (outer == &query)
        processError(RDBMS_GENERAL_ERROR, detail::selfReferenceMessage);
    path().push_back(&query);
  }
  ~PrintingQuery() { path().pop_back(); }
  PrintingQuery(const PrintingQuery&) = delete;
  PrintingQuery& operator=(const PrintingQuery&) = delete;

private:
  static std::vector<const Reference*>& path() {
    // One path per thread, so concurrent printing on other threads does not count as
    // self-reference.
    thread_local std::vector<const Reference*> queries;
    return queries;
  }
};

// The recording of inline values in progress on this thread, if any.
InlineValues*& currentRecording() {
  // Recordings nest: each one saves the previous pointer and restores it when it ends.
  thread_local InlineValues* recording = nullptr;
  return recording;
}

// Whether a parameter is written into the text as it is (an inline IN list).
// The plaintext of an encrypted value never enters the statement text.
bool printsInline(const ExpressionImp& node) {
  const base_buffer& value = node.binding();
  // All four conditions must hold: a not-quoted, non-NULL, unencrypted VARCHAR. Anything else is
  // printed as a ? parameter.
  return node.doNotQuote() && value.getRDBMSType() == DB_VARCHAR && !value.IsNull() && !value.isEncrypted();
}

// Letters, digits and "_", not starting with a digit, and no reserved word:
// what a dialect reads as a name without quotes.
bool isPlainIdentifier(const std::string& name) {
  // Example: _x1 is written as it is, while 1x and a-b are quoted.
  if (name.empty() || isDigit(name[0]))
    return false;
  for (char c : name)
    if (!(isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
      return false;
  return !detail::isReservedWord(name);
}

} // namespace

InlineValues::Recording::Recording(InlineValues& values) : outer_(currentRecording()) {
  // Each recording starts empty, so values_ describes a single printing.
  values.values_.clear();
  currentRecording() = &values;
}

InlineValues::Recording::~Recording() { currentRecording() = outer_; }

void InlineValues::record(ExpressionImp& node, const std::string& text, bool inlined) {
  // Without an active recording on this thread the call does nothing.
  if (InlineValues* values = currentRecording())
    values->values_.push_back({ASExpression(node), text, inlined});
}

bool InlineValues::differ() const {
  for (const Value& value : values_) {
    const ExpressionImp& node = value.node.imp();
    const bool inlined = printsInline(node);
    // A parameter differs if it moved between inline and ? printing, or if its inline text
    // changed, so text printed earlier no longer matches what would be printed now.
    if (inlined != value.inlined || (inlined && DBVStr(node.binding()).value() != value.text))
      return true;
  }
  return false;
}

ODBCExpressionPrintingVisitor::ODBCExpressionPrintingVisitor(std::ostream& out, std::list<base_buffer>& params,
                                                             const std::list<unsigned int>& reorder,
                                                             std::list<ASExpression>& collected, bool collect,
                                                             int depth, const char* quote)
    : out_(out), params_(params), reorder_(reorder), collected_(collected), collect_(collect), noQualify_(false),
      depth_(depth), quote_(quote), renamedTable_(nullptr) {}

ODBCExpressionPrintingVisitor::~ODBCExpressionPrintingVisitor() = default;

void ODBCExpressionPrintingVisitor::writeIdentifier(const std::string& name) const {
  writeQuotedIdentifier(out_, quote_, name);
}

// Example: alias t and column id with quote " give "t"."id", or just "id" when noQualify_ is set.
// The column is built in one Piece and written once.
void ODBCExpressionPrintingVisitor::writeColumn(const std::string& tableAlias, const std::string& name) const {
  Piece piece;
  if (!noQualify_) {
    piece.appendQuoted(quote_[0], tableAlias);
    piece.append(".", 1);
  }
  piece.appendQuoted(quote_[0], name);
  piece.writeTo(out_);
}

void ODBCExpressionPrintingVisitor::qualifyTableAs(const ASDomainImp& table, const std::string& alias) {
  renamedTable_ = &table;
  renamedAlias_ = alias;
}

const std::string& ODBCExpressionPrintingVisitor::aliasOf(const ASDomain& table) const {
  // Only the table set by qualifyTableAs is renamed; every other table uses its own alias.
  return &table.imp() == renamedTable_ ? renamedAlias_ : table.Alias();
}

ODBCExpressionPrintingVisitor* ODBCExpressionPrintingVisitor::nested(std::ostream& out, std::list<base_buffer>& params,
                                                                     const std::list<unsigned int>& reorder,
                                                                     std::list<ASExpression>& collected,
                                                                     bool collect) const {
  // The nested printer inherits the table renaming, so columns of that table keep their alias
  // inside sub-clauses.
  ODBCExpressionPrintingVisitor* printer = createNewVisitor(out, params, reorder, collected, collect);
  printer->renamedTable_ = renamedTable_;
  printer->renamedAlias_ = renamedAlias_;
  return printer;
}

void ODBCExpressionPrintingVisitor::writeAlias(const std::string& alias) const {
  if (isPlainIdentifier(alias))
    out_ << alias;
  else
    writeIdentifier(alias);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(BetweenExpressionImp& node) {
  node.subject().visit(*this);
  out_ << " between ";
  node.low().visit(*this);
  out_ << " and ";
  node.high().visit(*this);
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(BinaryExpressionImp& node) {
  if (node.left().isEmpty() || node.right().isEmpty())
    processError(RDBMS_GENERAL_ERROR, "[Error]: binary expression may not contain empty part.");
  // An argument list prints its parts joined by a comma, without parentheses.
  if (node.op() == OP_NONE && dynamic_cast<const ArgumentListExpressionImp*>(&node)) {
    node.left().visit(*this);
    writeText(out_, ", ", 2);
    node.right().visit(*this);
    return ASExpression(node);
  }
  // Both operands are parenthesized, so the result never depends on how the database ranks
  // operators: (x) op (y).
  writeText(out_, "(", 1);
  node.left().visit(*this);
  Piece between;
  between.append(") ");
  between.append(operatorText(node.op()));
  between.append(" (");
  between.writeTo(out_);
  node.right().visit(*this);
  writeText(out_, ")", 1);
  return ASExpression(node);
}

namespace {

// "not" and "is null" bind tighter than "and" and "or": written after or
// before a chain of them, they would apply to its nearest part only.
void printOperand(ASExpression& operand, std::ostream& out, ExpressionVisitor& printer) {
  const Operator op = operand.imp().op();
  // Example: not applied to a and b prints as not (a and b), not as not a and b.
  const bool group = op == OP_AND || op == OP_OR;
  if (group)
    out << '(';
  operand.visit(printer);
  if (group)
    out << ')';
}

} // namespace

ASExpression ODBCExpressionPrintingVisitor::operator()(UnaryExpressionImp& node) {
  out_ << ' ' << node.op() << ' ';
  printOperand(node.operand(), out_, *this);
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(IsNullExpressionImp& node) {
  printOperand(node.operand(), out_, *this);
  out_ << ' ' << node.op();
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(TableExpressionImp& node) {
  out_ << '*';
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(ColumnExpressionImp& node) {
  // Columns printed while collecting become the GROUP BY items.
  if (collect_)
    collected_.push_back(ASExpression(node));
  const ASAttribute& column = node.attribute();
  writeColumn(aliasOf(column.domain()), column.Name());
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(ColumnNameExpressionImp& node) {
  if (collect_)
    collected_.push_back(ASExpression(node));
  writeColumn(node.tableAlias(), node.columnName());
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(BufferExpressionImp& node) {
  const base_buffer& value = node.binding();
  if (printsInline(node)) {
    const std::string& list = DBVStr(value).value();
    // The list is checked before anything reaches the statement text.
    checkInlineList(list);
    out_ << list;
    InlineValues::record(node, list, true);
  } else {
    writeText(out_, "?", 1);
    params_.push_back(value);
    // A not-quoted value printed as ? is still recorded, so differ notices if it later prints
    // inline.
    if (node.doNotQuote())
      InlineValues::record(node, std::string(), false);
  }
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(EmptyExpressionImp& node) { return ASExpression(node); }

ASExpression ODBCExpressionPrintingVisitor::operator()(SelectorExpressionImp& node) {
  ASProject project = node.project();
  // A sub-select's columns, its ORDER BY included, are not grouped by here.
  const FlagGuard notCollecting(collect_, false);
  // depth_ 0 is the top-level statement, which gets no parentheses. Sub-selects are wrapped.
  if (depth_ != 0)
    out_ << '(';
  printQueryExpression(project);
  {
    // printQueryExpression's own guard has ended by now, so ORDER BY and LIMIT are guarded here.
    const PrintingQuery printing(project.imp());
    printOrderByClause(project);
    printLimitClause(project);
  }
  if (depth_ != 0)
    out_ << ')';
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(UnionSelectorExpressionImp& node) {
  const ASUnionProject& unionProject = node.unionProject();
  const PrintingQuery printing(unionProject.imp());
  const auto& selectors = unionProject.getSelectors();
  // A union needs at least two selects, or the statement is refused.
  if (selectors.size() < 2)
    processError(RDBMS_GENERAL_ERROR, "[Error]: UNION SELECT expression shall contain at least two SELECT clauses.");
  const FlagGuard notCollecting(collect_, false);
  bool first = true;
  for (const auto& selector : selectors) {
    if (!first) {
      // Like its ORDER BY, the first project's LIMIT is the whole union's.
      if (selector.first.limitCount())
        processError(RDBMS_GENERAL_ERROR,
                     "[Error]: only the first SELECT of a UNION may have a LIMIT, which limits the whole union.");
      // selector.second chooses UNION ALL over UNION.
      out_ << (selector.second ? " UNION ALL " : " UNION ");
    }
    ASProject project = selector.first;
    printQueryExpression(project);
    first = false;
  }
  // The union's ORDER BY names result columns, which have no table.
  const bool qualified = noQualify_;
  noQualify_ = true;
  ASProject leading = selectors.front().first;
  const ASProject& view = leading;
  // The leading project's ORDER BY items come first, then the union's.
  printOrderByItems(view.getOrderByList(), unionProject.getOrderByList(), view.getSelectList());
  noQualify_ = qualified;
  printLimitClause(leading);
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(FunctionExpression1Imp& node) {
  out_ << node.name();
  node.argument().visit(*this);
  out_ << ')';
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(AggregateFunctionExpression1Imp& node) {
  // Columns inside an aggregate are not grouped by.
  const bool collecting = collect_;
  // The saved value is restored below, after the argument has been printed.
  collect_ = false;
  out_ << node.name();
  node.argument().visit(*this);
  out_ << ')';
  collect_ = collecting;
  return ASExpression(node);
}

ASExpression ODBCExpressionPrintingVisitor::operator()(OrbSpecificJoinExpressionImp&) {
  // These joins are printed only by fromListToStream as LEFT JOINs, so meeting one anywhere else
  // reports an error.
  processError(RDBMS_GENERAL_ERROR, "[Error]: Orb-specific JOIN expression may not take place here.");
}

void ODBCExpressionPrintingVisitor::operator()(OrderByExpression& item) {
  item.expression().visit(*this);
  writeText(out_, item.direction() == OrderByExpression::ORDER_DESC ? " desc" : " asc");
}

void ODBCExpressionPrintingVisitor::operator()(TableJoinedTableImp& item, bool) {
  const ASDomain& table = item.table();
  writeIdentifier(table.Name());
  writeText(out_, " ", 1);
  // A renamed table prints the replacement alias, while usedTables_ keeps the table's own alias.
  writeIdentifier(aliasOf(table));
  // The outer-join bookkeeping goes by the aliases the FROM collector keyed the tables by.
  usedTables_.insert(table.Alias());
}

void ODBCExpressionPrintingVisitor::operator()(SelectorJoinedTableImp& item, bool) {
  const ASProject& project = item.project();
  usedTables_.insert(project.Alias());
  ASExpression(project).visit(*this);
  out_ << ' ';
  writeIdentifier(project.Alias());
}

void ODBCExpressionPrintingVisitor::operator()(JoinJoinedTableImp& item, bool forUpdate) {
  item.join().visit(*this, forUpdate);
}

void ODBCExpressionPrintingVisitor::operator()(JoinImp& join, bool forUpdate) {
  writeText(out_, "(", 1);
  join.left.visit(*this, forUpdate);
  writeText(out_, " ", 1);
  toStream(join.joinType);
  writeText(out_, " ", 1);
  join.right.visit(*this, forUpdate);
  if (!join.on.isEmpty()) {
    writeText(out_, " ON ");
    join.on.visit(*this);
  }
  writeText(out_, ")", 1);
}

void ODBCExpressionPrintingVisitor::toStream(JoinHelper::JOIN_TYPE type) const {
  // Indexed by the join type's value, 0 to 4; any other value reports an error.
  static const char* const keywords[] = {"INNER JOIN", "CROSS JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"};
  const int code = static_cast<int>(type);
  if (code < 0 || code > 4)
    processError(RDBMS_GENERAL_ERROR, "[Error]: unsupported join type \"" + std::to_string(code) + "\"");
  writeText(out_, keywords[code]);
}

void ODBCExpressionPrintingVisitor::printQueryExpression(ASProject& project) {
  const PrintingQuery printing(project.imp());
  writeText(out_, "SELECT ");
  if (project.isDistinct())
    out_ << "DISTINCT ";

  // The collector leaves the project's conditions as they are; what is printed
  // is its rewritten copy, without the outer-join conditions.
  // Read through a const project: the lists' non-const getters mark it changed.
  const ASProject& query = project;
  // Tables are keyed by alias, so the printing order below follows the aliases' sort order.
  std::map<std::string, JoinedTable> tables;
  ODBCFromTablesCollectorVisitor collector(tables);
  for (ASExpression item : query.getSelectList())
    item.visit(collector);
  ASExpression where = ASExpression(project.where()).visit(collector);
  ASExpression having = ASExpression(project.having()).visit(collector);

  // The select-list reordering applies only to the top-level statement, never to sub-selects.
  const std::list<unsigned int> reorder = depth_ == 0 ? reorder_ : std::list<unsigned int>();
  std::list<ASExpression> groupBy;
  // The nested printer collects GROUP BY columns only when the collector saw an aggregate.
  std::unique_ptr<ODBCExpressionPrintingVisitor> printer(
      nested(out_, params_, reorder, groupBy, collector.aggregateSeen()));
  printer->selectListToStream(project);
  printer->fromListToStream(query.getExplicitFromList(), tables, collector.orbJoins(), project.forUpdate());
  if (!where.isEmpty()) {
    writeText(out_, " WHERE ");
    where.visit(*printer);
  }
  // groupBy was filled while the select list printed; WHERE and HAVING columns are not added
  // because selectListToStream cleared collect_.
  if (!groupBy.empty()) {
    out_ << " GROUP BY ";
    bool first = true;
    for (ASExpression& column : groupBy) {
      if (!first)
        out_ << ", ";
      column.visit(*printer);
      first = false;
    }
  }
  if (!having.isEmpty()) {
    out_ << " HAVING ";
    having.visit(*printer);
  }
}

template <class Items> void ODBCExpressionPrintingVisitor::printSelectItems(const Items& items) {
  bool first = true;
  for (ASExpression item : items) {
    if (!first)
      writeText(out_, ", ", 2);
    item.visit(*this);
    if (!item.alias().empty()) {
      out_ << " as ";
      writeAlias(item.alias());
    }
    first = false;
  }
}

void ODBCExpressionPrintingVisitor::selectListToStream(ASProject& project) {
  const std::list<ASExpression>& items = static_cast<const ASProject&>(project).getSelectList();
  if (reorder_.empty()) {
    printSelectItems(items);
  } else {
    if (reorder_.size() != items.size())
      processError(RDBMS_GENERAL_ERROR, "[Internal Error]: SELECT list size differs with reodered SELECT list size");
    // Example: reorder {2, 0, 1} with items a, b, c prints c, a, b. A position outside the list
    // throws from at.
    const std::vector<ASExpression> byPosition(items.begin(), items.end());
    std::vector<ASExpression> ordered;
    ordered.reserve(byPosition.size());
    for (unsigned int position : reorder_)
      ordered.push_back(byPosition.at(position));
    const std::list<unsigned int> asBuilt;
    // The inner printer has an empty reorder, so items inside it print as built.
    std::unique_ptr<ODBCExpressionPrintingVisitor> printer(nested(out_, params_, asBuilt, collected_, collect_));
    printer->printSelectItems(ordered);
  }
  // Clearing collect_ here stops WHERE and HAVING columns from joining GROUP BY.
  collect_ = false;
}

void ODBCExpressionPrintingVisitor::printOrderByClause(ASProject& project) {
  const ASProject& view = project;
  printOrderByItems(view.getOrderByList(), std::list<OrderByExpression>(), view.getSelectList());
}

void ODBCExpressionPrintingVisitor::printOrderByItems(const std::list<OrderByExpression>& first,
                                                      const std::list<OrderByExpression>& second,
                                                      const std::list<ASExpression>& selectList) {
  if (first.empty() && second.empty())
    return;
  writeText(out_, " ORDER BY ");
  bool separate = false;
  // Both lists share one ORDER BY and one separator sequence.
  for (const auto* list : {&first, &second})
    for (OrderByExpression item : *list) {
      if (separate)
        writeText(out_, ", ", 2);
      separate = true;
      // A select item with an alias is ordered by its alias: the item itself
      // would be computed again, and a union has only its result's names.
      const ASExpression& ordered = item.expression();
      // Items are matched by node identity, not by their text.
      const bool selected = std::any_of(selectList.begin(), selectList.end(), [&](const ASExpression& selectItem) {
        return &selectItem.imp() == &ordered.imp();
      });
      if (selected && !ordered.alias().empty()) {
        writeAlias(ordered.alias());
        out_ << (item.direction() == OrderByExpression::ORDER_DESC ? " desc" : " asc");
        continue;
      }
      (*this)(item);
    }
}

void ODBCExpressionPrintingVisitor::printLimitClause(ASProject& project) {
  if (!project.limitCount())
    return;
  // The offset marker comes before the count marker, and the params are pushed in the same order.
  if (project.limitOffset()) {
    out_ << " OFFSET ?";
    params_.push_back(*project.limitOffset());
    out_ << " ROWS";
  }
  out_ << " FETCH FIRST ?";
  params_.push_back(*project.limitCount());
  out_ << " ROWS ONLY";
}

void ODBCExpressionPrintingVisitor::fromListToStream(const std::list<JoinedTable>& explicitFrom,
                                                     std::map<std::string, JoinedTable>& tables,
                                                     const std::map<std::string, OrbJoinExpression>& orbJoins,
                                                     bool forUpdate) {
  // Nothing to select from means no FROM clause at all.
  if (tables.empty() && orbJoins.empty() && explicitFrom.empty())
    return;
  writeText(out_, " from ");
  // Optional tables are written only as the targets of their LEFT JOINs.
  for (const auto& join : orbJoins)
    tables.erase(join.first);

  bool first = true;
  for (const JoinedTable& item : explicitFrom) {
    if (!first)
      out_ << " cross join ";
    item.visit(*this, forUpdate);
    // Tables already written by an explicit item are dropped, so none is written twice.
    if (!tables.empty())
      item.removeMyTableSources(tables);
    first = false;
  }
  for (const auto& table : tables) {
    if (!first)
      out_ << " cross join ";
    table.second.visit(*this, forUpdate);
    first = false;
  }
  writeText(out_, " ", 1);
  if (orbJoins.empty())
    return;
  // A LEFT JOIN needs at least one table before it.
  if (first)
    processError(RDBMS_GENERAL_ERROR, "[Error]: your Orb-specific LEFT JOIN expression has some error(s). The lest "
                                      "part of JOIN was cut off.");

  // Each LEFT JOIN is written once every table its condition refers to is
  // written; among those ready, the smallest alias first.
  std::map<std::string, OrbJoinExpression> pending(orbJoins);
  // Example: B needs A and C needs B. The first pass writes B and adds it to usedTables_; the
  // second then finds C ready.
  for (std::size_t n = orbJoins.size(); n > 0; --n) {
    auto ready = pending.begin();
    // The map order makes the first ready entry the one with the smallest alias.
    while (ready != pending.end() && !checkUsedTables(ready->second.imp()))
      ++ready;
    if (ready == pending.end())
      processError(RDBMS_GENERAL_ERROR, "[Error]: you have cyclical dependencies in Orb-specific LEFT JOINs.");
    OrbSpecificJoinExpressionImp& join = ready->second.imp();
    out_ << " left join ";
    JoinedTable(join.attribute().domain()).visit(*this, forUpdate);
    out_ << " on ";
    join.condition().visit(*this);
    updateUsedTables(join);
    pending.erase(ready);
  }
}

bool ODBCExpressionPrintingVisitor::checkUsedTables(const OrbSpecificJoinExpressionImp& join) const {
  // The optional table itself need not be written already; it is the target of this join.
  const std::string& optional = join.attribute().domain().Alias();
  for (const auto& table : join.condTables())
    if (table.first != optional && usedTables_.count(table.first) == 0)
      return false;
  return true;
}

void ODBCExpressionPrintingVisitor::updateUsedTables(const OrbSpecificJoinExpressionImp& join) {
  // After a join is written, its target and every table in its condition count as written for the
  // joins still pending.
  usedTables_.insert(join.attribute().domain().Alias());
  for (const auto& table : join.condTables())
    usedTables_.insert(table.first);
}

} // namespace rdbms
