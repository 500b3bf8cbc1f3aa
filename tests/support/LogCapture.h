#pragma once
// Captures the lines written to rdbms::logger while it lives, at the level given.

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

  const std::vector<Line>& lines() const { return lines_; }
  std::vector<std::string> texts() const;
  bool contains(const std::string& text) const;
  void clear() { lines_.clear(); }

private:
  std::vector<Line> lines_;
  int previousLevel_;
  Platform::Logger::Sink previousSink_;
};

} // namespace dorvan_test
