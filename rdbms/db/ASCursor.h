#pragma once
// Cursors run one query on a session and deliver its rows into output buffers.
// A cursor either carries a query object (ASProject, with the projects joined
// to it by UNION), which it prints as SQL when executed, or fixed SQL text with
// parameter buffers (made through PlainSQLSession). ASCursorImp is what a
// backend completes.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Export.h"
#include "rdbms/core/Reference.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/query/ASProject.h"

#include <cstddef>
#include <iosfwd>
#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace rdbms {

class DORVAN_API ASCursor {
public:
  // How a cursor is executed; the ODBC cursor does not consult it.
  enum FetchType {
    FETCH_DEFAULT = 0,
    // Executed by Fetch() because no result was open.
    FETCH_IMPLICIT = 1
  };

  // Adopts a new implementation (backends' session cursor operations).
  explicit ASCursor(ASCursorImp& imp);
  // A new query cursor of the session (ASSession::cursor()).
  explicit ASCursor(ASSession session);
  explicit ASCursor(ASSession* session);

  // Query building; each returns the cursor. Building after an execution
  // makes the next execution print and prepare the statement again.
  ASCursor& Set(const ASExpression& condition);
  ASCursor& Having(const ASExpression& condition);
  ASCursor& Order(const ASOrder& order);
  ASCursor& Union(const ASProject& project);
  ASCursor& UnionAll(const ASProject& project);
  void DistinctProject();
  // The query, for adding select items, FROM items and joins.
  ASProject& Project();
  const ASProject& Project() const;

  // Runs the query, closing a result that is still open first.
  void execute(FetchType type = FETCH_DEFAULT);
  // The next row into the output buffers; false when there are no more. On a
  // cursor without an open result it executes the query first.
  bool Fetch();
  // Releases the open result early.
  void close();
  // The ODBC catalogue results; rows are then read with Fetch() into the
  // cursor's own buffers, one per catalogue column. An empty argument means
  // no restriction.
  void sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                  const std::string& column);
  void sqlPrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table);

  // The number of output buffers: 0 for a query cursor never executed.
  unsigned int columns() const;
  // The i-th output buffer, shared: it shows every fetched row.
  base_buffer operator[](unsigned int i) const;
  // The i-th output buffer with its column's name and type as the result
  // describes them, for typed reads (get<T>(), as<T>()) whose failures name
  // the column.
  ASField field(unsigned int i) const;
  // The output buffer of the column named `name` in the result (the name as
  // written, else ignoring ASCII case when only one column matches); fails
  // naming the columns the result has.
  ASField operator[](const std::string& name) const;
  // The columns of the result as described when it was last prepared; empty
  // before a query cursor's first execution.
  const std::vector<ColumnDescription>& describedColumns() const;
  // The rows the last execution changed (INSERT, UPDATE, DELETE) as the
  // driver counts them; -1 when no count is known.
  long long affectedRows() const;

  ASCursorImp& imp() const { return *imp_; }

private:
  CountedRef<ASCursorImp> imp_;
};

// The implementation every backend's cursor completes.
class DORVAN_API ASCursorImp : public Reference {
public:
  // A cursor on `session` with an empty query and no output buffers.
  explicit ASCursorImp(const ASSession& session);
  ~ASCursorImp() override;

  // Slot 1: runs the query (printing it first, or re-using the prepared
  // statement when neither the query nor the connection changed) and binds
  // the output buffers to the result columns.
  virtual void execute(ASCursor::FetchType type) = 0;
  // Slot 2: the next row into the output buffers; false when there are no more.
  virtual bool Fetch() = 0;
  // Slot 3: discards the open result.
  virtual void close() = 0;
  // Slots 4 and 5: the ODBC catalogue queries, ready for Fetch().
  virtual void sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                          const std::string& column) = 0;
  virtual void sqlPrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table) = 0;
  // Slot 6: the SQL text of the query, with the buffers of its "?" markers
  // appended to `params` in marker order.
  virtual void toStream(std::ostream& out, std::list<base_buffer>& params) const = 0;

  const ASSession& getSession() const { return session; }
  ASProject& getProject() { return project; }
  const ASProject& getProject() const { return project; }
  ASUnionProject& getUnionProject() { return unionProject; }
  const ASUnionProject& getUnionProject() const { return unionProject; }
  const std::vector<base_buffer>& getBuffers() const { return buffers; }
  const std::vector<ColumnDescription>& getColumnDescriptions() const { return columnDescriptions; }
  long long getAffectedRows() const { return affectedRows; }

protected:
  ASSession session;
  ASProject project;
  // Built on `project`: it is the first of its selectors.
  ASUnionProject unionProject;
  // One per result column, in column order.
  std::vector<base_buffer> buffers;
  // The result's columns, when the backend describes them; set with `buffers`.
  std::vector<ColumnDescription> columnDescriptions;
  // Rows changed by the last execution, when the backend counts them; -1 otherwise.
  long long affectedRows = -1;
};

// The current row of a cursor, as range-for gives it: a view whose columns
// show the values of the row just fetched.
class DORVAN_API ASRow {
public:
  explicit ASRow(const ASCursor* cursor = nullptr) : cursor_(cursor) {}

  unsigned int size() const { return cursor_->columns(); }
  ASField operator[](unsigned int i) const { return cursor_->field(i); }
  ASField operator[](const std::string& name) const { return (*cursor_)[name]; }
  const ASCursor& cursor() const { return *cursor_; }

private:
  const ASCursor* cursor_;
};

// Walks a cursor's rows with Fetch(): the first step runs the query when no
// result is open, as Fetch() does. A failure of a step is thrown out of the loop.
class DORVAN_API ASCursorIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = ASRow;
  using difference_type = std::ptrdiff_t;
  using pointer = ASRow*;
  using reference = ASRow&;

  // The end of every cursor.
  ASCursorIterator() : cursor_(nullptr) {}
  // The first row of the cursor, fetched.
  explicit ASCursorIterator(ASCursor& cursor) : cursor_(&cursor), row_(&cursor) { next(); }

  ASRow& operator*() { return row_; }
  ASRow* operator->() { return &row_; }
  ASCursorIterator& operator++() {
    next();
    return *this;
  }
  bool operator==(const ASCursorIterator& other) const { return cursor_ == other.cursor_; }
  bool operator!=(const ASCursorIterator& other) const { return cursor_ != other.cursor_; }

private:
  void next() {
    if (!cursor_->Fetch())
      cursor_ = nullptr;
  }

  ASCursor* cursor_;
  ASRow row_;
};

template <class... A> ASCursor ASSession::query(std::string_view sql, const A&... args) {
  const detail::Parameter params[] = {detail::parameter(args)..., detail::Parameter()};
  return queryStatement(sql, params, sizeof...(A));
}

// for (ASRow& row : cursor): a cursor's rows by range-for.
inline ASCursorIterator begin(ASCursor& cursor) { return ASCursorIterator(cursor); }
inline ASCursorIterator end(ASCursor&) { return ASCursorIterator(); }

// A session seen as a plain-SQL session: cursors over SQL text and
// transactions, nothing else. Shares the session's implementation, so every
// plain view of one session works in the same transaction.
class DORVAN_API PlainSQLSession {
public:
  explicit PlainSQLSession(ASSessionImp& imp) : imp_(imp) {}
  explicit PlainSQLSession(const CountedRef<ASSessionImp>& imp) : imp_(imp) {}

  // A cursor over `sql`, prepared at once; its "?" markers take `params` in
  // order, read at each execution.
  ASCursor cursor(const std::string& sql, const std::list<base_buffer>& params);

  void Commit() { imp_->commit(); }
  void Rollback() { imp_->rollback(); }
  void setAutoCommit(bool on) { imp_->setAutoCommit(on); }
  void ReadOnly() { imp_->ReadOnly(); }
  void ClearReadOnly() { imp_->ClearReadOnly(); }
  void PushReadOnly() { imp_->PushReadOnly(); }
  void PushForUpdate() { imp_->PushForUpdate(); }
  void PopReadOnly() { imp_->PopReadOnly(); }
  void PopForUpdate() { imp_->PopForUpdate(); }
  bool IsReadOnly() const { return imp_->IsReadOnly(); }

  ASDatabase database() const { return imp_->getDatabase(); }

  ASSessionImp& implementation() const { return *imp_; }

private:
  CountedRef<ASSessionImp> imp_;
};

} // namespace rdbms
