#include "rdbms/db/ASTransaction.h"

#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"

namespace rdbms {

namespace {

const char* const ended = "[ASTransaction]: the transaction has already ended.";

bool lastRequestedAutoCommit(const ASSessionImp& session) { return session.requestedAutoCommit().value_or(true); }

} // namespace

ASTransaction::ASTransaction(const ASSession& session)
    : ASTransaction(session.implementation(), lastRequestedAutoCommit(session.implementation())) {}

ASTransaction::ASTransaction(const PlainSQLSession& session)
    : ASTransaction(session.implementation(), lastRequestedAutoCommit(session.implementation())) {}

ASTransaction::ASTransaction(ASSessionImp& session, bool returnTo)
    : session_(session), previousAutoCommit_(returnTo), open_(false), depth_(session.scopes) {
  if (isNested()) {
    session_->execute("SAVEPOINT " + savepoint());
  } else if (lastRequestedAutoCommit(session)) {
    try {
      session_->setAutoCommit(false);
    } catch (...) {
      // The session recorded the request; it must keep recording the
      // application's own mode, which a later reinit() applies.
      try {
        session_->setAutoCommit(true);
      } catch (...) {
      }
      throw;
    }
  }
  ++session_->scopes;
  open_ = true;
}

std::string ASTransaction::savepoint() const { return "dorvan_scope_" + std::to_string(depth_); }

void ASTransaction::checkInnermost() const {
  if (!open_)
    processError(RDBMS_GENERAL_ERROR, ended);
  if (session_->scopes != depth_ + 1)
    processError(RDBMS_GENERAL_ERROR,
                 "[ASTransaction]: a transaction scope opened inside this one is still open; it must end first.");
}

void ASTransaction::close() noexcept {
  open_ = false;
  --session_->scopes;
}

ASTransaction::~ASTransaction() {
  if (!open_)
    return;
  if (isNested()) {
    try {
      session_->execute("ROLLBACK TO SAVEPOINT " + savepoint());
    } catch (const std::exception& e) {
      RDBMS_LOG(10) << "[ASTransaction]: rolling back to savepoint " << savepoint() << " failed: " << e.what();
    } catch (...) {
      RDBMS_LOG(10) << "[ASTransaction]: rolling back to savepoint " << savepoint() << " failed.";
    }
    session_->notifyTransactionEnd(false);
    close();
    return;
  }
  // Whatever happens below, the scope is over.
  struct Closing {
    ASTransaction& scope;
    ~Closing() { scope.close(); }
  } closing{*this};
  try {
    session_->rollback();
  } catch (const ASError& e) {
    if (!e.isConnectionLost()) {
      // Switching auto-commit on would commit what the rollback was to discard.
      RDBMS_LOG(10) << "[ASTransaction]: rollback failed; the session stays without auto-commit: " << e.what();
      return;
    }
    // The server discards the transaction of a connection that went away.
    RDBMS_LOG(30) << "[ASTransaction]: rollback failed, the connection is lost: " << e.what();
  } catch (const std::exception& e) {
    RDBMS_LOG(10) << "[ASTransaction]: rollback failed; the session stays without auto-commit: " << e.what();
    return;
  } catch (...) {
    RDBMS_LOG(10) << "[ASTransaction]: rollback failed; the session stays without auto-commit.";
    return;
  }
  restoreAutoCommit();
}

void ASTransaction::commit() {
  checkInnermost();
  if (isNested()) {
    // The work stays in the enclosing transaction.
    session_->execute("RELEASE SAVEPOINT " + savepoint());
    close();
    return;
  }
  try {
    session_->commit();
  } catch (const ASError& e) {
    // A cluster node that leaves the cluster while a COMMIT is on its way may
    // answer that it is not ready after the cluster has committed the
    // transaction; the client cannot tell that from a COMMIT refused in time.
    if (!e.isConnectionLost() && !e.isNodeNotReady())
      throw;
    // Nothing is left to roll back on a lost connection; the session records
    // the mode to return to for its next reinit().
    close();
    restoreAutoCommit();
    const std::string message =
        std::string(e.isConnectionLost() ? "[ASTransaction]: the connection was lost during COMMIT"
                                         : "[ASTransaction]: the cluster node refused the COMMIT as not ready") +
        ", so the outcome of the transaction is unknown (it may or may not have been committed): " +
        std::string(e.what());
    detail::reportError(e.code(), message);
    throw ASOutcomeUnknownError(message, e);
  }
  close();
  // The transaction is committed: a failure from here on must not read as a
  // failed commit, so it is only logged.
  restoreAutoCommit();
}

void ASTransaction::rollback() {
  checkInnermost();
  if (isNested()) {
    session_->execute("ROLLBACK TO SAVEPOINT " + savepoint());
    session_->notifyTransactionEnd(false);
    close();
    return;
  }
  session_->rollback();
  close();
  restoreAutoCommit();
}

void ASTransaction::restoreAutoCommit() noexcept {
  if (!previousAutoCommit_)
    return;
  try {
    session_->setAutoCommit(true);
  } catch (const ASError& e) {
    if (e.isConnectionLost())
      RDBMS_LOG(30) << "[ASTransaction]: the connection is lost; auto-commit is switched back on when the session "
                       "is re-initialised: "
                    << e.what();
    else
      RDBMS_LOG(10) << "[ASTransaction]: auto-commit could not be switched back on: " << e.what();
  } catch (const std::exception& e) {
    RDBMS_LOG(10) << "[ASTransaction]: auto-commit could not be switched back on: " << e.what();
  } catch (...) {
    RDBMS_LOG(10) << "[ASTransaction]: auto-commit could not be switched back on.";
  }
}

} // namespace rdbms
