#pragma once
// For tests of code that used to deadlock or wait for ever: runs the body on a
// thread of its own and ends the program at once when it does not finish,
// instead of leaving the suite hanging until its time-out.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace dorvan_test {

// `beforeAbort` runs when the body did not finish, just before the program
// ends: for what must not outlive the test (a server it paused, say).
template <class F, class G> void finishesOrAborts(F body, G beforeAbort) {
  std::packaged_task<void()> task(std::move(body));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    beforeAbort();
    std::fprintf(stderr, "deadlock: the body did not finish within 30 s\n");
    std::_Exit(1);
  }
  runner.join();
  done.get();
}

template <class F> void finishesOrAborts(F body) {
  finishesOrAborts(std::move(body), [] {});
}

} // namespace dorvan_test
