/*
 * Implements the ASCursor handle by forwarding building calls to the query held in its ASCursorImp
 * and execution calls to the backend's virtual methods. It adds column access by index or by name
 * over the buffers and descriptions the backend fills. Name lookup tries an exact match first,
 * then a case-insensitive one that must be unique.
 */
#include "rdbms/db/ASCursor.h"

#include "rdbms/core/Error.h"

#include <algorithm>
#include <cctype>

namespace rdbms {

// project is declared before unionProject, so it is constructed first and the union can take it as
// its first selector.
ASCursorImp::ASCursorImp(const ASSession& session) : session(session), project(), unionProject(project) {}

ASCursorImp::~ASCursorImp() = default;

ASCursor::ASCursor(ASCursorImp& imp) : imp_(imp) {}

// Delegates to the cursor the session makes, sharing its implementation.
ASCursor::ASCursor(ASSession session) : ASCursor(session.cursor()) {}

ASCursor::ASCursor(ASSession* session) : ASCursor(session->cursor()) {}

ASCursor& ASCursor::Set(const ASExpression& condition) {
  imp_->getProject().where(condition);
  return *this;
}

ASCursor& ASCursor::Having(const ASExpression& condition) {
  imp_->getProject().having(condition);
  return *this;
}

ASCursor& ASCursor::Order(const ASOrder& order) {
  imp_->getProject().orderBy(order);
  return *this;
}

// A query joined by UNION changes the statement as much as any other building
// operation: without the mark an executed cursor would go on running the
// statement without it.
ASCursor& ASCursor::Union(const ASProject& project) {
  imp_->getUnionProject().Union(project);
  imp_->getProject().imp().changed = true;
  return *this;
}

ASCursor& ASCursor::UnionAll(const ASProject& project) {
  imp_->getUnionProject().UnionAll(project);
  // Marked changed for the same reason as Union.
  imp_->getProject().imp().changed = true;
  return *this;
}

void ASCursor::DistinctProject() { imp_->getProject().distinct(); }

ASProject& ASCursor::Project() { return imp_->getProject(); }

const ASProject& ASCursor::Project() const { return imp_->getProject(); }

void ASCursor::execute(FetchType type) { imp_->execute(type); }

bool ASCursor::Fetch() { return imp_->Fetch(); }

void ASCursor::close() { imp_->close(); }

void ASCursor::sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                          const std::string& column) {
  imp_->sqlColumns(catalog, schema, table, column);
}

void ASCursor::sqlPrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table) {
  imp_->sqlPrimaryKeys(catalog, schema, table);
}

unsigned int ASCursor::columns() const { return static_cast<unsigned int>(imp_->getBuffers().size()); }

base_buffer ASCursor::operator[](unsigned int i) const {
  const std::vector<base_buffer>& buffers = imp_->getBuffers();
  // The buffers are empty until a query cursor has executed, so any index fails here before then.
  if (i >= buffers.size())
    processError(RDBMS_GENERAL_ERROR, "Cursor output buffer index is out of range.");
  return buffers[i];
}

ASField ASCursor::field(unsigned int i) const {
  const std::vector<ColumnDescription>& columns = imp_->getColumnDescriptions();
  // Built once; a column beyond the described ones, as when the backend describes none, reads as
  // an unnamed VARCHAR.
  static const ColumnDescription unknown{std::string(), DBTypePair{DB_VARCHAR, 0}};
  return ASField((*this)[i], i < columns.size() ? columns[i] : unknown);
}

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace

ASField ASCursor::operator[](const std::string& name) const {
  const std::vector<ColumnDescription>& columns = imp_->getColumnDescriptions();
  const std::vector<base_buffer>& buffers = imp_->getBuffers();
  // Only indexes present in both vectors are searched, so a column lacking a buffer or a
  // description is never returned.
  const std::size_t count = std::min(columns.size(), buffers.size());
  std::size_t found = count;
  // The exact pass stops at the first match, so duplicate exact names resolve to the leftmost one
  // without an error.
  for (std::size_t i = 0; i < count && found == count; ++i)
    if (columns[i].name == name)
      found = i;
  // Runs only when there is no exact match: asking for "ID" among "id" and "Name" finds index 0,
  // but among "id" and "Id" it fails as ambiguous.
  for (std::size_t i = 0; i < count && found == count; ++i)
    if (sameIgnoringCase(columns[i].name, name)) {
      for (std::size_t j = i + 1; j < count; ++j)
        if (sameIgnoringCase(columns[j].name, name))
          processError(RDBMS_GENERAL_ERROR,
                       "[ASCursor]: the result has more than one column named \"" + name + "\" in some letter case.");
      found = i;
    }
  // The message lists every searched column, or says there are none when count is 0, as before the
  // first execution.
  if (found == count) {
    std::string names;
    for (std::size_t i = 0; i < count; ++i)
      names += (i ? ", " : "") + columns[i].name;
    processError(RDBMS_GENERAL_ERROR, "[ASCursor]: the result has no column \"" + name + "\"" +
                                          (count ? "; its columns: " + names + "." : "; it has no columns yet."));
  }
  return ASField(buffers[found], columns[found]);
}

const std::vector<ColumnDescription>& ASCursor::describedColumns() const { return imp_->getColumnDescriptions(); }

long long ASCursor::affectedRows() const { return imp_->getAffectedRows(); }

ASCursor PlainSQLSession::cursor(const std::string& sql, const std::list<base_buffer>& params) {
  return imp_->cursor(sql, params);
}

} // namespace rdbms
