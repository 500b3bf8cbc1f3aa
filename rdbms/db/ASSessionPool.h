#pragma once
// ASSessionPool: a fixed number of sessions on one database, shared by the
// threads of a program. A thread borrows a session as an ASSessionLease, which
// gives it back when it goes out of scope; the pool ends the transaction and
// undoes the changes the borrower left, checks a session before it hands it out again and
// replaces one that is broken or whose server is not ready (on a cluster, by a
// connection to another node).

#include "rdbms/platform/Export.h"
#include "rdbms/core/Reference.h"
#include "rdbms/db/ASDatabase.h"
#include "rdbms/db/ASSession.h"

#include <chrono>
#include <cstddef>

namespace rdbms {

class ASSessionPoolImp;

// One borrowed session. Move-only; the session goes back to its pool when the
// lease ends (destructor, release()), or is closed instead (discard()). A
// lease keeps its pool alive. Used by one thread at a time, like the session.
class DORVAN_API ASSessionLease {
public:
  // Holds no session.
  ASSessionLease() noexcept;
  ASSessionLease(ASSessionLease&& other) noexcept;
  ASSessionLease& operator=(ASSessionLease&& other) noexcept;
  ASSessionLease(const ASSessionLease&) = delete;
  ASSessionLease& operator=(const ASSessionLease&) = delete;
  // Gives the session back (release()).
  ~ASSessionLease();

  // The borrowed session. Copies of it must not be used after the lease ended.
  ASSession& session() const;
  ASSession& operator*() const { return session(); }
  ASSession* operator->() const { return &session(); }
  explicit operator bool() const noexcept { return pool_ != nullptr; }

  // Gives the session back now: the connection's transaction is rolled back
  // (also one opened with SQL text), the database's auto-commit mode (also
  // when changed with SQL text), the database the connection started in and a
  // writable mode are restored. A session that fails in doing so is closed
  // instead. Never throws; waits at most the backend's read time-out.
  void release() noexcept;
  // Closes the session instead of giving it back, for a session the borrower
  // knows to be unusable; the pool opens a new one when it needs one.
  void discard() noexcept;

private:
  friend class ASSessionPoolImp;
  ASSessionLease(ASSessionPoolImp& pool, std::size_t slot) noexcept;
  void end(bool keep) noexcept;

  CountedRef<ASSessionPoolImp> pool_;
  std::size_t slot_;
};

class DORVAN_API ASSessionPool {
public:
  struct Options {
    // The most sessions open at once, leased or idle; at least 1.
    std::size_t maxSize = 8;
    // How long lease() waits for a session when all are in use.
    std::chrono::milliseconds waitTimeout = std::chrono::milliseconds(5000);
    // A session that has been idle at least this long is checked before it is
    // handed out again; 0 checks it every time. A check is one round trip.
    std::chrono::milliseconds checkAfter = std::chrono::milliseconds(0);
  };

  // Opens no session yet: they are opened as leases need them.
  ASSessionPool(const ASDatabase& database, const Options& options);
  ASSessionPool(const ASDatabase& database, std::size_t maxSize,
                std::chrono::milliseconds waitTimeout = std::chrono::milliseconds(5000));
  // Copies share the pool.
  ASSessionPool(const ASSessionPool& other);
  ASSessionPool& operator=(const ASSessionPool& other);
  // The pool closes its idle sessions when the last copy and the last lease are gone.
  ~ASSessionPool();

  // A session for the calling thread: an idle one (checked, and replaced when
  // the check fails), else a new one while fewer than maxSize are open, else
  // the first one given back within the pool's wait time. Fails with
  // "[ASSessionPool]: All N sessions are in use; none was given back within M ms."
  // when none came, and with the connection's failure when no session could be
  // opened or replaced (a session that could not be replaced is closed).
  // Never waits longer than the wait time plus one check of the session (a
  // round trip) and, when that fails, one new connection, which the backend's
  // read and connect time-outs end on a server that hangs.
  ASSessionLease lease();
  // The same with another wait time.
  ASSessionLease lease(std::chrono::milliseconds wait);

  std::size_t maxSize() const;
  // Sessions open now, leased or idle.
  std::size_t size() const;
  // Sessions leased now.
  std::size_t inUse() const;
  ASDatabase database() const;

private:
  CountedRef<ASSessionPoolImp> imp_;
};

} // namespace rdbms
