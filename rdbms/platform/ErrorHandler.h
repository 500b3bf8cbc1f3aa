#pragma once
// Error reports: a module name, an integer code and a message, delivered to an
// optional application-installed backend and an optional logger.

#include "rdbms/platform/Export.h"
#include <memory>
#include <sstream>
#include <string>

namespace Platform {

class Logger;

namespace ErrorHandler {

// Receives finished error reports; installed by the application.
class DORVAN_API Backend {
public:
  virtual ~Backend() = default;
  virtual void report(const char* module, int code, const std::string& message) = 0;
};

// Collects one report while it lives and delivers it when destroyed. When
// neither a backend nor a logger is given, nobody listens and stream() is null.
class DORVAN_API ErrorStream {
public:
  ErrorStream(Backend* backend, Logger* logger, const char* module, int code);
  ~ErrorStream();
  ErrorStream(const ErrorStream&) = delete;
  ErrorStream& operator=(const ErrorStream&) = delete;

  std::ostream* stream() { return text_.get(); }

private:
  Backend* backend_;
  Logger* logger_;
  const char* module_;
  int code_;
  std::unique_ptr<std::ostringstream> text_;
};

} // namespace ErrorHandler
} // namespace Platform
