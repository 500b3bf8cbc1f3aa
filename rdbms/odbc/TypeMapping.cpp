#include "rdbms/odbc/TypeMapping.h"

#include "rdbms/core/Error.h"

#include <sqlext.h>

#include <string>

namespace rdbms {

DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits) {
  switch (sqlType) {
  case SQL_BIGINT:
  case SQL_C_SBIGINT:
    return {DB_BIGINT, SQL_BIGINT};
  case SQL_INTEGER:
  case SQL_SMALLINT:
  case SQL_TINYINT:
  case SQL_C_SLONG:
    return {DB_INTEGER, SQL_INTEGER};
  case SQL_GUID:
    // Its 36 characters of text: no buffer holds the binary structure, and a
    // column read fails without one. Sent back as a GUID, which the server
    // takes from that text.
    return {DB_VARCHAR, SQL_GUID};
  case SQL_BIT:
    // A boolean, held as 0 or 1; sent back as a bit, which a server with a
    // boolean type takes for one (an integer it would refuse).
    return {DB_INTEGER, SQL_BIT};
  case SQL_WVARCHAR:
  case SQL_WLONGVARCHAR:
    return {DB_VARCHAR, SQL_WCHAR};
  case SQL_WCHAR:
    return {DB_CHAR, SQL_WCHAR};
  case SQL_BINARY:
  case SQL_VARBINARY:
  case SQL_LONGVARBINARY:
    return {DB_BINARY, SQL_BINARY};
  case SQL_VARCHAR:
  case SQL_LONGVARCHAR:
    return {DB_VARCHAR, SQL_CHAR};
  case SQL_CHAR:
    return {DB_CHAR, SQL_CHAR};
  case SQL_NUMERIC:
  case SQL_DECIMAL:
    // Whole numbers that fit a 32- or 64-bit integer are held as one. 19
    // digits reach 9 999 999 999 999 999 999, beyond the 64-bit range.
    if (decimalDigits == 0 && columnSize <= 9)
      return {DB_INTEGER, sqlType};
    if (decimalDigits == 0 && columnSize >= 10 && columnSize <= 18)
      return {DB_BIGINT, sqlType};
    // A double gives back every number of up to 15 significant digits; wider
    // ones come as their exact text, the SQL type kept to say what it holds.
    if (columnSize <= doubleDigits)
      return {DB_DOUBLE, SQL_DOUBLE};
    return {DB_VARCHAR, sqlType};
  case SQL_FLOAT:
  case SQL_REAL:
  case SQL_DOUBLE:
    return {DB_DOUBLE, SQL_DOUBLE};
  case SQL_TIME:
  case SQL_TYPE_TIME:
    // A duration, not a time of day: it may be negative or pass 24 hours.
    return {DB_VARCHAR, SQL_TYPE_TIME};
  case SQL_DATE:
  case SQL_TIMESTAMP:
  case SQL_TYPE_DATE:
  case SQL_TYPE_TIMESTAMP:
    return {DB_TIMESTAMP, SQL_TYPE_TIMESTAMP};
  default:
    processError(RDBMS_GENERAL_ERROR, "[getDBTypePair]: unsupported SQL native type: " + std::to_string(sqlType));
  }
}

DBTypePair getDBTypePair(DBType type) {
  switch (type) {
  case DB_VARCHAR:
    return {DB_VARCHAR, SQL_WVARCHAR};
  case DB_INTEGER:
    return {DB_INTEGER, SQL_INTEGER};
  case DB_DOUBLE:
    return {DB_DOUBLE, SQL_DOUBLE};
  case DB_CHAR:
    return {DB_CHAR, SQL_VARCHAR};
  case DB_BIGINT:
    return {DB_BIGINT, SQL_BIGINT};
  case DB_GUID:
    return {DB_GUID, SQL_GUID};
  case DB_BINARY:
    return {DB_BINARY, SQL_VARBINARY};
  case DB_TIMESTAMP:
    return {DB_TIMESTAMP, SQL_TYPE_TIMESTAMP};
  default:
    processError(RDBMS_GENERAL_ERROR, "[getDBTypePair]: unsupported DBType type: " + std::to_string(type));
  }
}

SQLULEN getColumnSize(base_buffer& buffer) {
  switch (buffer.getRDBMSType()) {
  case DB_DOUBLE:
    return 53; // binary digits of the mantissa
  case DB_TIMESTAMP:
    return 23; // yyyy-mm-dd hh:mm:ss.fff
  case DB_VARCHAR:
  case DB_CHAR:
  case DB_GUID:
  case DB_BINARY:
  case DB_FIXED_CHAR: {
    const int size = buffer.columnSize();
    return size > 0 ? static_cast<SQLULEN>(size) : 1;
  }
  default:
    return 1;
  }
}

DBTypePair unsignedColumnType(DBTypePair pair, int sqlType, bool isUnsigned) {
  if (isUnsigned && pair.type == DB_INTEGER && sqlType == SQL_INTEGER)
    return {DB_BIGINT, SQL_BIGINT};
  return pair;
}

} // namespace rdbms
