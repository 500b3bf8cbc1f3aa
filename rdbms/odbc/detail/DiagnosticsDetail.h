#pragma once
// Internal: the diagnostics routine with its source of diagnostic records made
// replaceable, so that the record sequences no real driver produces on demand
// (several records, unusual SQLSTATEs, failures of SQLGetDiagRec itself) can be
// exercised. Not part of the installed interface.

#include "rdbms/core/Export.h"

#include <sql.h>

#include <functional>

namespace rdbms {
namespace detail {

// Has the shape of SQLGetDiagRec, which is what the public functions use.
using DiagRecSource =
    std::function<SQLRETURN(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                            SQLINTEGER* nativeError, SQLCHAR* text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength)>;

// Which return codes a check lets through.
enum class Accept { Success, SuccessWithInfo, SuccessWithInfoWithData };

DORVAN_API short check(short returnCode, short handleType, void* handle, Accept accepted, const DiagRecSource& source);
DORVAN_API void handleError(short returnCode, short handleType, void* handle, bool infoOnly,
                            const DiagRecSource& source);

} // namespace detail
} // namespace rdbms
