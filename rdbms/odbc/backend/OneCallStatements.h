#pragma once
// The statements an ODBC session runs in one call (ASSession::execute, query
// and queryValue). Each SQL text is prepared once per session, the first time
// it is run, with buffers of its own for its parameters and result columns,
// and kept for the next call of the same text, which only assigns the new
// values and executes: a loop over a one-call statement does the work of a
// statement prepared by hand.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Export.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/odbc/backend/ODBCCursor.h"
#include "rdbms/odbc/STMTHandle.h"

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rdbms {

class ODBCSessionImp;

namespace detail {

class DORVAN_API StatementCache {
public:
  // The texts kept at most; the one used least recently goes first.
  static constexpr std::size_t capacity = 100;

  explicit StatementCache(ODBCSessionImp& session) : session_(session) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // Executes `sql` with the parameters; the rows it changed (-1 when the
  // driver gives no count). A result it has is discarded.
  long long execute(std::string_view sql, const Parameter* params, std::size_t count);
  // A cursor over `sql` with the parameters, not yet executed: its first
  // Fetch() (or range-for step) runs it.
  ASCursor query(std::string_view sql, const Parameter* params, std::size_t count);
  // The only column of the first row of `sql`, or nothing when it has no row;
  // fails when the result has more than one column.
  // The value stays the statement's, valid until the same text runs again.
  FieldView value(std::string_view sql, const Parameter* params, std::size_t count);

  // Forgets every statement (their connection is being replaced).
  void clear();
  std::size_t size() const { return entries_.size(); }

private:
  // One prepared text with its buffers.
  struct Entry {
    std::string sql;
    STMTHandle statement;
    // In marker order, with the kind of value each buffer carries.
    std::list<base_buffer> params;
    std::vector<Parameter::Kind> kinds;
    std::vector<base_buffer> outputs;
    std::vector<ColumnDescription> columns;
    ODBCCursorImp::FactoryPtr factory;
    // A cursor was given the statement; its result may still be open.
    bool resultHandedOut = false;
  };

  // The entry for `sql`, ready to execute with the parameters' values: the
  // kept one, or a new one, prepared through the backend's text cursor
  // (returned in `made`). When the kept one is in use by a cursor that is
  // still alive, the cursor keeps it and the new one is kept in its place.
  Entry& acquire(std::string_view sql, const Parameter* params, std::size_t count, std::optional<ASCursor>& made);
  Entry make(std::string_view sql, const Parameter* params, std::size_t count, std::optional<ASCursor>& made);
  void assign(Entry& entry, const Parameter* params);

  ODBCSessionImp& session_;
  // The most recently used first.
  std::list<Entry> entries_;
  // Keyed by views of the entries' own texts, so that a call finds its
  // statement without copying its text.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

} // namespace detail

} // namespace rdbms
