#include "rdbms/db/ASSessionPool.h"

#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "rdbms/db/ASCursor.h"

#include <boost/optional.hpp>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace rdbms {

class ASSessionPoolImp : public Reference {
public:
  using Clock = std::chrono::steady_clock;

  ASSessionPoolImp(const ASDatabase& database, const ASSessionPool::Options& options)
      : database_(database), options_(options), slots_(options.maxSize), leased_(0), open_(0) {
    if (options.maxSize == 0)
      processError(RDBMS_GENERAL_ERROR, "[ASSessionPool]: a pool needs room for at least one session.");
    if (options.waitTimeout.count() < 0 || options.checkAfter.count() < 0)
      processError(RDBMS_GENERAL_ERROR, "[ASSessionPool]: a wait or check time cannot be negative.");
    // Every slot is empty; both lists get the room they can ever need, so
    // leasing and giving back never allocate.
    idle_.reserve(options.maxSize);
    empty_.reserve(options.maxSize);
    for (std::size_t i = options.maxSize; i > 0; --i)
      empty_.push_back(i - 1);
  }

  ASSessionLease lease(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
      if (!idle_.empty()) {
        // The session given back last: the likeliest to be alive, and the others may idle out.
        const std::size_t slot = idle_.back();
        idle_.pop_back();
        ++leased_;
        const bool check =
            options_.checkAfter.count() == 0 || Clock::now() - slots_[slot].returnedAt >= options_.checkAfter;
        lock.unlock();
        if (check)
          checkOrReplace(slot);
        return ASSessionLease(*this, slot);
      }
      if (!empty_.empty()) {
        const std::size_t slot = empty_.back();
        empty_.pop_back();
        ++leased_;
        ++open_;
        lock.unlock();
        open(slot);
        return ASSessionLease(*this, slot);
      }
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() && empty_.empty())
        processError(RDBMS_GENERAL_ERROR, "[ASSessionPool]: All " + std::to_string(options_.maxSize) +
                                              " sessions are in use; none was given back within " +
                                              std::to_string(wait.count()) + " ms.");
    }
  }

  // Called by the lease that holds `slot`, on its own thread.
  void giveBack(std::size_t slot, bool keep) noexcept {
    Slot& s = slots_[slot];
    if (keep && s.session)
      keep = reset(*s.session);
    if (!keep)
      s.session = boost::none; // closes the connection, outside the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --leased_;
      if (s.session) {
        s.returnedAt = Clock::now();
        idle_.push_back(slot);
      } else {
        --open_;
        empty_.push_back(slot);
      }
    }
    cv_.notify_one();
  }

  ASSession& session(std::size_t slot) { return *slots_[slot].session; }

  const ASSessionPool::Options& options() const { return options_; }
  std::size_t maxSize() const { return options_.maxSize; }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }
  std::size_t inUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return leased_;
  }
  const ASDatabase& database() const { return database_; }

private:
  struct Slot {
    boost::optional<ASSession> session;
    Clock::time_point returnedAt;
  };

  // Opens the session of an empty slot that the caller holds; frees the slot again when that fails.
  void open(std::size_t slot) {
    try {
      slots_[slot].session = database_.session();
    } catch (...) {
      giveBack(slot, false);
      throw;
    }
  }

  void checkOrReplace(std::size_t slot) {
    ASSession& session = *slots_[slot].session;
    std::string reason;
    if (database_.imp().isSessionReady(session, reason))
      return;
    RDBMS_LOG(30) << "[ASSessionPool]: a session is replaced: " << reason;
    try {
      // On a cluster the new connection goes to another node: the check has
      // set this one back.
      session.reinit();
    } catch (...) {
      giveBack(slot, false);
      throw;
    }
  }

  // What a borrower may have changed, undone; false when the session is unusable.
  bool reset(ASSession& session) noexcept {
    session.implementation().warnIfChangesAreLost("is returned to its pool");
    // Whatever the borrower's transaction did is ended without a commit below:
    // what was read or written in it must not be served to anyone as kept.
    session.implementation().notifyTransactionEnd(false);
    try {
      if (database_.imp().resetSession(session))
        return true;
      RDBMS_LOG(30) << "[ASSessionPool]: a session given back is closed: it cannot be put back as it was.";
    } catch (const std::exception& e) {
      RDBMS_LOG(30) << "[ASSessionPool]: a session given back is closed: " << e.what();
    } catch (...) {
    }
    return false;
  }

  ASDatabase database_;
  const ASSessionPool::Options options_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  // A slot is leased (in neither list), idle (open, in idle_) or empty (closed, in empty_).
  std::vector<Slot> slots_;
  std::vector<std::size_t> idle_;
  std::vector<std::size_t> empty_;
  std::size_t leased_;
  std::size_t open_;
};

// ---- ASSessionLease

ASSessionLease::ASSessionLease() noexcept : pool_(nullptr), slot_(0) {}

ASSessionLease::ASSessionLease(ASSessionPoolImp& pool, std::size_t slot) noexcept : pool_(pool), slot_(slot) {}

ASSessionLease::ASSessionLease(ASSessionLease&& other) noexcept : pool_(other.pool_), slot_(other.slot_) {
  other.pool_ = nullptr;
}

ASSessionLease& ASSessionLease::operator=(ASSessionLease&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = other.pool_;
    slot_ = other.slot_;
    other.pool_ = nullptr;
  }
  return *this;
}

ASSessionLease::~ASSessionLease() { release(); }

ASSession& ASSessionLease::session() const {
  if (!pool_)
    processError(RDBMS_GENERAL_ERROR, "[ASSessionLease]: the lease holds no session.");
  return pool_->session(slot_);
}

void ASSessionLease::release() noexcept { end(true); }

void ASSessionLease::discard() noexcept { end(false); }

void ASSessionLease::end(bool keep) noexcept {
  if (!pool_)
    return;
  pool_->giveBack(slot_, keep);
  // Released only now: this lease may be what keeps the pool alive.
  pool_ = nullptr;
}

// ---- ASSessionPool

namespace {

ASSessionPool::Options withSize(std::size_t maxSize, std::chrono::milliseconds waitTimeout) {
  ASSessionPool::Options options;
  options.maxSize = maxSize;
  options.waitTimeout = waitTimeout;
  return options;
}

} // namespace

ASSessionPool::ASSessionPool(const ASDatabase& database, const Options& options)
    : imp_(*new ASSessionPoolImp(database, options)) {}

ASSessionPool::ASSessionPool(const ASDatabase& database, std::size_t maxSize, std::chrono::milliseconds waitTimeout)
    : ASSessionPool(database, withSize(maxSize, waitTimeout)) {}

ASSessionPool::ASSessionPool(const ASSessionPool&) = default;
ASSessionPool& ASSessionPool::operator=(const ASSessionPool&) = default;
ASSessionPool::~ASSessionPool() = default;

ASSessionLease ASSessionPool::lease() { return imp_->lease(imp_->options().waitTimeout); }

ASSessionLease ASSessionPool::lease(std::chrono::milliseconds wait) { return imp_->lease(wait); }

std::size_t ASSessionPool::maxSize() const { return imp_->maxSize(); }

std::size_t ASSessionPool::size() const { return imp_->size(); }

std::size_t ASSessionPool::inUse() const { return imp_->inUse(); }

ASDatabase ASSessionPool::database() const { return imp_->database(); }

} // namespace rdbms
