#pragma once
// Helpers shared by the ODBC tests: the message of a failure and the codes
// handed to the error facility.

#include "rdbms/core/Error.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace odbc_test {

// Records the codes handed to the error facility while it lives.
class ReportedCodes : Platform::ErrorHandler::Backend {
public:
  ReportedCodes() : saved_(rdbms::error) { rdbms::error.backend = this; }
  ~ReportedCodes() override { rdbms::error = saved_; }
  int last() const { return codes_.empty() ? 0 : codes_.back(); }

private:
  void report(const char*, int code, const std::string&) override { codes_.push_back(code); }
  rdbms::ErrorRecord saved_;
  std::vector<int> codes_;
};

// The message of the logic_error that `f` throws, or "not thrown".
template <class F> std::string failure(F f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "not thrown";
}

} // namespace odbc_test
