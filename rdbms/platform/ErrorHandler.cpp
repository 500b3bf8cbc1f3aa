/*
 * Collects one error message while an ErrorStream lives, then hands it on when the ErrorStream is
 * destroyed: to the logger as a formatted error line, and to the backend as module, code and text.
 */
#include "rdbms/platform/ErrorHandler.h"

#include "rdbms/platform/Logger.h"

namespace Platform {
namespace ErrorHandler {

ErrorStream::ErrorStream(Backend* backend, Logger* logger, const char* module, int code)
    : backend_(backend), logger_(logger), module_(module ? module : ""), code_(code) {
  // With no receiver, no stream is allocated, so stream() returns null and the destructor does
  // nothing.
  if (backend_ || logger_)
    text_ = std::make_unique<std::ostringstream>();
}

ErrorStream::~ErrorStream() {
  if (!text_)
    return;
  try {
    const std::string message = text_->str();
    if (logger_) {
      std::ostringstream line;
      line << "error " << code_ << " in " << module_ << ": " << message;
      logger_->write(Logger::Error, line.str());
    }
    if (backend_)
      backend_->report(module_, code_, message);
  } catch (...) {
    // Reporting is best effort; the caller's exception follows regardless.
  }
}

} // namespace ErrorHandler
} // namespace Platform
