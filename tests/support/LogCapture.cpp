/*
 * Installs a sink on rdbms::logger that appends each line under a mutex and wakes any waiters. The
 * destructor puts back both the previous sink and the previous level.
 */
#include "tests/support/LogCapture.h"

#include "rdbms/core/Error.h"

namespace dorvan_test {

LogCapture::LogCapture(int level) : previousLevel_(rdbms::logger.level()) {
  // The sink may run on any writing thread, and the lock is released before notify_all so a woken
  // waiter can take it at once.
  previousSink_ = rdbms::logger.setSink([this](const std::string&, int lineLevel, const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({lineLevel, text});
    }
    written_.notify_all();
  });
  rdbms::logger.setLevel(level);
}

LogCapture::~LogCapture() {
  rdbms::logger.setLevel(previousLevel_);
  rdbms::logger.setSink(previousSink_);
}

std::vector<std::string> LogCapture::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& l : lines_)
    out.push_back(l.text);
  return out;
}

bool LogCapture::contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.text == text)
      return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

bool LogCapture::waitFor(const std::string& fragment, std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before any waiting, so a line written earlier counts at once; false
  // means no matching line arrived within `within`.
  return written_.wait_for(lock, within, [&] {
    for (const auto& l : lines_)
      if (l.text.find(fragment) != std::string::npos)
        return true;
    return false;
  });
}

} // namespace dorvan_test
