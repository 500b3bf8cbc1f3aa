#pragma once
// The mapping between ODBC SQL data types and the library's type codes, and
// the column size a buffer declares when it is bound as a parameter.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/DBType.h"

#include <sql.h>
#include <sqlext.h>

namespace rdbms {

// The library type for a column that ODBC describes by SQL data type, column
// size and decimal digits; NUMERIC and DECIMAL columns without decimals map to
// integers when every value of their size fits (up to 18 digits), others to
// double when it gives back each value (up to 15 digits) and otherwise to
// their exact text, as TIME columns do (see isExactText). Fails with
// "[getDBTypePair]: unsupported SQL native type: <code>" for a type it has no
// buffer for.
DORVAN_API DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits);

// The ODBC SQL type that goes with a library type. Fails with
// "[getDBTypePair]: unsupported DBType type: <code>" for the types without one.
DORVAN_API DBTypePair getDBTypePair(DBType type);

// The column size reported to ODBC when `buffer` is bound as a parameter.
DORVAN_API SQLULEN getColumnSize(base_buffer& buffer);

// Text parameters whose buffer holds more than this many bytes travel as long
// data (LONGVARCHAR), which the drivers accept beyond the VARCHAR limit.
constexpr SQLLEN longDataThreshold = 8000;

// The SQL type a text parameter of `sqlType` is bound with when its buffer
// holds `bytes`: the long form past longDataThreshold, otherwise unchanged.
inline SQLSMALLINT parameterTypeFor(SQLSMALLINT sqlType, SQLLEN bytes) {
  if (bytes <= longDataThreshold)
    return sqlType;
  if (sqlType == SQL_WVARCHAR)
    return SQL_WLONGVARCHAR;
  if (sqlType == SQL_VARCHAR)
    return SQL_LONGVARCHAR;
  return sqlType;
}

// `pair`, the type for a column of `sqlType`, made to hold the column's range
// when the column is unsigned: an unsigned INT reaches 4 294 967 295, beyond
// the 32-bit buffer, and gets the 64-bit one. (An unsigned BIGINT keeps the
// 64-bit buffer, the widest integer there is: its values from 2^63 on fail
// when read.)
DORVAN_API DBTypePair unsignedColumnType(DBTypePair pair, int sqlType, bool isUnsigned);

} // namespace rdbms
