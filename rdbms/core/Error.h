#pragma once
// The library's globals and processError, the one way a failure is reported:
// a report to the error facility, then an ASError (a std::logic_error). The
// error codes are declared with ASError.

#include "rdbms/core/ASError.h"
#include "rdbms/platform/Export.h"
#include "rdbms/platform/ErrorHandler.h"
#include "rdbms/platform/Logger.h"

#include <string>
#include <type_traits>

namespace rdbms {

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

namespace detail {
// The report is complete (delivered) before anything is thrown.
inline void reportError(RDBMS_ERROR code, const std::string& message) {
  Platform::ErrorHandler::ErrorStream report(error.backend, error.useLogger ? error.logger : nullptr, error.module,
                                             code);
  if (std::ostream* os = report.stream())
    *os << message;
}
} // namespace detail

// Reports `failure` (its code and message) and throws it, as the class it is:
// for failures made elsewhere (a batch's row, a COMMIT of unknown outcome, a
// failure told again under a message of its own).
template <class Failure, class = std::enable_if_t<std::is_base_of<ASError, Failure>::value>>
[[noreturn]] void processError(const Failure& failure) {
  detail::reportError(failure.code(), failure.what());
  throw failure;
}

[[noreturn]] inline void processError(RDBMS_ERROR code, const std::string& message) {
  detail::reportError(code, message);
  throw ASError(code, message);
}

// For failures the driver reported: the error also carries the first
// diagnostic record's SQLSTATE and native error number, read by the standard
// rules alone (the diagnostics of a connection are read by its backend's rules).
[[noreturn]] inline void processError(RDBMS_ERROR code, const std::string& message, const std::string& sqlState,
                                      int nativeError) {
  detail::reportError(code, message);
  throw ASError(code, message, sqlState, nativeError);
}

} // namespace rdbms
