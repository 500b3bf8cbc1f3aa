#pragma once
// Error codes, the library's globals and processError, the one way a failure
// is reported: a report to the error facility, then std::logic_error.

#include "rdbms/core/Export.h"
#include "rdbms/platform/ErrorHandler.h"
#include "rdbms/platform/Logger.h"

#include <stdexcept>
#include <string>

namespace rdbms {

enum RDBMS_ERROR {
  RDBMS_GENERAL_ERROR = 1000,
  RDBMS_CONNECTION_ERROR = 1001,
  RDBMS_INTEGRITY_ERROR = 1002,
  RDBMS_DUPLICATE_KEY_ERROR = 1003
};

// Where error reports go. An application may change it before it uses the library.
struct DORVAN_API ErrorRecord {
  Platform::ErrorHandler::Backend* backend;
  Platform::Logger* logger;
  const char* module;
  bool useLogger;
};

extern DORVAN_API const char* const ModuleId;
extern DORVAN_API Platform::Logger logger;
extern DORVAN_API ErrorRecord error;

// The environment variable read at load time for the level of `logger`.
extern DORVAN_API const char* const LogLevelVariable;

[[noreturn]] inline void processError(RDBMS_ERROR code, const std::string& message) {
  {
    Platform::ErrorHandler::ErrorStream report(error.backend, error.useLogger ? error.logger : nullptr, error.module,
                                               code);
    if (std::ostream* os = report.stream())
      *os << message;
  }
  throw std::logic_error(message);
}

} // namespace rdbms
