#pragma once
// Turns a query (ASProject, ASUnionProject) or any expression into SQL text
// for an ODBC statement. Values never appear in the text: each parameter is a
// "?" marker whose buffer is appended to the parameter list in marker order.
// Identifiers are quoted, with the quote doubled inside them.
//
// Abstract: each backend derives its printer, overrides what its dialect
// writes differently and implements createNewVisitor. A printer prints one
// statement; the query objects it reads are left unchanged.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/query/ExpressionNodes.h"
#include "rdbms/query/Join.h"
#include "rdbms/sql/ExpressionVisitor.h"
#include "rdbms/sql/IdentifierQouter.h"

#include <iosfwd>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rdbms {

// The values printed into a statement's text itself (inline IN lists) while
// it was prepared. Executing the statement again reads no buffer for them, so a
// statement whose inline values changed since must be printed and prepared
// again; for a statement without any, checking costs one test of emptiness.
class DORVAN_API InlineValues {
public:
  // While it lives, every parameter marked "do not quote" that a printer of
  // this thread writes (nested printers included) is recorded in `values`,
  // which is emptied first.
  class DORVAN_API Recording {
  public:
    explicit Recording(InlineValues& values);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

  private:
    InlineValues* outer_;
  };

  // Whether one of the recorded values would now be printed differently.
  bool changed() const { return !values_.empty() && differ(); }

  // Called by the printer for a parameter marked "do not quote": `text` is
  // what it wrote into the statement, `inlined` false when it wrote a marker.
  static void record(ExpressionImp& node, const std::string& text, bool inlined);

private:
  struct Value {
    ASExpression node;
    std::string text;
    bool inlined;
  };
  bool differ() const;

  std::vector<Value> values_;
};

class DORVAN_API ODBCExpressionPrintingVisitor : public ExpressionVisitor {
public:
  // Every expression overload returns the visited node itself.
  ASExpression operator()(BetweenExpressionImp& node) override;
  ASExpression operator()(BinaryExpressionImp& node) override;
  ASExpression operator()(UnaryExpressionImp& node) override;
  ASExpression operator()(IsNullExpressionImp& node) override;
  ASExpression operator()(TableExpressionImp& node) override;
  ASExpression operator()(ColumnExpressionImp& node) override;
  ASExpression operator()(ColumnNameExpressionImp& node) override;
  ASExpression operator()(BufferExpressionImp& node) override;
  ASExpression operator()(EmptyExpressionImp& node) override;
  ASExpression operator()(SelectorExpressionImp& node) override;
  ASExpression operator()(UnionSelectorExpressionImp& node) override;
  ASExpression operator()(FunctionExpression1Imp& node) override;
  ASExpression operator()(AggregateFunctionExpression1Imp& node) override;
  // Always fails: outer-join conditions are taken out before printing.
  ASExpression operator()(OrbSpecificJoinExpressionImp& node) override;
  void operator()(OrderByExpression& item) override;
  void operator()(TableJoinedTableImp& item, bool forUpdate) override;
  void operator()(SelectorJoinedTableImp& item, bool forUpdate) override;
  void operator()(JoinJoinedTableImp& item, bool forUpdate) override;
  void operator()(JoinImp& join, bool forUpdate) override;

  // A new printer of the backend's own class, one level deeper than this one,
  // writing to `out` and `params`; the caller deletes it.
  virtual ODBCExpressionPrintingVisitor* createNewVisitor(std::ostream& out, std::list<base_buffer>& params,
                                                          const std::list<unsigned int>& reorder,
                                                          std::list<ASExpression>& collected, bool collect) const = 0;
  virtual ~ODBCExpressionPrintingVisitor();
  // The project's LIMIT clause, when it has one, with the count and the offset
  // as parameters; here in standard SQL: " OFFSET ? ROWS FETCH FIRST ? ROWS ONLY".
  virtual void printLimitClause(ASProject& project);

  // SELECT ... HAVING of one project, without its ORDER BY.
  void printQueryExpression(ASProject& project);
  void selectListToStream(ASProject& project);
  void printOrderByClause(ASProject& project);
  // The FROM clause: the explicit items, the collected tables (consumed) and
  // one LEFT JOIN per optional table, each written once the tables its
  // condition refers to are written.
  void fromListToStream(const std::list<JoinedTable>& explicitFrom, std::map<std::string, JoinedTable>& tables,
                        const std::map<std::string, OrbJoinExpression>& orbJoins, bool forUpdate);
  // The join keyword ("LEFT JOIN", ...).
  void toStream(JoinHelper::JOIN_TYPE type) const;
  // Whether every table the outer-join condition refers to, other than its
  // optional table, is already written.
  bool checkUsedTables(const OrbSpecificJoinExpressionImp& join) const;
  void updateUsedTables(const OrbSpecificJoinExpressionImp& join);

  // The columns of `table` (and the table itself as a FROM item) are written
  // under `alias` instead of the table value's own alias, also by the nested
  // printers of sub-selects. A statement that names its target by the table's
  // name prints it so without changing the application's table value.
  void qualifyTableAs(const ASDomainImp& table, const std::string& alias);

protected:
  // The caller keeps out, params, reorder and collected alive while the
  // printer lives. depth is 0 for the printer of a whole statement. `quote`
  // is the dialect's identifier quote as a one-character string.
  ODBCExpressionPrintingVisitor(std::ostream& out, std::list<base_buffer>& params,
                                const std::list<unsigned int>& reorder, std::list<ASExpression>& collected,
                                bool collect, int depth, const char* quote = IdentifierQouter<'"'>::q_);

  std::ostream& out() const { return out_; }
  std::list<base_buffer>& params() const { return params_; }
  std::list<ASExpression>& collected() const { return collected_; }
  bool collecting() const { return collect_; }
  bool noQualify() const { return noQualify_; }
  std::set<std::string>& usedTables() { return usedTables_; }
  int depth() const { return depth_; }

  // quote + name + quote, with quotes inside doubled.
  void writeIdentifier(const std::string& name) const;
  // A column, qualified by its table's alias unless noQualify is set.
  void writeColumn(const std::string& tableAlias, const std::string& name) const;
  // A select-list alias: as it is when it is a plain identifier, else quoted
  // (also a reserved word, such as "lines" or "order").
  void writeAlias(const std::string& alias) const;

private:
  template <class Items> void printSelectItems(const Items& items);
  // The alias `table` is written under.
  const std::string& aliasOf(const ASDomain& table) const;
  // A nested printer made by createNewVisitor, carrying this printer's settings.
  ODBCExpressionPrintingVisitor* nested(std::ostream& out, std::list<base_buffer>& params,
                                        const std::list<unsigned int>& reorder, std::list<ASExpression>& collected,
                                        bool collect) const;
  void printOrderByItems(const std::list<OrderByExpression>& first, const std::list<OrderByExpression>& second,
                         const std::list<ASExpression>& selectList);

  std::ostream& out_;
  std::list<base_buffer>& params_;
  const std::list<unsigned int>& reorder_;
  std::list<ASExpression>& collected_;
  bool collect_;
  bool noQualify_;
  std::set<std::string> usedTables_;
  int depth_;
  const char* quote_;
  // See qualifyTableAs; null when no table is written under another alias.
  const ASDomainImp* renamedTable_;
  std::string renamedAlias_;
};

} // namespace rdbms
