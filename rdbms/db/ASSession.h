#pragma once
// ASSession: one connection to the server, obtained from ASDatabase::session().
// Used by one thread at a time, with what is made from it: a call while another
// thread is inside a call on the same session or connection fails at once.
// ASSessionImp is what a backend completes; SessionStateObserver lets objects
// tied to a session learn of its re-initialisation and destruction.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/core/ConcurrentUse.h"
#include "rdbms/platform/Export.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Reference.h"
#include "rdbms/db/ASDatabase.h"

#include <boost/optional.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace rdbms {

class SessionStateObserver;
namespace detail {
class StatementCache;
} // namespace detail

class DORVAN_API ASSessionImp : public Reference {
public:
  explicit ASSessionImp(ASDatabaseImp& db);
  // Tells every observer that the session is gone.
  ~ASSessionImp() override;

  // Slot 1: how long the connection waits for a row lock, in the backend's unit.
  virtual void setLockTimeout(unsigned int timeout) = 0;
  // Slot 2: runs one statement directly; no result set is read.
  virtual void execute(const std::string& sql) = 0;
  // Slot 3: a new cursor for query objects on this session.
  virtual ASCursor cursor() = 0;
  // Slot 4: a new cursor over SQL text whose "?" markers take `params`, in order.
  virtual ASCursor cursor(const std::string& sql, const std::list<base_buffer>& params) = 0;
  // Slot 5: whether the connection still works; never throws.
  virtual bool isValid() = 0;
  // Slot 6: the server's identifier of this connection.
  virtual std::string id() = 0;
  // Slots 7 to 10.
  virtual void do_setAutoCommit(bool on) = 0;
  virtual void do_commit() = 0;
  virtual void do_rollback() = 0;
  // Replaces the connection by a newly opened one.
  virtual void do_reinit() = 0;

  // Each of these that ends a transaction or switches the mode tells the
  // observers (onTransactionEnd), also when it fails.
  void setAutoCommit(bool on);
  void commit();
  void rollback();
  // Opens a new connection, puts it into the auto-commit mode last requested,
  // then tells the observers. Changes the old connection had not committed are
  // lost with it, which is logged (warnIfChangesAreLost).
  void reinit();

  void ReadOnly();
  void ClearReadOnly();
  void PushReadOnly();
  void PushForUpdate();
  void PopReadOnly();
  void PopForUpdate() { PopReadOnly(); }
  bool IsReadOnly() const { return readOnly; }

  // A second thread registering or unregistering meanwhile fails, or waits when unregistering.
  void registerObserver(SessionStateObserver* observer);
  void unregisterObserver(SessionStateObserver* observer);

  const ASDatabase& getDatabase() const { return database; }
  // The auto-commit mode last requested through setAutoCommit, if any, also
  // when applying it failed.
  boost::optional<bool> requestedAutoCommit() const { return autoCommitRequested; }
  // The statements of ASSession::execute, query and queryValue, once a
  // backend session that keeps them has made them; null before.
  detail::StatementCache* statementCache() const { return statementCache_.load(std::memory_order_acquire); }

  // Whether the open transaction changed data that is lost unless it commits
  // (a statement changed rows since it began). Always false in auto-commit
  // mode, and for a backend that cannot tell.
  bool hasUncommittedChanges() const { return uncommittedChanges && uncommittedChanges(); }
  // For a session about to lose its transaction: when it has such changes,
  // logs at the level of errors, so that it shows by default, that the session
  // named by its id() ends `how` ("is destroyed", ...) with them. Never throws.
  void warnIfChangesAreLost(const char* how) noexcept;
  // Tells every observer that the transaction ended; `committed` is false when
  // what it did may have been undone (a rollback, a COMMIT that failed, a
  // rollback to a savepoint, a lost connection).
  void notifyTransactionEnd(bool committed) noexcept;
  // The transaction scopes (ASTransaction) open on this session.
  unsigned transactionScopes() const { return scopes; }

protected:
  // How hasUncommittedChanges() finds out; set by a backend session that can tell.
  void setUncommittedChangesProbe(std::function<bool()> probe) { uncommittedChanges = std::move(probe); }

  ASDatabase database;
  bool readOnly;
  std::deque<int> modeStack;
  std::set<SessionStateObserver*> observers;

  // Set by the backend session that owns the cache, which outlives its use.
  void setStatementCache(detail::StatementCache* cache) { statementCache_.store(cache, std::memory_order_release); }

private:
  friend class ASTransaction;

  void notifyReinit();
  // Whether the connection runs without auto-commit, as far as the session knows.
  bool inTransaction() const { return autoCommitRequested && !*autoCommitRequested; }

  boost::optional<bool> autoCommitRequested;
  std::function<bool()> uncommittedChanges;
  unsigned scopes;
  // Entered where the session's own state changes (its observers, reinit());
  // the calls that reach the server enter the connection's.
  ConcurrentUseCheck use_;
  // Atomic, so that a second thread reading it while the first one makes the
  // store reads it whole; that thread's call is then refused by the connection.
  std::atomic<detail::StatementCache*> statementCache_{nullptr};
};

class DORVAN_API ASSession {
public:
  // Adopts an implementation made by a backend.
  explicit ASSession(ASSessionImp& imp) : imp_(imp) {}

  void setAutoCommit(bool on) { imp_->setAutoCommit(on); }
  void Commit() { imp_->commit(); }
  void Rollback() { imp_->rollback(); }

  void ReadOnly() { imp_->ReadOnly(); }
  void ClearReadOnly() { imp_->ClearReadOnly(); }
  void PushReadOnly() { imp_->PushReadOnly(); }
  void PushForUpdate() { imp_->PushForUpdate(); }
  void PopReadOnly() { imp_->PopReadOnly(); }
  void PopForUpdate() { imp_->PopForUpdate(); }
  bool IsReadOnly() const { return imp_->IsReadOnly(); }

  bool isValid() { return imp_->isValid(); }
  std::string id() { return imp_->id(); }
  void setLockTimeout(unsigned int timeout) { imp_->setLockTimeout(timeout); }
  void reinit() { imp_->reinit(); }

  // Runs one statement directly on the connection. Always returns 0: the
  // number of changed rows is not read.
  long long Execute(const std::string& sql) {
    imp_->execute(sql);
    return 0;
  }

  // One-call statements: `sql` runs with its "?" markers taking `args` in
  // order, each passed by value (numbers, text, rdbms::Decimal, time points of
  // the system clock, durations as TIME text, byte vectors; an empty
  // std::optional or std::nullopt is NULL). Each text is prepared once per
  // session and kept (the 100 used last), so calling it again only binds the
  // new values and executes. An ODBC backend's session is needed.
  //
  // execute: the rows the statement changed (-1 when the driver gives no count).
  template <class... A> long long execute(std::string_view sql, const A&... args) {
    const detail::Parameter params[] = {detail::parameter(args)..., detail::Parameter()};
    return executeStatement(sql, params, sizeof...(A));
  }
  // query: a cursor over the result, run by its first Fetch() or range-for
  // step. While it lives, a call of the same text gets a statement of its own.
  template <class... A> ASCursor query(std::string_view sql, const A&... args);
  // queryValue: the only column of the first row as T; a missing row or a
  // NULL fails, except for T = std::optional<U>, which gives an empty optional.
  // Further rows are not read. A std::string_view stays valid until the same
  // text runs again.
  template <class T, class... A> T queryValue(std::string_view sql, const A&... args) {
    const detail::Parameter params[] = {detail::parameter(args)..., detail::Parameter()};
    const detail::FieldView field = queryField(sql, params, sizeof...(A));
    if constexpr (detail::IsOptional<T>::value) {
      if (!field.buffer)
        return std::nullopt;
      return detail::get<typename T::value_type>(*field.buffer, field.source);
    } else {
      if (!field.buffer)
        refuseNoRow(sql);
      return detail::as<T>(*field.buffer, field.source);
    }
  }

  // A new cursor for a query built through it (ASCursor::Project() and the building operations).
  ASCursor cursor();
  // The same session, seen as a plain-SQL session (cursors over SQL text).
  PlainSQLSession toPlain() const;

  // Inserts the row: an INSERT of every column of the table value, executed
  // once on this session. The number of rows inserted.
  long long Insert(ASDomain& row);

  ASDatabase database() const { return imp_->getDatabase(); }
  bool forcePrepareOnExec() const { return database().forcePrepareOnExec(); }
  // A new table value of `table`; a table not used yet on the database is
  // described through this session's connection.
  ASDomain domain(const std::string& table) const;
  // A new row cache of `table` on this session; `archive` non-zero keeps the
  // stored version of each changed or deleted row in the table's archive table.
  ASCache cache(const ASDomain& table, int archive);

  void registerObserver(SessionStateObserver* observer) { imp_->registerObserver(observer); }
  void unregisterObserver(SessionStateObserver* observer) { imp_->unregisterObserver(observer); }

  // The implementation as the backend's own class; std::bad_cast when it is not one.
  template <class T> T& imp() const { return dynamic_cast<T&>(*imp_); }

  ASSessionImp& implementation() const { return *imp_; }

private:
  // Defined with the ODBC session, which keeps the prepared statements.
  long long executeStatement(std::string_view sql, const detail::Parameter* params, std::size_t count);
  ASCursor queryStatement(std::string_view sql, const detail::Parameter* params, std::size_t count);
  detail::FieldView queryField(std::string_view sql, const detail::Parameter* params, std::size_t count);
  [[noreturn]] static void refuseNoRow(std::string_view sql);

  CountedRef<ASSessionImp> imp_;
};

// Learns when its session is re-initialised or destroyed. Registers itself on
// construction and unregisters on destruction, unless the session went first.
class DORVAN_API SessionStateObserver {
public:
  explicit SessionStateObserver(ASSession& s);
  virtual ~SessionStateObserver();
  SessionStateObserver(const SessionStateObserver&) = delete;
  SessionStateObserver& operator=(const SessionStateObserver&) = delete;

  void onDestroy() { attached = false; }
  void onSessionReinit() { doOnSessionReinit(); }
  void onTransactionEnd(bool committed) { doOnTransactionEnd(committed); }
  bool isAttached() const { return attached; }

protected:
  virtual void doOnSessionReinit() = 0;
  // The session's transaction ended, or was rolled back to a savepoint;
  // `committed` is false when what it did may have been undone. Must not
  // throw. Nothing by default.
  virtual void doOnTransactionEnd(bool committed);

  ASSession* session;
  bool attached;

private:
  // What the observer is registered with. The handle `session` may go before
  // the observer; the implementation cannot while the observer is attached.
  ASSessionImp* registeredWith;
};

} // namespace rdbms
