#include "rdbms/odbc/backend/ODBCCursor.h"

#include "rdbms/core/Log.h"
#include "rdbms/odbc/backend/ODBCPreparedStatement.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"

#include <memory>
#include <ostream>
#include <sstream>

namespace rdbms {

namespace {

// Fetch's log lines, out of its way: a log line takes a large stack frame,
// which every row would set up.
[[gnu::noinline]] void logEndOfFetch(SQLHSTMT hstmt) { RDBMS_LOG(50) << "Fetch [" << hstmt << "]: End of fetch."; }

[[gnu::noinline]] void logFetchedRow(SQLHSTMT hstmt, const std::vector<base_buffer>& row) {
  RDBMS_LOG(50) << "Fetch [" << hstmt << "]: " << BufferVectorPrinter{row};
}

} // namespace

ODBCExpressionPrintingVisitorFactoryBase::~ODBCExpressionPrintingVisitorFactoryBase() = default;

ODBCCursorImp::ODBCCursorImp(ODBCSessionImp& session, ODBCExpressionPrintingVisitorFactoryBase* factory)
    : ODBCCursorImp(session, FactoryPtr(factory)) {}

ODBCCursorImp::ODBCCursorImp(ODBCSessionImp& session, const FactoryPtr& factory)
    : ASCursorImp(ASSession(session)), stmt(session.connection()), open(false), customBuffers(true), factory(factory),
      odbcSession(session), textCursor(false), statementReplaced(false), exhausted(false) {}

ODBCCursorImp::ODBCCursorImp(ODBCSessionImp& session, const std::string& sql, const std::list<base_buffer>& params,
                             ODBCExpressionPrintingVisitorFactoryBase* factory)
    : ODBCCursorImp(session, sql, params, FactoryPtr(factory)) {}

ODBCCursorImp::ODBCCursorImp(ODBCSessionImp& session, const std::string& sql, const std::list<base_buffer>& params,
                             const FactoryPtr& factory)
    : ASCursorImp(ASSession(session)), stmt(session.connection(), sql), open(false), customBuffers(true),
      factory(factory), odbcSession(session), textCursor(true), text(sql), textParams(params), statementReplaced(false),
      exhausted(false) {
  stmt.prepare();
  stmt.setInputParameters(params);
  // The empty query is never printed, so it must not count as changed.
  project.onExecute();
  stmt.checkOrUpdateOutputBuffers(buffers);
  columnDescriptions = stmt.imp().resultColumns();
  stmt.bindOutputBuffers(buffers);
  textBuffers = buffers;
}

ODBCCursorImp::ODBCCursorImp(ODBCSessionImp& session, const std::string& sql, const STMTHandle& prepared,
                             const std::list<base_buffer>& params, const std::vector<base_buffer>& outputs,
                             const std::vector<ColumnDescription>& columns, const FactoryPtr& factory)
    : ASCursorImp(ASSession(session)), stmt(prepared), open(false), customBuffers(true), factory(factory),
      odbcSession(session), textCursor(true), text(sql), textParams(params), textBuffers(outputs),
      statementReplaced(false), exhausted(false) {
  project.onExecute();
  buffers = outputs;
  columnDescriptions = columns;
}

ODBCCursorImp::~ODBCCursorImp() = default;

void ODBCCursorImp::customPrepare() {}

std::vector<base_buffer>& ODBCCursorImp::getCustomBuffers() { return buffers; }

std::vector<base_buffer>& ODBCCursorImp::getActualBuffers() { return customBuffers ? getCustomBuffers() : buffers; }

void ODBCCursorImp::checkOrUpdateOutputBuffers(std::vector<base_buffer>& buffers) {
  stmt.checkOrUpdateOutputBuffers(buffers);
  columnDescriptions = stmt.imp().resultColumns();
}

void ODBCCursorImp::prepare() {
  buffers.clear();
  // Rows land in the buffers the application bound to its select items.
  for (const ASExpression& item : static_cast<const ASProject&>(project).getSelectList())
    buffers.push_back(item.getBinding());
  customPrepare();
  // The stream of the last text is reused: making one costs more than a short statement's text.
  sqlText.str(std::string());
  sqlText.clear();
  std::list<base_buffer> params;
  {
    const InlineValues::Recording recording(inlineValues);
    toStream(sqlText, params);
  }
  stmt.prepare(sqlText.str());
  stmt.setInputParameters(params);
}

void ODBCCursorImp::prepareStatement() {
  if (!textCursor) {
    prepare();
    return;
  }
  // A catalogue call may have used the vector; the rows of the text go to
  // the buffers made for it.
  buffers = textBuffers;
  stmt.prepare(text);
  stmt.setInputParameters(textParams);
}

void ODBCCursorImp::executeStatement() {
  affectedRows = -1;
  stmt.execute();
  affectedRows = stmt.affectedRows();
  open = true;
  exhausted = false;
  project.onExecute();
}

void ODBCCursorImp::execute(ASCursor::FetchType) {
  if (open)
    close();
  if (!ODBCPreparedStatement::madeOn(stmt, odbcSession.connection())) {
    // The session was re-initialised: run on its new connection, not on the
    // old one that this statement still holds.
    stmt = STMTHandle(odbcSession.connection(), text);
    statementReplaced = true;
  }
  if (!statementReplaced && !project.isChanged() && !stmt.needPrepare() && !inlineValues.changed()) {
    executeStatement();
    return;
  }
  prepareStatement();
  statementReplaced = false;
  executeStatement();
  std::vector<base_buffer>& actual = getActualBuffers();
  checkOrUpdateOutputBuffers(actual);
  stmt.bindOutputBuffers(actual);
}

bool ODBCCursorImp::Fetch() {
  if (!open)
    execute(ASCursor::FETCH_IMPLICIT);
  // The result was discarded when its end was reached; the driver would
  // refuse a fetch on it.
  if (exhausted)
    return false;
  std::vector<base_buffer>& row = getActualBuffers();
  if (!stmt.fetch()) {
    if (logger.enabled(50))
      logEndOfFetch(stmt.hstmt());
    stmt.discardResults();
    exhausted = true;
    return false;
  }
  // By pointer: a buffer's sync cannot change the row, and its size need not be read again.
  for (base_buffer *buffer = row.data(), *end = buffer + row.size(); buffer != end; ++buffer) {
    try {
      buffer->syncValues(true);
    } catch (ASError& e) {
      // A value its buffer cannot hold, say: the column tells which.
      stmt.nameColumn(e, static_cast<SQLUSMALLINT>(buffer - row.data() + 1), buffer->getRDBMSType());
      throw;
    }
  }
  if (logger.enabled(50))
    logFetchedRow(stmt.hstmt(), row);
  return true;
}

void ODBCCursorImp::close() {
  // At the end of the rows the result was discarded already.
  if (!exhausted)
    stmt.discardResults();
  open = false;
  exhausted = false;
  customBuffers = true;
}

template <class Call> void ODBCCursorImp::openCatalogue(Call call) {
  buffers.clear();
  // The catalogue result takes the place of the prepared statement.
  statementReplaced = true;
  call();
  affectedRows = -1;
  checkOrUpdateOutputBuffers(buffers);
  stmt.bindOutputBuffers(buffers);
  open = true;
  exhausted = false;
  customBuffers = false;
}

void ODBCCursorImp::sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                               const std::string& column) {
  openCatalogue([&] { stmt.sqlColumns(catalog, schema, table, column); });
}

void ODBCCursorImp::sqlPrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table) {
  openCatalogue([&] { stmt.sqlPrimaryKeys(catalog, schema, table); });
}

void ODBCCursorImp::toStream(std::ostream& out, std::list<base_buffer>& params) const {
  std::list<ASExpression> collected;
  std::unique_ptr<ODBCExpressionPrintingVisitor> printer(factory->create(out, params, collected));
  if (unionProject.getSelectors().size() >= 2)
    ASExpression(unionProject).visit(*printer);
  else
    ASExpression(project).visit(*printer);
}

} // namespace rdbms
