#pragma once
// ConcurrentUseCheck: detects an object meant for one thread at a time (an
// ODBC connection with its statements, a session) being used by two threads
// at once. Every operation enters it for its duration; a second thread that
// enters meanwhile fails at once with a clear error, instead of interleaving
// its calls with the first thread's inside the driver (which hangs, or mixes
// up the two threads' results). It locks nothing: the one thread pays an
// uncontended atomic exchange per operation, and whoever comes second fails.

#include "rdbms/platform/Export.h"

#include <atomic>
#include <thread>

namespace rdbms {

class DORVAN_API ConcurrentUseCheck {
public:
  // `what` names the object in the error, for example "connection".
  explicit ConcurrentUseCheck(const char* what) noexcept : what_(what), owner_(std::thread::id()) {}
  ConcurrentUseCheck(const ConcurrentUseCheck&) = delete;
  ConcurrentUseCheck& operator=(const ConcurrentUseCheck&) = delete;

  struct Waiting {};
  // The tag of a scope that waits: ConcurrentUseCheck::Scope scope(check, ConcurrentUseCheck::waiting).
  static constexpr Waiting waiting{};

  // Held for the duration of one operation. Entering again on the thread
  // that is inside passes, and leaves nothing when it ends.
  class Scope {
  public:
    // Fails when another thread is inside.
    explicit Scope(ConcurrentUseCheck& check) : check_(check.enter() ? &check : nullptr) {}
    // Waits while another thread is inside: for destructors, which cannot fail.
    Scope(ConcurrentUseCheck& check, Waiting) noexcept : check_(check.enterWaiting() ? &check : nullptr) {}
    ~Scope() {
      if (check_)
        check_->leave();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    ConcurrentUseCheck* check_;
  };

private:
  // True when this call entered; false when the calling thread was inside already.
  bool enter() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected;
    if (owner_.compare_exchange_strong(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
    if (expected == self)
      return false;
    inUse();
  }
  bool enterWaiting() noexcept;
  void leave() noexcept { owner_.store(std::thread::id(), std::memory_order_release); }
  [[noreturn]] void inUse() const;

  const char* what_;
  std::atomic<std::thread::id> owner_;
};

} // namespace rdbms
