/*
 * Caches the rows of one table within one session, serving repeated reads from memory and reaching
 * the server through five statements built around the shared row value, whose buffers hold the key
 * and receive each row found. Get serves a cached copy when isServable allows it and otherwise
 * calls readRow, which runs the lookup and remembers the result. Put and Delete first let save
 * archive the stored version, then execute by key. Each cached copy is tagged with a transaction
 * counter that transactionEnded advances, so under a locking lookup a row is read again once per
 * transaction. The observer calls reinit when the session reconnects and transactionEnded when a
 * transaction ends.
 */
#include "rdbms/cache/ASCache.h"

#include "rdbms/core/ASError.h"
#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "rdbms/query/ASExpression.h"
#include "rdbms/query/Operator.h"
#include "rdbms/schema/ASAttribute.h"
#include "rdbms/schema/ASSetter.h"

#include <iterator>
#include <sstream>
#include <stdexcept>

namespace rdbms {

namespace {

// Collects each key column's name and buffer handle, in column order, for the locking log line and
// error messages.
std::vector<std::pair<std::string, base_buffer>> keyColumns(const ASDomain& row) {
  std::vector<std::pair<std::string, base_buffer>> keys;
  const auto& columns = row.imp().columns();
  for (const auto& column : columns)
    if (column.first.IsKey())
      keys.emplace_back(column.first.name(), column.second);
  return keys;
}

} // namespace

CacheSessionStateObserver::CacheSessionStateObserver(ASSession& session, ASCacheImp& cache)
    : SessionStateObserver(session), cache(cache) {}

void CacheSessionStateObserver::doOnSessionReinit() { cache.reinit(); }

void CacheSessionStateObserver::doOnTransactionEnd(bool committed) { cache.transactionEnded(committed); }

// Relies on field declaration order: session comes before observer, and archiveTable and keys come
// before statements, so this->session and archiveTable are built before they are used. Without
// archiving, archiveTable names the table itself. The lookup locks rows only in a writable
// session.
ASCacheImp::ASCacheImp(const ASSession& session, const ASDomain& row, int archive)
    : archive(archive), cacheOn(true), session(session), observer(this->session, *this), row(row), transaction(0),
      archiveTable(archive != 0 ? row.Name() + "Arc" : row.Name()), keys(keyColumns(row)),
      statements(makeStatements(this->session, row, archiveTable, !session.IsReadOnly())) {}

// For columns ID (key) and NAME, this builds SELECT ID, NAME WHERE ID = ?, an insert of both,
// DELETE WHERE ID = ? and UPDATE SET NAME = ? WHERE ID = ?. Every condition and assignment uses
// the column's binding.
ASCacheImp::Statements ASCacheImp::makeStatements(ASSession& session, const ASDomain& row,
                                                  const std::string& archiveTable, bool forUpdate) {
  ASCursor cursor = session.cursor();
  ASInserter inserter = row.inserter();
  const ASDomain archived = row.database().domain(archiveTable, session);
  ASProject& lookup = cursor.Project();
  lookup.forUpdate(forUpdate);
  // Copies the row that the lookup selects, so the stored version is archived,
  // not the values the application is about to write.
  ASInserter archiveInserter = archived.inserter(lookup);
  ASDeleter deleter = row.deleter();
  ASUpdater updater = row.updater();

  ASExpression byKey;
  const auto& columns = row.imp().columns();
  for (unsigned int i = 0; i < columns.size(); ++i) {
    const ASAttribute column = row[i];
    lookup << ASExpression(column);
    inserter << column;
    archiveInserter << archived[column.Name()];
    if (column.IsKey()) {
      const ASExpression equal(ASExpression(column), OP_EQ, ASExpression(column.getBinding()));
      // Two keys A and B give (A = ?) AND (B = ?).
      byKey = byKey.isEmpty() ? equal : ASExpression(byKey, OP_AND, equal);
    } else if (!column.isIdentity()) {
      updater << column.assign(column.getBinding());
    }
  }
  // With no key column, none of the statements gets a WHERE clause, so refuseWithoutKey must stop
  // Put and Delete.
  if (!byKey.isEmpty()) {
    lookup.where(byKey);
    deleter.where(byKey);
    updater.where(byKey);
  }
  return Statements{cursor, inserter, archiveInserter, deleter, updater};
}

bool ASCacheImp::Get(int n) {
  ASProject& lookup = project();
  // A read-only session cannot take locks, so a locking lookup is switched off before any read.
  if (lookup.forUpdate() && session.IsReadOnly())
    lookup.forUpdate(false);
  if (n < 0) {
    const auto cached = cachedRows.find(row);
    if (cached != cachedRows.end() && isServable(*cached)) {
      copyValuesFrom(cached->first);
      return true;
    }
    return readRow();
  }
  // Each pass either returns or erases one entry, so the loop ends. For example, with Size 3 and n
  // = 1, if entry 1 is not servable and its row is gone, it is erased and the former entry 2 is
  // tried at index 1.
  while (n < Size()) {
    const auto cached = std::next(cachedRows.begin(), n);
    copyValuesFrom(cached->first);
    // Not servable: read again, by the key now in the row's buffers, and locked.
    if (isServable(*cached) || readRow())
      return true;
    // Deleted since it was read; the next row takes its place.
    cachedRows.erase(cached);
  }
  row.SetNull();
  return readRow();
}

// With transaction 5, an entry tagged 4 is refused while the lookup locks, but is served once the
// lookup no longer locks.
bool ASCacheImp::isServable(const Rows::value_type& cached) {
  return cached.second == transaction || !project().forUpdate();
}

bool ASCacheImp::readRow() {
  if (project().forUpdate())
    logLockingRead();
  // On a miss, the row is set NULL so that stale values from a previous row are not left in its
  // buffers.
  if (!fetchRow()) {
    row.SetNull();
    return false;
  }
  // Replaces a copy of an earlier transaction.
  if (cacheOn)
    rememberRow();
  return true;
}

// Closes the cursor on both the success and the exception path, so the next execute of the shared
// lookup starts from a closed cursor. The exception is rethrown unchanged.
bool ASCacheImp::fetchRow() {
  ASCursor& cursor = statements.cursor;
  bool found = false;
  try {
    cursor.execute(ASCursor::FETCH_DEFAULT);
    found = cursor.Fetch();
  } catch (...) {
    cursor.close();
    throw;
  }
  cursor.close();
  return found;
}

// Copies by position, so the cached value must have the row's columns in the same order. Clones of
// the row meet this.
void ASCacheImp::copyValuesFrom(const ASDomain& cached) {
  const auto& target = row.imp().columns();
  const auto& source = cached.imp().columns();
  for (std::size_t i = 0; i < target.size(); ++i) {
    // base_buffer is a handle; assigning through a copy writes the row's own buffer.
    base_buffer buffer = target[i].second;
    buffer.assign(source[i].second);
  }
}

void ASCacheImp::writeKey(std::ostream& out) const {
  for (std::size_t i = 0; i < keys.size(); ++i)
    out << (i == 0 ? "" : ", ") << keys[i].first << '=' << loggedValue(keys[i].second);
}

// Returns early when warnings are off, so the key is not formatted. A table without a key logs
// "Exclusively locking a table T".
void ASCacheImp::logLockingRead() const {
  if (!logger.enabled(Platform::Logger::Warning))
    return;
  Platform::Logger::Entry entry(logger, Platform::Logger::Warning);
  std::ostream& out = entry.stream();
  out << "Exclusively locking ";
  if (keys.empty()) {
    out << "a table ";
  } else {
    out << "a row (";
    writeKey(out);
    out << ") in table ";
  }
  out << row.Name();
}

void ASCacheImp::refuseInReadOnlySession() const {
  if (session.IsReadOnly())
    processError(RDBMS_GENERAL_ERROR, "Internal Error: Attempt to change data in const transaction.");
}

void ASCacheImp::refuseWithoutKey(const char* operation) const {
  if (keys.empty())
    processError(RDBMS_GENERAL_ERROR, std::string("[ASCache]: ") + operation + " needs a key, and table " + row.Name() +
                                          " has none: it would change every row of the table.");
}

// For Delete with key ID=42 in table T, the message reads "[ASCache]: Delete found no row (ID=42)
// in table T; nothing was deleted.".
void ASCacheImp::failNoRow(const char* operation, const char* consequence) const {
  std::ostringstream message;
  message << "[ASCache]: " << operation << " found no row (";
  writeKey(message);
  message << ") in table " << row.Name() << "; " << consequence << ".";
  processError(RDBMS_GENERAL_ERROR, message.str());
}

// Returns early when the table is not archived, or when the row was inserted through this cache
// and so has no earlier version. Failures go out through processError, keeping the driver's code,
// SQLSTATE and native error.
void ASCacheImp::save() {
  if (archive == 0 || archivedRows.find(row) != archivedRows.end())
    return;
  // The change must not go ahead when the previous version could not be kept:
  // the caller asked for it to be archived.
  const std::string message = "[ASCache]: Could not copy the stored row into the archive table " + archiveTable;
  try {
    statements.archiveInserter.execute(session);
  } catch (const ASError& e) {
    processError(e.code(), message + ": " + e.what(), e.sqlState(), e.nativeError());
  } catch (const std::exception& e) {
    processError(RDBMS_GENERAL_ERROR, message + ": " + e.what());
  }
}

void ASCacheImp::forgetRow() {
  const auto cached = cachedRows.find(row);
  if (cached != cachedRows.end())
    cachedRows.erase(cached);
}

// std::map::emplace keeps an existing entry, so the old copy is erased first to let the new clone
// and its transaction tag in.
void ASCacheImp::rememberRow() {
  forgetRow();
  if (cacheOn)
    cachedRows.emplace(row.clone(), transaction);
}

// Order matters: archiving happens before the update, so the archive receives the version stored
// before the change. When the update counts no rows, fetchRow tells a missing row apart from one
// that already holds these values.
void ASCacheImp::Put() {
  refuseInReadOnlySession();
  refuseWithoutKey("Put");
  save();
  // An UPDATE that writes the values the row has counts no row either.
  if (statements.updater.Execute(session) == 0 && !fetchRow())
    failNoRow("Put", "nothing was changed");
  rememberRow();
}

void ASCacheImp::Insert() {
  refuseInReadOnlySession();
  statements.inserter.execute(session);
  if (cacheOn)
    rememberRow();
  // Marks the row as new, so a later Put or Delete in this cache skips archiving it.
  if (archive != 0 && archivedRows.find(row) == archivedRows.end())
    archivedRows.emplace(row.clone(), transaction);
}

void ASCacheImp::Delete() {
  refuseInReadOnlySession();
  refuseWithoutKey("Delete");
  save();
  if (statements.deleter.Execute(session) == 0)
    failNoRow("Delete", "nothing was deleted");
  forgetRow();
  row.SetNull();
}

// Turns locking back on, as the constructor's default is for a writable session. Get drops the
// lock again in a read-only session.
void ASCacheImp::Clear() {
  cachedRows.clear();
  archivedRows.clear();
  row.SetNull();
  project().forUpdate(true);
}

void ASCacheImp::CacheOff() {
  cacheOn = false;
  Clear();
}

void ASCacheImp::SetForUpdate() { project().forUpdate(true); }

void ASCacheImp::SetReadOnly() { project().forUpdate(false); }

// If transaction 7 is rolled back, the entries tagged 7 leave both maps. The counter then becomes
// 8 in either case, so committed entries tagged 7 stop being servable under lock.
void ASCacheImp::transactionEnded(bool committed) noexcept {
  if (!committed) {
    for (Rows* rows : {&cachedRows, &archivedRows})
      for (auto it = rows->begin(); it != rows->end();)
        it = it->second == transaction ? rows->erase(it) : std::next(it);
  }
  ++transaction;
}

// Builds the new statements before swapping them in, so a failure while building them leaves the
// old ones in place.
void ASCacheImp::reinit() {
  // The lock mode is the application's choice and stays with the cache.
  Statements fresh = makeStatements(session, row, archiveTable, project().forUpdate());
  std::swap(statements, fresh);
}

// Shares the implementation that session.cache returns rather than making a new one.
ASCache::ASCache(ASSession session, const ASDomain& table, int archive) : imp_(session.cache(table, archive).imp_) {}

ASCache::ASCache(ASSession session, const std::string& table, int archive)
    : ASCache(session, session.domain(table), archive) {}

} // namespace rdbms
