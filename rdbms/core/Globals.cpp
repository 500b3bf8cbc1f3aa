/*
 * Defines the library's globals; applyEnvironment, defined after logger in this unit, is
 * initialised after it and sets its level from the environment.
 */
#include "rdbms/core/Error.h"

namespace rdbms {

const char* const ModuleId = "RDBMS";
const char* const LogLevelVariable = "DORVAN_LOG_LEVEL";

Platform::Logger logger(ModuleId);

ErrorRecord error = {nullptr, &logger, ModuleId, false};

namespace {
struct ApplyEnvironment {
  ApplyEnvironment() { logger.setLevelFromEnvironment(LogLevelVariable); }
} applyEnvironment;
} // namespace

} // namespace rdbms
