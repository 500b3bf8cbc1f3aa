#pragma once
// Diagnostic lines on rdbms::logger. The streamed operands are evaluated only
// when the logger accepts the level:
//   RDBMS_LOG(40) << "Prepare [" << handle << "]: " << text;

#include "rdbms/core/Error.h"

// A for statement rather than if/else, so the macro nests inside the caller's
// own if/else without stealing its else.
#define RDBMS_LOG(level)                                                                                               \
  for (bool rdbms_log_once_ = ::rdbms::logger.enabled(level); rdbms_log_once_; rdbms_log_once_ = false)                \
  ::Platform::Logger::Entry(::rdbms::logger, (level)).stream()
