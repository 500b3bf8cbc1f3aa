#pragma once
// Reading failures in tests: the message of the std::logic_error an action
// throws, and the codes the library hands to its error facility.

#include "rdbms/core/Error.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dorvan_test {

// The message of the std::logic_error that `action` throws, or "no error".
template <class F> std::string errorOf(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no error";
}

// Records the reports handed to the error facility (rdbms::error) while it
// lives, and puts the facility back as it was when it ends.
class ReportedCodes : Platform::ErrorHandler::Backend {
public:
  ReportedCodes() : saved_(rdbms::error) { rdbms::error.backend = this; }
  ~ReportedCodes() override { rdbms::error = saved_; }
  ReportedCodes(const ReportedCodes&) = delete;
  ReportedCodes& operator=(const ReportedCodes&) = delete;

  const std::vector<int>& codes() const { return codes_; }
  // The code of the last report, or 0 when there was none.
  int last() const { return codes_.empty() ? 0 : codes_.back(); }

private:
  void report(const char*, int code, const std::string&) override { codes_.push_back(code); }
  rdbms::ErrorRecord saved_;
  std::vector<int> codes_;
};

} // namespace dorvan_test
