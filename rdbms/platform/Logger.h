#pragma once
// A named logger with a numeric verbosity level and a replaceable sink.
//
// Levels grow with detail: a line at level L is written when L <= level().
// The usual steps are 10 (errors), 30 (warnings), 40 (statements), 50 (debug).

#include "rdbms/platform/Export.h"
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace Platform {

class DORVAN_API Logger {
public:
  enum Level { Off = 0, Error = 10, Warning = 30, Info = 40, Debug = 50 };

  // Receives every written line; the default sink writes to standard error.
  using Sink = std::function<void(const std::string& name, int level, const std::string& text)>;

  explicit Logger(const char* name, int level = Error);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& name() const { return name_; }
  int level() const { return level_.load(std::memory_order_relaxed); }
  void setLevel(int level) { level_.store(level, std::memory_order_relaxed); }
  bool enabled(int level) const { return level <= this->level(); }

  // Sets the level from an environment variable holding a number or one of
  // "off", "error", "warning", "info", "debug". Returns false (and keeps the
  // level) when the variable is unset or unreadable.
  bool setLevelFromEnvironment(const char* variable);
  static bool parseLevel(const std::string& text, int& level);

  // Replaces the sink and returns the previous one; an empty sink restores the
  // default. Waits while another thread is handing lines to the old sink, so
  // that its owner may release it once this returns.
  Sink setSink(Sink sink);

  // Hands one finished line to the sink if the level allows it. The sink is
  // called outside the logger's lock, one line at a time and in the order the
  // lines were written, so a sink may itself log or report a failure through
  // the logger: such a line is delivered after the current one. A sink that
  // throws loses only its own line.
  void write(int level, const std::string& text);

  // One log line, collected while the entry lives and written when it ends,
  // unless an exception is unwinding through the code that built it.
  class DORVAN_API Entry {
  public:
    Entry(Logger& logger, int level);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    std::ostream& stream() { return text_; }
    template <class T> Entry& operator<<(const T& value) {
      text_ << value;
      return *this;
    }

  private:
    Logger& logger_;
    int level_;
    int exceptions_;
    std::ostringstream text_;
  };

private:
  std::string name_;
  std::atomic<int> level_;
  std::mutex mutex_;
  // Signalled when no thread is delivering lines any more.
  std::condition_variable idle_;
  // Null for the default sink; shared so that a delivery in progress keeps the one it started with.
  std::shared_ptr<const Sink> sink_;
  // Lines written but not yet delivered, and whether (and on which thread) a delivery runs.
  std::deque<std::pair<int, std::string>> pending_;
  bool delivering_ = false;
  std::thread::id deliverer_;
};

} // namespace Platform
