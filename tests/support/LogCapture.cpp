#include "tests/support/LogCapture.h"

#include "rdbms/core/Error.h"

namespace dorvan_test {

LogCapture::LogCapture(int level) : previousLevel_(rdbms::logger.level()) {
  previousSink_ = rdbms::logger.setSink([this](const std::string&, int lineLevel, const std::string& text) {
    lines_.push_back({lineLevel, text});
  });
  rdbms::logger.setLevel(level);
}

LogCapture::~LogCapture() {
  rdbms::logger.setLevel(previousLevel_);
  rdbms::logger.setSink(previousSink_);
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (const auto& l : lines_)
    out.push_back(l.text);
  return out;
}

bool LogCapture::contains(const std::string& text) const {
  for (const auto& l : lines_)
    if (l.text == text)
      return true;
  return false;
}

} // namespace dorvan_test
