#pragma once
// The library's column type codes, their pairing with ODBC SQL types, the
// string binding kinds and the ODBC length/indicator cell.

#include "rdbms/platform/Export.h"
#include <sql.h>

namespace rdbms {

// The numbers are part of messages and of the serialised record format.
enum DBType {
  DB_VARCHAR = 1,
  DB_NUMBER = 2,
  DB_INTEGER = 3,
  DB_DOUBLE = 4,
  DB_CHAR = 5,
  DB_BIGINT = 16,
  DB_BLOB = 85,
  DB_GUID = 86,
  DB_BINARY = 95,
  DB_FIXED_CHAR = 96,
  DB_TIMESTAMP = 100
};

// The codes served by the string buffers (DBStr, DBVStr) and by the binary buffer (DBBlob).
constexpr bool isCharacterType(DBType type) { return type == DB_VARCHAR || type == DB_CHAR || type == DB_FIXED_CHAR; }
constexpr bool isBinaryType(DBType type) { return type == DB_BLOB || type == DB_BINARY; }

// A library type with the ODBC SQL data type that goes with it.
struct DORVAN_API DBTypePair {
  DBType type;
  int sqlType;
};

// The significant decimal digits that every double gives back unchanged (DBL_DIG).
constexpr int doubleDigits = 15;

// A column whose values travel as their exact text although the server keeps
// them otherwise: its pair is DB_VARCHAR with the column's own SQL type.
// DECIMAL and NUMERIC columns wider than a double gives back are read so, and
// TIME columns, a duration that may be negative or pass 24 hours.
constexpr bool isExactText(DBTypePair pair) {
  return pair.type == DB_VARCHAR &&
         (pair.sqlType == SQL_DECIMAL || pair.sqlType == SQL_NUMERIC || pair.sqlType == SQL_TYPE_TIME);
}

// How strings travel to the driver: UCS-2 (C type -8, SQL type -9) or UTF-8 bytes (C type 1, SQL type 12).
enum StrBinding_t { STR_BINDING_UCS2 = 0, STR_BINDING_UTF8 = 1 };

// The ODBC length/indicator cell: -1 NULL, -4 present without recorded length,
// otherwise the length in bytes. As wide as the driver manager's SQLLEN,
// because the driver writes it in place.
using NullIndicator_t = SQLLEN;

} // namespace rdbms
