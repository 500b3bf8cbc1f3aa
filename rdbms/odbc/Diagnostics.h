#pragma once
#include "rdbms/platform/Export.h"
// Judging ODBC return codes. Every ODBC call of the library passes its return
// code to one of the three check functions, which differ only in the codes they
// accept; anything else is turned into an ASError (a std::logic_error) carrying
// the driver's diagnostic texts, with an error code chosen from the first
// record's SQLSTATE, and that record's SQLSTATE and native error number.

namespace rdbms {

// Accepts SQL_SUCCESS only.
DORVAN_API short CheckSuccess(short returnCode, short handleType, void* handle);
// Accepts SQL_SUCCESS and SQL_SUCCESS_WITH_INFO; the warning is logged.
DORVAN_API short CheckSuccessWithInfo(short returnCode, short handleType, void* handle);
// Accepts SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (logged) and SQL_NO_DATA.
DORVAN_API short CheckSuccessWithInfoWithData(short returnCode, short handleType, void* handle);

// Collects the diagnostic records of `handle` and reports them through
// processError, or, with `infoOnly`, logs them at level 50 and returns.
DORVAN_API void handleError(short returnCode, short handleType, void* handle, bool infoOnly);

// `text`, or an empty string when it is null: for logging optional catalog arguments.
DORVAN_API const unsigned char* getStrForLogging(const unsigned char* text);

} // namespace rdbms
