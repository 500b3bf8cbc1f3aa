#include "rdbms/db/ASRetry.h"

#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "rdbms/db/ASTransaction.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <thread>

namespace rdbms {

namespace {

void reinitSession(ASSession& session, const ASError&) { session.reinit(); }

// Whether the session needs a new connection before the next run: its own is
// gone, could not be made, or reaches a cluster node that cannot serve it.
bool needsNewConnection(const ASError& failure) {
  return failure.isConnectionLost() || failure.isConnectFailure() || failure.isNodeNotReady();
}

// Sleeps for `pause` less a random part of up to one half of it.
void pauseFor(std::chrono::milliseconds pause) {
  if (pause.count() <= 0)
    return;
  thread_local std::minstd_rand random(static_cast<std::minstd_rand::result_type>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      static_cast<long long>(std::hash<std::thread::id>()(std::this_thread::get_id()))));
  std::uniform_int_distribution<long long> shortening(0, pause.count() / 2);
  std::this_thread::sleep_for(pause - std::chrono::milliseconds(shortening(random)));
}

} // namespace

ASRetry::ASRetry()
    : attempts_(3), firstPause_(std::chrono::milliseconds(20)), longestPause_(std::chrono::milliseconds(1000)),
      reconnect_(&reinitSession) {}

ASRetry& ASRetry::attempts(unsigned runs) {
  if (runs == 0)
    processError(RDBMS_GENERAL_ERROR, "[ASRetry]: the work must be allowed at least one run.");
  attempts_ = runs;
  return *this;
}

ASRetry& ASRetry::backOff(std::chrono::milliseconds first, std::chrono::milliseconds longest) {
  if (first.count() < 0 || longest < first)
    processError(RDBMS_GENERAL_ERROR,
                 "[ASRetry]: a pause cannot be negative, and the longest pause cannot be shorter than the first.");
  firstPause_ = first;
  longestPause_ = longest;
  return *this;
}

ASRetry& ASRetry::reconnect(Reconnect reconnect) {
  reconnect_ = reconnect ? std::move(reconnect) : Reconnect(&reinitSession);
  return *this;
}

ASRetry& ASRetry::onRetry(RetryObserver observer) {
  onRetry_ = std::move(observer);
  return *this;
}

bool ASRetry::isWorthAnotherRun(const ASError& failure, bool atCommit) {
  if (failure.isOutcomeUnknown())
    return false;
  // At COMMIT only a failure that the server reports after rolling back is
  // known not to have committed anything.
  if (atCommit)
    return failure.isDeadlock();
  return failure.isRetryable() || failure.isConnectionLost() || failure.isConnectFailure();
}

void ASRetry::runTransactions(ASSession& session, const std::function<void()>& work) const {
  ASSessionImp& imp = session.implementation();
  // A failed run is rolled back whole, and a deadlock or a lost connection
  // takes the whole transaction with it, so the work the caller did before
  // could never be run again, and the COMMIT would end the caller's transaction.
  if (imp.transactionScopes() > 0 || imp.hasUncommittedChanges())
    processError(RDBMS_GENERAL_ERROR,
                 std::string("[ASRetry]: the session is inside a transaction (") +
                     (imp.transactionScopes() > 0 ? "a transaction scope is open" : "it has changes not committed") +
                     "); a transaction that may run again must be whole: commit or roll back first.");
  // Every run ends in the caller's mode. A run whose rollback failed leaves
  // auto-commit off, which must not outlast the connection it ran on.
  const bool returnTo = imp.requestedAutoCommit().value_or(true);
  std::chrono::milliseconds pause = firstPause_;
  // The failure that left the session without a usable connection, if any.
  std::unique_ptr<ASError> unusable;
  for (unsigned run = 1;; ++run) {
    bool atCommit = false;
    try {
      if (unusable) {
        reconnect_(session, *unusable);
        unusable.reset();
      }
      // Rolled back on the way out when the work or the COMMIT fails.
      ASTransaction transaction(imp, returnTo);
      work();
      atCommit = true;
      transaction.commit();
      return;
    } catch (const ASError& failure) {
      if (run >= attempts_ || !isWorthAnotherRun(failure, atCommit))
        throw;
      if (needsNewConnection(failure))
        unusable = std::make_unique<ASError>(failure);
      RDBMS_LOG(30) << "[ASRetry]: run " << run << " of " << attempts_
                    << " failed; the transaction runs again: " << failure.what();
      if (onRetry_)
        onRetry_(failure, run);
      pauseFor(pause);
      pause = std::min(pause * 2, longestPause_);
    }
  }
}

} // namespace rdbms
