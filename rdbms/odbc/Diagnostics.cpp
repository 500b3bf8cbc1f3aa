/*
 * Turns ODBC return codes into errors or log lines. The check functions let through the codes
 * their Accept level allows and pass the rest to handleError. handleError reads every diagnostic
 * record of the handle through a DiagRecSource, joins their texts and reports them through
 * processError. The error code comes from classify, using the first record's SQLSTATE and native
 * number. The public functions read through the driver manager's SQLGetDiagRec, while the detail
 * versions take the record source as an argument.
 */
#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/detail/DiagnosticsDetail.h"

#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"

#include <sqlext.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace rdbms {

namespace {

const SQLSMALLINT messageBufferSize = 4096;

// Constant data, so concurrent diagnostics on different connections need no lock.
const struct {
  const char* state;
  RDBMS_ERROR code;
} sqlStateTable[] = {
    {"08001", RDBMS_CONNECTION_ERROR}, {"08002", RDBMS_CONNECTION_ERROR}, {"08003", RDBMS_CONNECTION_ERROR},
    {"08004", RDBMS_CONNECTION_ERROR}, {"08007", RDBMS_CONNECTION_ERROR}, {"08S01", RDBMS_CONNECTION_ERROR},
    {"23000", RDBMS_INTEGRITY_ERROR},  {"40002", RDBMS_INTEGRITY_ERROR},
};

// The native error number by which a server without a specific SQLSTATE reports a duplicate key.
const SQLINTEGER duplicateKeyNativeError = 2627;

// The code for a diagnostic record with SQLSTATE `state` and native error `nativeError`.
RDBMS_ERROR classify(std::string state, SQLINTEGER nativeError) {
  // Every integrity violation (class 23) counts as the generic one.
  if (state.compare(0, 2, "23") == 0)
    state = "23000";
  // Only the SQLSTATEs listed above get a code from the table; for example "23505" is first
  // rewritten to "23000" and yields RDBMS_INTEGRITY_ERROR.
  for (const auto& entry : sqlStateTable)
    if (state == entry.state)
      return entry.code;
  // A driver may report a connection that never came about (server unreachable
  // or refusing) as HY000; its native number tells, and the code says so as
  // for every other failed connect.
  if (ASError(RDBMS_GENERAL_ERROR, std::string(), state, static_cast<int>(nativeError)).isConnectFailure())
    return RDBMS_CONNECTION_ERROR;
  // Reached for states outside the table that ASError does not count as a failed connect: HY000
  // with native 2627 becomes RDBMS_DUPLICATE_KEY_ERROR, and HY000 with any other number becomes
  // RDBMS_GENERAL_ERROR.
  return nativeError == duplicateKeyNativeError ? RDBMS_DUPLICATE_KEY_ERROR : RDBMS_GENERAL_ERROR;
}

std::string quoted(long number) { return "\"" + std::to_string(number) + "\""; }

const detail::DiagRecSource& driverManager() {
  // A function-local static, initialized once even when first reached from several threads at
  // once.
  static const detail::DiagRecSource source = &SQLGetDiagRec;
  return source;
}

} // namespace

namespace detail {

std::vector<DiagnosticRecord> readDiagnostics(short returnCode, short handleType, void* handle,
                                              const DiagRecSource& source) {
  SQLCHAR message[messageBufferSize] = {0};
  SQLCHAR state[6] = {0};
  SQLINTEGER nativeError = 0;
  SQLSMALLINT textLength = 0;
  std::vector<DiagnosticRecord> records;
  // Record numbers start at 1 and rise until SQLGetDiagRec answers SQL_NO_DATA; the same buffers
  // are reused for each record.
  for (SQLSMALLINT record = 1;; ++record) {
    const SQLRETURN rc =
        source(handleType, handle, record, state, &nativeError, message, messageBufferSize, &textLength);
    if (rc == SQL_SUCCESS) {
      // The SQLSTATE is read up to five characters and the text up to the buffer's size, so an
      // unterminated buffer is never read past its end.
      records.push_back(
          {std::string(reinterpret_cast<const char*>(state), strnlen(reinterpret_cast<const char*>(state), 5)),
           nativeError,
           std::string(reinterpret_cast<const char*>(message),
                       strnlen(reinterpret_cast<const char*>(message), sizeof message))});
    } else if (rc == SQL_NO_DATA) {
      // A failed call with no record at all is itself reported as an error; after at least one
      // record, SQL_NO_DATA just ends the list.
      if (record == 1)
        processError(RDBMS_GENERAL_ERROR, "A previous ODBC call returned " + quoted(returnCode) +
                                              " but SQLGetDiagRec cannot find error message for it.");
      return records;
    } else if (rc == SQL_SUCCESS_WITH_INFO) {
      // The record's text did not come back whole in the buffer; which message is reported depends
      // on the length the driver gave back in textLength.
      processError(RDBMS_GENERAL_ERROR,
                   textLength > messageBufferSize
                       ? "SQLGetDiagRec returned that error message is more then 4K. It is too long."
                       : "SQLGetDiagRec returned SQL_SUCCESS_WITH_INFO and the returned text lenght is less then 4K.");
    } else if (rc == SQL_INVALID_HANDLE) {
      std::ostringstream os;
      os << "SQLGetDiagRec returned SQL_INVALID_HANDLE: " << handle;
      processError(RDBMS_GENERAL_ERROR, os.str());
    } else {
      processError(RDBMS_GENERAL_ERROR, "SQLGetDiagRec returned " + quoted(rc) + ". It is unsupported.");
    }
  }
}

void reportRecord(const DiagnosticRecord& record) {
  processError(classify(record.state, record.nativeError), record.text, record.state, record.nativeError);
}

void handleError(short returnCode, short handleType, void* handle, bool infoOnly, const DiagRecSource& source) {
  const std::vector<DiagnosticRecord> records = readDiagnostics(returnCode, handleType, handle, source);
  // The texts of all records, joined with nothing between them; only the first record's SQLSTATE counts.
  std::string text;
  for (const DiagnosticRecord& record : records)
    text += record.text;
  // Warnings accepted by a check function end here: they are logged and never thrown.
  if (infoOnly) {
    RDBMS_LOG(50) << "DIAGNOSTICS: " << text;
    return;
  }
  const DiagnosticRecord& first = records.front();
  processError(classify(first.state, first.nativeError), text, first.state, first.nativeError);
}

short check(short returnCode, short handleType, void* handle, Accept accepted, const DiagRecSource& source) {
  switch (returnCode) {
  case SQL_SUCCESS:
    return returnCode;
  case SQL_SUCCESS_WITH_INFO:
    // Under Accept::Success a warning counts as a failure and falls through to the reporting path
    // below.
    if (accepted == Accept::Success)
      break;
    handleError(returnCode, handleType, handle, true, source);
    return returnCode;
  // SQL_NO_DATA passes only under Accept::SuccessWithInfoWithData; under the other levels it is
  // reported like any failure.
  case SQL_NO_DATA:
    if (accepted == Accept::SuccessWithInfoWithData)
      return returnCode;
    break;
  default:
    break;
  }
  handleError(returnCode, handleType, handle, false, source);
  return returnCode; // not reached: a failure always throws
}

} // namespace detail

short CheckSuccess(short returnCode, short handleType, void* handle) {
  return detail::check(returnCode, handleType, handle, detail::Accept::Success, driverManager());
}

short CheckSuccessWithInfo(short returnCode, short handleType, void* handle) {
  return detail::check(returnCode, handleType, handle, detail::Accept::SuccessWithInfo, driverManager());
}

short CheckSuccessWithInfoWithData(short returnCode, short handleType, void* handle) {
  return detail::check(returnCode, handleType, handle, detail::Accept::SuccessWithInfoWithData, driverManager());
}

void handleError(short returnCode, short handleType, void* handle, bool infoOnly) {
  detail::handleError(returnCode, handleType, handle, infoOnly, driverManager());
}

const unsigned char* getStrForLogging(const unsigned char* text) {
  static const unsigned char empty[1] = {0};
  // Returns a static empty string, so a null argument can be streamed into a log line.
  return text ? text : empty;
}

} // namespace rdbms
