#include "rdbms/db/ASTransaction.h"

#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"

namespace rdbms {

namespace {

const char* const ended = "[ASTransaction]: the transaction has already ended.";

} // namespace

ASTransaction::ASTransaction(const ASSession& session) : ASTransaction(session.implementation()) {}

ASTransaction::ASTransaction(const PlainSQLSession& session) : ASTransaction(session.implementation()) {}

ASTransaction::ASTransaction(ASSessionImp& session)
    : session_(session), previousAutoCommit_(session.requestedAutoCommit().value_or(true)), open_(false) {
  if (previousAutoCommit_) {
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
  open_ = true;
}

ASTransaction::~ASTransaction() {
  if (!open_)
    return;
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
  if (!open_)
    processError(RDBMS_GENERAL_ERROR, ended);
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
    open_ = false;
    restoreAutoCommit();
    const std::string message =
        std::string(e.isConnectionLost() ? "[ASTransaction]: the connection was lost during COMMIT"
                                         : "[ASTransaction]: the cluster node refused the COMMIT as not ready") +
        ", so the outcome of the transaction is unknown (it may or may not have been committed): " +
        std::string(e.what());
    detail::reportError(e.code(), message);
    throw ASOutcomeUnknownError(message, e);
  }
  open_ = false;
  // The transaction is committed: a failure from here on must not read as a
  // failed commit, so it is only logged.
  restoreAutoCommit();
}

void ASTransaction::rollback() {
  if (!open_)
    processError(RDBMS_GENERAL_ERROR, ended);
  session_->rollback();
  open_ = false;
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
