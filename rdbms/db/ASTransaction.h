#pragma once
// ASTransaction: a transaction scope on a session. It turns auto-commit off
// while it lives, commits only when told to, rolls back otherwise, and then
// puts the session back into the auto-commit mode it had before. A scope
// opened inside another one on the same session is a savepoint of it.

#include "rdbms/platform/Export.h"
#include "rdbms/core/Reference.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASSession.h"

#include <string>

namespace rdbms {

// A session already in manual mode may have work it has not committed yet;
// that work belongs to the outermost scope's transaction too.
//
// Scopes nest: while a scope is open on a session, a new scope on it sets a
// savepoint ("SAVEPOINT dorvan_scope_N", N its depth from 1), its commit()
// releases the savepoint, leaving the work to the enclosing transaction, and
// its rollback (or destructor) rolls back to the savepoint, undoing only its
// own work. Inner scopes end before outer ones: ending a scope while a scope
// opened after it is still open is refused.
//
// Used by one thread at a time, like its session.
class DORVAN_API ASTransaction {
public:
  // Turns auto-commit off on the session (a no-op when it was off already),
  // or, inside another scope, sets a savepoint.
  explicit ASTransaction(const ASSession& session);
  explicit ASTransaction(const PlainSQLSession& session);
  // Rolls back unless commit() or rollback() ended the transaction, and puts
  // the previous auto-commit mode back. Never throws: a failure is logged.
  ~ASTransaction();
  ASTransaction(const ASTransaction&) = delete;
  ASTransaction& operator=(const ASTransaction&) = delete;

  // Commits and puts the previous auto-commit mode back. When the connection
  // is lost during COMMIT it throws ASOutcomeUnknownError: the transaction may
  // or may not have been committed. After any other failure the transaction
  // is still open, and the destructor rolls it back.
  void commit();
  // Rolls back now and puts the previous auto-commit mode back.
  void rollback();
  // True until commit() or rollback() has ended the transaction.
  bool isOpen() const { return open_; }

private:
  friend class ASRetry;
  // `returnTo`: the auto-commit mode the outermost scope puts back.
  ASTransaction(ASSessionImp& session, bool returnTo);
  bool isNested() const { return depth_ > 0; }
  std::string savepoint() const;
  // Refuses to end the scope while a scope opened inside it is open.
  void checkInnermost() const;
  // Marks the scope ended on its session.
  void close() noexcept;
  // Puts the previous auto-commit mode back; a failure is logged, not thrown.
  void restoreAutoCommit() noexcept;

  CountedRef<ASSessionImp> session_;
  // The mode to return to: the one last requested on the session (on when none
  // was, the driver's default).
  bool previousAutoCommit_;
  bool open_;
  // The scopes that were open on the session when this one opened.
  unsigned depth_;
};

} // namespace rdbms
