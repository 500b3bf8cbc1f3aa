/*
 * Implements the out-of-line parts of the one-thread-at-a-time check. They are the waiting entry,
 * which keeps retrying the owner slot until it is free, and the error raised when another thread
 * is inside.
 */
#include "rdbms/core/ConcurrentUse.h"

#include "rdbms/core/Error.h"

#include <chrono>
#include <string>

namespace rdbms {

constexpr ConcurrentUseCheck::Waiting ConcurrentUseCheck::waiting;

bool ConcurrentUseCheck::enterWaiting() noexcept {
  const std::thread::id self = std::this_thread::get_id();
  for (unsigned int tries = 0;; ++tries) {
    std::thread::id expected;
    // The exchange succeeds only while owner_ holds the default id, meaning nobody is inside; on
    // failure, expected receives the current owner.
    if (owner_.compare_exchange_strong(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
    // Our own id means an outer Scope on this thread is already inside; false makes this nested
    // Scope leave nothing when it ends.
    if (expected == self)
      return false;
    // The other thread's call may wait for the server: first a few turns, then naps.
    if (tries < 100)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ConcurrentUseCheck::inUse() const {
  processError(RDBMS_GENERAL_ERROR, std::string("[RDBMS]: the ") + what_ +
                                        " is in use by another thread; a session and what is made from it (cursors, "
                                        "statements, caches) are used by one thread at a time.");
}

} // namespace rdbms
