#pragma once
// Captures the lines written to rdbms::logger while it lives, at the level given.
// Lines may come from any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "rdbms/platform/Logger.h"

namespace dorvan_test {

class LogCapture {
public:
  struct Line {
    int level;
    std::string text;
  };

  explicit LogCapture(int level = Platform::Logger::Debug);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Only once no other thread writes lines any more.
  const std::vector<Line>& lines() const { return lines_; }
  std::vector<std::string> texts() const;
  bool contains(const std::string& text) const;
  void clear();
  // Waits until a line holding `fragment` was written (true), at most `within`.
  bool waitFor(const std::string& fragment, std::chrono::milliseconds within);

private:
  mutable std::mutex mutex_;
  std::condition_variable written_;
  std::vector<Line> lines_;
  int previousLevel_;
  Platform::Logger::Sink previousSink_;
};

} // namespace dorvan_test
