#pragma once
// ASCache: keyed, row-at-a-time access to one table inside one session. Rows
// read or written are remembered, so a row read again costs no round trip;
// inside a writable session every read from the server locks the row, and a
// row is read (and locked) again in each transaction. What a transaction that
// is rolled back read or wrote is forgotten. On request the stored version of
// a row is copied into the table's archive table (its name followed by "Arc")
// before it is changed or deleted.

#include "rdbms/platform/Export.h"
#include "rdbms/core/Reference.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/db/ASStatements.h"
#include "rdbms/schema/ASDomain.h"

#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rdbms {

class ASCacheImp;

// Rebuilds the cache's statements when its session gets a new connection, and
// tells the cache when a transaction ends.
class DORVAN_API CacheSessionStateObserver : public SessionStateObserver {
public:
  CacheSessionStateObserver(ASSession& session, ASCacheImp& cache);

protected:
  void doOnSessionReinit() override;
  void doOnTransactionEnd(bool committed) override;

private:
  ASCacheImp& cache;
};

class DORVAN_API ASCacheImp : public Reference {
public:
  // `row` is shared, not copied: its buffers are the keys of every lookup and
  // receive the values of every row found.
  ASCacheImp(const ASSession& session, const ASDomain& row, int archive);
  ASCacheImp(const ASCacheImp&) = delete;
  ASCacheImp& operator=(const ASCacheImp&) = delete;

  // n < 0: the row whose key the row's buffers hold; otherwise the n-th cached
  // row in key order. False (and the row NULL) when there is none. While the
  // lookup locks rows, a row cached in an earlier transaction is read again.
  bool Get(int n);
  // Put and Delete fail, changing nothing in the cache, when no row has the
  // row's key, and are refused on a table without key.
  void Put();
  void Insert();
  void Delete();
  void Clear();
  int Size() const { return static_cast<int>(cachedRows.size()); }
  void CacheOn() { cacheOn = true; }
  void CacheOff();
  void SetForUpdate();
  void SetReadOnly();
  // New statements for the session's new connection; rows and flags stay.
  void reinit();
  // The session's transaction ended: rows read or written in it must be read
  // again before they are served locked, and are forgotten when its work may
  // have been undone.
  void transactionEnded(bool committed) noexcept;

  const ASDomain& domain() const { return row; }
  const ASSession& getSession() const { return session; }
  // The lookup SELECT.
  ASProject& project() { return statements.cursor.Project(); }

private:
  struct Statements {
    ASCursor cursor;
    ASInserter inserter;
    ASInserter archiveInserter;
    ASDeleter deleter;
    ASUpdater updater;
  };
  static Statements makeStatements(ASSession& session, const ASDomain& row, const std::string& archiveTable,
                                   bool forUpdate);

  // Cached copies of rows, each with the transaction that last read or wrote it.
  using Rows = std::map<ASDomain, unsigned long>;

  // Whether a cached copy may be served: in the transaction that read or wrote
  // it, or at any time while the lookup does not lock.
  bool isServable(const Rows::value_type& cached);
  // Runs the lookup for the key in the row's buffers; the row is NULL when none came.
  bool readRow();
  // Runs the lookup, leaving the row's buffers as they are when no row came.
  bool fetchRow();
  void copyValuesFrom(const ASDomain& cached);
  void rememberRow();
  void forgetRow();
  // Copies the stored version of the row into the archive table, when asked for.
  void save();
  void refuseInReadOnlySession() const;
  // Put and Delete by key: a table without key would have every row changed.
  void refuseWithoutKey(const char* operation) const;
  [[noreturn]] void failNoRow(const char* operation, const char* consequence) const;
  // The key columns' names and values, as "ID=42, B='x'".
  void writeKey(std::ostream& out) const;
  void logLockingRead() const;

  int archive;
  bool cacheOn;
  ASSession session;
  CacheSessionStateObserver observer;
  ASDomain row;
  Rows cachedRows;
  // Rows inserted through this cache: their stored version needs no archiving.
  Rows archivedRows;
  // Counts the session's transactions seen to end.
  unsigned long transaction;
  // The archive table's name; the table's own name when not archiving.
  std::string archiveTable;
  // The row's key columns, in column order, for the locking line.
  std::vector<std::pair<std::string, base_buffer>> keys;
  Statements statements;
};

class DORVAN_API ASCache {
public:
  // A cache of `table` in `session`: the same as session.cache(table, archive).
  ASCache(ASSession session, const ASDomain& table, int archive);
  // A cache of a table value of that name, made with session.domain(table);
  // domain() gives it to the application.
  ASCache(ASSession session, const std::string& table, int archive);
  explicit ASCache(ASCacheImp& imp) : imp_(imp) {}

  bool Get(int n) { return imp_->Get(n); }
  // Looks up the row whose key the cache's table value holds; the argument is not used.
  bool Get(ASDomain&) { return imp_->Get(-1); }
  void Put() { imp_->Put(); }
  void Insert() { imp_->Insert(); }
  void Delete() { imp_->Delete(); }
  void Clear() { imp_->Clear(); }
  int Size() const { return imp_->Size(); }
  void CacheOn() { imp_->CacheOn(); }
  void CacheOff() { imp_->CacheOff(); }
  void SetForUpdate() { imp_->SetForUpdate(); }
  void SetReadOnly() { imp_->SetReadOnly(); }

  // The table value the cache works on: set its key columns before Get,
  // read and change its values, then Put, Insert or Delete.
  ASDomain domain() const { return imp_->domain(); }

  ASCacheImp& imp() const { return *imp_; }

private:
  CountedRef<ASCacheImp> imp_;
};

} // namespace rdbms
