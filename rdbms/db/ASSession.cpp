#include "rdbms/db/ASSession.h"

#include "rdbms/cache/ASCache.h"
#include "rdbms/core/Log.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASInserter.h"

#include <cstdint>

namespace rdbms {

ASSessionImp::ASSessionImp(ASDatabaseImp& db) : database(db), readOnly(false), scopes(0), use_("session") {}

ASSessionImp::~ASSessionImp() {
  for (SessionStateObserver* observer : observers)
    observer->onDestroy();
}

void ASSessionImp::setAutoCommit(bool on) {
  // A change of mode ends a transaction (switching auto-commit on commits);
  // asking for the mode the session is in changes nothing.
  const bool changes = autoCommitRequested != on;
  // Recorded before it is applied: a request that cannot reach a lost
  // connection is still the mode the application wants, and the next reinit()
  // applies it. Otherwise a transaction scope that could not switch auto-commit
  // back on would leave the reconnected session silently never committing.
  autoCommitRequested = on;
  try {
    do_setAutoCommit(on);
  } catch (...) {
    if (changes)
      notifyTransactionEnd(false);
    throw;
  }
  if (changes)
    notifyTransactionEnd(true);
}

void ASSessionImp::commit() {
  try {
    do_commit();
  } catch (...) {
    // Rolled back, or the outcome is unknown.
    notifyTransactionEnd(false);
    throw;
  }
  notifyTransactionEnd(true);
}

void ASSessionImp::rollback() {
  // In auto-commit mode every statement has committed already.
  const bool discards = inTransaction();
  try {
    do_rollback();
  } catch (...) {
    notifyTransactionEnd(false);
    throw;
  }
  notifyTransactionEnd(!discards);
}

namespace {

// The warning for a session that ends `how` with changes it did not commit.
std::string lostChangesWarning(ASSessionImp& session, const char* how) {
  std::string name;
  try {
    name = "session " + session.id();
  } catch (const std::exception&) {
    name = "a session whose id could not be read";
  }
  return "[ASSession]: " + name + " " + how + " with changes it did not commit; they are rolled back.";
}

} // namespace

void ASSessionImp::warnIfChangesAreLost(const char* how) noexcept {
  try {
    if (hasUncommittedChanges())
      RDBMS_LOG(10) << lostChangesWarning(*this, how);
  } catch (...) {
  }
}

void ASSessionImp::registerObserver(SessionStateObserver* observer) {
  const ConcurrentUseCheck::Scope scope(use_);
  observers.insert(observer);
}

void ASSessionImp::unregisterObserver(SessionStateObserver* observer) {
  // From an observer's destructor, which cannot fail.
  const ConcurrentUseCheck::Scope scope(use_, ConcurrentUseCheck::waiting);
  observers.erase(observer);
}

void ASSessionImp::reinit() {
  const ConcurrentUseCheck::Scope scope(use_);
  // Named while the old connection is there to ask; logged once it is replaced.
  const std::string lost = hasUncommittedChanges() ? lostChangesWarning(*this, "is re-initialised") : std::string();
  const bool committed = !inTransaction();
  do_reinit();
  if (!lost.empty())
    RDBMS_LOG(10) << lost;
  // The old connection's transaction is gone with it.
  notifyTransactionEnd(committed);
  // A new connection starts in the driver's default mode; without this, a
  // session run with auto-commit off would silently commit every statement.
  try {
    if (autoCommitRequested)
      do_setAutoCommit(*autoCommitRequested);
  } catch (...) {
    // The connection was replaced all the same: observers must not keep state of the old one.
    notifyReinit();
    throw;
  }
  notifyReinit();
}

void ASSessionImp::notifyTransactionEnd(bool committed) noexcept {
  for (SessionStateObserver* observer : observers) {
    try {
      observer->onTransactionEnd(committed);
    } catch (const std::exception& e) {
      RDBMS_LOG(10) << "[ASSession]: an observer failed at the end of a transaction: " << e.what();
    } catch (...) {
      RDBMS_LOG(10) << "[ASSession]: an observer failed at the end of a transaction.";
    }
  }
}

void ASSessionImp::notifyReinit() {
  // Observers may not change the set while they are told, so iterating it is safe.
  for (SessionStateObserver* observer : observers)
    observer->onSessionReinit();
}

void ASSessionImp::ReadOnly() {
  readOnly = true;
  modeStack.clear();
}

void ASSessionImp::ClearReadOnly() {
  readOnly = false;
  modeStack.clear();
}

void ASSessionImp::PushReadOnly() {
  modeStack.push_back(readOnly ? 1 : 0);
  readOnly = true;
}

void ASSessionImp::PushForUpdate() {
  modeStack.push_back(readOnly ? 1 : 0);
  readOnly = false;
}

void ASSessionImp::PopReadOnly() {
  if (modeStack.empty())
    return;
  readOnly = modeStack.back() != 0;
  modeStack.pop_back();
}

ASCursor ASSession::cursor() { return imp_->cursor(); }

PlainSQLSession ASSession::toPlain() const { return PlainSQLSession(imp_); }

long long ASSession::Insert(ASDomain& row) {
  ASInserter inserter = row.inserter();
  inserter << row;
  // The 32-bit count is widened as an unsigned number.
  return static_cast<long long>(static_cast<std::uint32_t>(inserter.execute(*this)));
}

ASCache ASSession::cache(const ASDomain& table, int archive) { return ASCache(*new ASCacheImp(*this, table, archive)); }

SessionStateObserver::SessionStateObserver(ASSession& s)
    : session(&s), attached(true), registeredWith(&s.implementation()) {
  registeredWith->registerObserver(this);
}

void SessionStateObserver::doOnTransactionEnd(bool) {}

SessionStateObserver::~SessionStateObserver() {
  if (attached)
    registeredWith->unregisterObserver(this);
}

} // namespace rdbms
