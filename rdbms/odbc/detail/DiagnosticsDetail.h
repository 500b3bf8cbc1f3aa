#pragma once
// Internal: the diagnostics routine with its source of diagnostic records made
// replaceable, so that the record sequences no real driver produces on demand
// (several records, unusual SQLSTATEs, failures of SQLGetDiagRec itself) can be
// exercised. Not part of the installed interface.

#include "rdbms/core/ErrorRules.h"
#include "rdbms/platform/Export.h"

#include <sql.h>

#include <functional>
#include <string>
#include <vector>

namespace rdbms {
namespace detail {

// Has the shape of SQLGetDiagRec, which is what the public functions use.
using DiagRecSource =
    std::function<SQLRETURN(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                            SQLINTEGER* nativeError, SQLCHAR* text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength)>;

// Which return codes a check lets through.
enum class Accept { Success, SuccessWithInfo, SuccessWithInfoWithData };

// One diagnostic record: its SQLSTATE as the driver gave it, the native error number and the text.
struct DiagnosticRecord {
  std::string state;
  SQLINTEGER nativeError;
  std::string text;
};

// Every diagnostic record of `handle`, in order, for the call that returned
// `returnCode`. Fails (code 1000) when SQLGetDiagRec itself fails or finds no record.
DORVAN_API std::vector<DiagnosticRecord> readDiagnostics(short returnCode, short handleType, void* handle,
                                                         const DiagRecSource& source);
// Reports `record` as a failure: its text, with the code its SQLSTATE and native
// error choose, and that SQLSTATE and native error. The record is read by
// `rules`, the server's rules (null: the standard reading alone), here and below.
[[noreturn]] DORVAN_API void reportRecord(const DiagnosticRecord& record, const ASErrorRules* rules = nullptr);

DORVAN_API short check(short returnCode, short handleType, void* handle, Accept accepted, const DiagRecSource& source,
                       const ASErrorRules* rules = nullptr);
DORVAN_API void handleError(short returnCode, short handleType, void* handle, bool infoOnly,
                            const DiagRecSource& source, const ASErrorRules* rules = nullptr);

} // namespace detail
} // namespace rdbms
