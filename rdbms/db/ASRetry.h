#pragma once
// ASRetry: runs a unit of work -- a whole transaction on a session -- and runs
// it again, a bounded number of times, when it fails for a reason that a new
// run may cure: a deadlock or certification conflict, a lock-wait time-out, a
// cluster node without quorum, or a lost connection (after re-initialising the
// session). Work that may have been committed is never run again.

#include "rdbms/core/ASError.h"
#include "rdbms/platform/Export.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASSession.h"

#include <boost/optional.hpp>

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

namespace rdbms {

// Each run is a transaction of its own (an ASTransaction): auto-commit off,
// the work, then COMMIT; a run that fails is rolled back before the next one.
// A failure of the COMMIT itself ends the runs: a lost connection there is
// thrown as ASOutcomeUnknownError (the transaction may have been committed),
// anything else as it came -- except a deadlock or certification conflict,
// which the server reports only after rolling the transaction back, so it is
// run again. The work must therefore be safe to repeat: it should do only
// database work on the session it is given and set up its own state anew.
//
// The settings are not changed by run(), so one ASRetry may be shared by
// several threads once it is set up; each run uses the calling thread.
class DORVAN_API ASRetry {
public:
  // Makes the session usable again before the next run, after a run failed
  // because its connection was lost, could not be made, or reached a cluster
  // node that is not ready (`failure` says which). The default re-initialises
  // the session where it was (ASSession::reinit()). This is the place to move
  // the session elsewhere, for example onto another node of a cluster: the
  // hook must leave this same session object usable, since the next run is
  // handed that object again. A hook that throws an ASError counts as a failed
  // run (so a node that cannot be reached is tried again while runs remain);
  // any other exception ends the runs.
  using Reconnect = std::function<void(ASSession& session, const ASError& failure)>;
  // Told of every failed run that will be followed by another, before the
  // pause: the failure and the number of the run that failed (from 1).
  using RetryObserver = std::function<void(const ASError& failure, unsigned run)>;

  // Three runs at most, pausing about 20 ms before the second and 40 ms before the third.
  ASRetry();

  // The number of runs, at least 1; 0 is refused.
  ASRetry& attempts(unsigned runs);
  // The pause before the second run, doubled before each further run up to
  // `longest`. Each pause is shortened by a random part of up to one half,
  // so that transactions that collided do not collide again in step.
  ASRetry& backOff(std::chrono::milliseconds first, std::chrono::milliseconds longest);
  ASRetry& reconnect(Reconnect reconnect);
  ASRetry& onRetry(RetryObserver observer);

  unsigned attempts() const { return attempts_; }

  // Runs `work(session)` as a transaction until it commits, and returns what
  // the last run returned. Throws the last failure when the runs are used up,
  // and at once every failure that is not worth another run. A transaction
  // that runs again must be whole: a session inside an ASTransaction scope, or
  // with changes it has not committed, is refused before anything runs. The
  // session ends in the auto-commit mode it had before; after the runs are
  // used up on a lost connection it is left as the last failure left it (call
  // reinit()).
  template <class Work> auto run(ASSession& session, Work&& work) const -> std::decay_t<decltype(work(session))> {
    return runOn(session, session, std::forward<Work>(work));
  }
  template <class Work> auto run(PlainSQLSession& session, Work&& work) const -> std::decay_t<decltype(work(session))> {
    ASSession reconnectable(session.implementation());
    return runOn(reconnectable, session, std::forward<Work>(work));
  }

  // Whether a failure is worth another run: `atCommit` when the COMMIT raised it.
  static bool isWorthAnotherRun(const ASError& failure, bool atCommit);

private:
  template <class Session, class Work> auto runOn(ASSession& session, Session& given, Work&& work) const {
    using Result = std::decay_t<decltype(work(given))>;
    if constexpr (std::is_void<Result>::value) {
      runTransactions(session, [&] { work(given); });
    } else {
      boost::optional<Result> result;
      runTransactions(session, [&] { result.emplace(work(given)); });
      return std::move(*result);
    }
  }

  void runTransactions(ASSession& session, const std::function<void()>& work) const;

  unsigned attempts_;
  std::chrono::milliseconds firstPause_;
  std::chrono::milliseconds longestPause_;
  Reconnect reconnect_;
  RetryObserver onRetry_;
};

} // namespace rdbms
