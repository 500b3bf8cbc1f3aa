#pragma once
// ASTransaction: a transaction scope on a session. It turns auto-commit off
// while it lives, commits only when told to, rolls back otherwise, and then
// puts the session back into the auto-commit mode it had before.

#include "rdbms/core/Export.h"
#include "rdbms/core/Reference.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASSession.h"

namespace rdbms {

// A session already in manual mode may have work it has not committed yet;
// that work belongs to the guarded transaction too (there is no nesting).
// Used by one thread at a time, like its session.
class DORVAN_API ASTransaction {
public:
  // Turns auto-commit off on the session (a no-op when it was off already).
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
  explicit ASTransaction(ASSessionImp& session);
  // Puts the previous auto-commit mode back; a failure is logged, not thrown.
  void restoreAutoCommit() noexcept;

  CountedRef<ASSessionImp> session_;
  // The mode to return to: the one last requested on the session (on when none
  // was, the driver's default).
  bool previousAutoCommit_;
  bool open_;
};

} // namespace rdbms
