#include "rdbms/odbc/backend/OneCallStatements.h"

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/core/ConcurrentUse.h"
#include "rdbms/core/Error.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/odbc/backend/ODBCPreparedStatement.h"
#include "rdbms/odbc/backend/ODBCSession.h"

#include <algorithm>

namespace rdbms {

namespace detail {

namespace {

// The least room a text parameter gets, in characters, so that short texts of
// different lengths share one buffer.
constexpr unsigned int leastTextRoom = 32;

// A new buffer carrying the parameter (a text of `room` characters at least).
base_buffer makeParameterBuffer(const Parameter& p, unsigned int room = 0) {
  switch (p.kind) {
  case Parameter::Integer:
    return DBInt();
  case Parameter::BigInteger:
    return DBBigInt();
  case Parameter::Real:
    return DBDouble();
  case Parameter::Instant:
    return DBTimestamp();
  case Parameter::Bytes:
    return DBBlob(0);
  case Parameter::Text:
    return DBVStr(std::max({room, leastTextRoom, static_cast<unsigned int>(p.textValue().size())}));
  case Parameter::Untyped:
    break;
  }
  return DBVStr(1);
}

// Stores the parameter's value in a buffer of its kind; false when a text is
// longer than the buffer's room.
bool store(base_buffer& buffer, const Parameter& p) {
  if (p.null) {
    buffer.SetNull();
    return true;
  }
  switch (p.kind) {
  case Parameter::Integer:
    DBInt{buffer} = static_cast<int>(p.integer);
    return true;
  case Parameter::BigInteger:
    DBBigInt{buffer} = p.integer;
    return true;
  case Parameter::Real:
    DBDouble{buffer} = p.real;
    return true;
  case Parameter::Instant:
    DBTimestamp{buffer}.setMicroseconds(p.integer);
    return true;
  case Parameter::Bytes: {
    const std::string_view bytes = p.textValue();
    DBBlob{buffer} = Platform::Types::Binary(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return true;
  }
  case Parameter::Text: {
    const std::string_view text = p.textValue();
    if (text.size() > static_cast<std::size_t>(buffer.columnSize()))
      return false;
    DBVStr{buffer} = text;
    return true;
  }
  case Parameter::Untyped:
    break;
  }
  return true;
}

} // namespace

StatementCache::Entry StatementCache::make(std::string_view sql, const Parameter* params, std::size_t count,
                                           std::optional<ASCursor>& made) {
  std::list<base_buffer> buffers;
  std::vector<Parameter::Kind> kinds;
  for (std::size_t i = 0; i < count; ++i) {
    base_buffer buffer = makeParameterBuffer(params[i]);
    store(buffer, params[i]);
    buffers.push_back(buffer);
    kinds.push_back(params[i].kind);
  }
  // The backend's own text cursor prepares the text, binds the parameters
  // and describes and binds the result.
  made.emplace(static_cast<ASSessionImp&>(session_).cursor(std::string(sql), buffers));
  const auto* cursor = dynamic_cast<const ODBCCursorImp*>(&made->imp());
  if (!cursor)
    processError(RDBMS_GENERAL_ERROR, "[ASSession]: one-call statements need the cursors of an ODBC backend.");
  return Entry{std::string(sql),
               cursor->statement(),
               buffers,
               kinds,
               cursor->getBuffers(),
               cursor->getColumnDescriptions(),
               cursor->printerFactory(),
               false};
}

void StatementCache::assign(Entry& entry, const Parameter* params) {
  if (entry.resultHandedOut) {
    // A cursor that was given the statement may have left its result open.
    entry.statement.discardResults();
    entry.resultHandedOut = false;
  }
  bool rebind = false;
  std::size_t i = 0;
  for (base_buffer& buffer : entry.params) {
    const Parameter& p = params[i];
    // A NULL without a type keeps the buffer the marker has.
    const bool sameKind = p.kind == entry.kinds[i] || (p.kind == Parameter::Untyped && p.null);
    if (!sameKind || !store(buffer, p)) {
      base_buffer replacement =
          makeParameterBuffer(p, sameKind ? 2 * static_cast<unsigned int>(buffer.columnSize()) : 0);
      store(replacement, p);
      buffer = replacement;
      entry.kinds[i] = p.kind;
      rebind = true;
    }
    ++i;
  }
  if (entry.statement.needPrepare()) {
    // Preparing again (ForcePrepareOnExec) gives a new statement: bind everything again.
    entry.statement.prepare();
    rebind = true;
    if (!entry.outputs.empty())
      entry.statement.bindOutputBuffers(entry.outputs);
  }
  if (rebind)
    entry.statement.setInputParameters(entry.params);
}

StatementCache::Entry& StatementCache::acquire(std::string_view sql, const Parameter* params, std::size_t count,
                                               std::optional<ASCursor>& made) {
  // A loop runs one text again and again: the one used last is looked at first.
  auto kept = entries_.end();
  if (!entries_.empty() && entries_.front().sql == sql) {
    kept = entries_.begin();
  } else {
    const auto found = index_.find(sql);
    if (found != index_.end())
      kept = found->second;
  }
  if (kept != entries_.end()) {
    Entry& entry = *kept;
    if (!ODBCPreparedStatement::madeOn(entry.statement, session_.connection()) ||
        entry.statement.imp().referenceCount() > 1) {
      // Kept from an earlier connection, or still read by a cursor, which
      // keeps its statement: the text gets a new one, kept from now on.
      index_.erase(entry.sql);
      entries_.erase(kept);
    } else {
      if (entry.params.size() != count)
        processError(RDBMS_GENERAL_ERROR, "[ASSession]: " + std::to_string(count) + " parameters given for \"" + std::string(sql) +
                                              "\", which was first run with " + std::to_string(entry.params.size()) +
                                              ".");
      if (kept != entries_.begin())
        entries_.splice(entries_.begin(), entries_, kept);
      try {
        assign(entry, params);
      } catch (...) {
        // Its buffers may no longer be the ones bound: the next call prepares the text anew.
        index_.erase(entry.sql);
        entries_.erase(entries_.begin());
        throw;
      }
      return entry;
    }
  }
  entries_.push_front(make(sql, params, count, made));
  index_.emplace(entries_.front().sql, entries_.begin());
  if (entries_.size() > capacity) {
    index_.erase(entries_.back().sql);
    entries_.pop_back();
  }
  return entries_.front();
}

long long StatementCache::execute(std::string_view sql, const Parameter* params, std::size_t count) {
  // The whole call, the kept statements' bookkeeping and values included, is
  // one use of the connection: another thread's call is refused before it
  // touches a statement this thread is executing.
  const ConcurrentUseCheck::Scope scope(session_.connection().concurrentUse());
  std::optional<ASCursor> made;
  Entry& entry = acquire(sql, params, count, made);
  made.reset();
  entry.statement.execute();
  const long long rows = entry.statement.affectedRows();
  if (!entry.outputs.empty())
    entry.statement.discardResults();
  return rows;
}

ASCursor StatementCache::query(std::string_view sql, const Parameter* params, std::size_t count) {
  const ConcurrentUseCheck::Scope scope(session_.connection().concurrentUse());
  std::optional<ASCursor> made;
  Entry& entry = acquire(sql, params, count, made);
  entry.resultHandedOut = true;
  if (made)
    return *made;
  return ASCursor(
      *new ODBCCursorImp(session_, entry.sql, entry.statement, entry.params, entry.outputs, entry.columns, entry.factory));
}

FieldView StatementCache::value(std::string_view sql, const Parameter* params, std::size_t count) {
  const ConcurrentUseCheck::Scope scope(session_.connection().concurrentUse());
  std::optional<ASCursor> made;
  Entry& entry = acquire(sql, params, count, made);
  made.reset();
  if (entry.outputs.size() != 1) {
    ASError failure(RDBMS_GENERAL_ERROR, "[ASSession]: queryValue needs a result of one column; this one has " +
                                             std::to_string(entry.outputs.size()) + ".");
    failure.setStatement(entry.sql, std::string());
    detail::reportError(failure.code(), failure.what());
    throw failure;
  }
  entry.statement.execute();
  bool row = false;
  try {
    row = entry.statement.fetch();
    if (row)
      entry.outputs[0].syncValues(true);
  } catch (...) {
    entry.statement.discardResults();
    throw;
  }
  entry.statement.discardResults();
  if (!row)
    return FieldView();
  return FieldView{&entry.outputs[0], ValueSource{&entry.columns[0].name, entry.columns[0].type.sqlType}};
}

void StatementCache::clear() {
  index_.clear();
  entries_.clear();
}

namespace {

StatementCache& statementsOf(ASSessionImp& session) {
  if (StatementCache* made = session.statementCache())
    return *made;
  auto* odbc = dynamic_cast<ODBCSessionImp*>(&session);
  if (!odbc)
    processError(RDBMS_GENERAL_ERROR, "[ASSession]: one-call statements need a session of an ODBC backend.");
  return odbc->statements();
}

} // namespace

} // namespace detail

// The one-call statements of ASSession live here, beside the session they
// need: the ODBC session keeps their prepared statements.

long long ASSession::executeStatement(std::string_view sql, const detail::Parameter* params, std::size_t count) {
  return detail::statementsOf(*imp_).execute(sql, params, count);
}

ASCursor ASSession::queryStatement(std::string_view sql, const detail::Parameter* params, std::size_t count) {
  return detail::statementsOf(*imp_).query(sql, params, count);
}

detail::FieldView ASSession::queryField(std::string_view sql, const detail::Parameter* params,
                                             std::size_t count) {
  return detail::statementsOf(*imp_).value(sql, params, count);
}

void ASSession::refuseNoRow(std::string_view sql) {
  ASError failure(RDBMS_GENERAL_ERROR, "[ASSession]: queryValue: the query gave no row.");
  failure.setStatement(std::string(sql), std::string());
  detail::reportError(failure.code(), failure.what());
  throw failure;
}

} // namespace rdbms
