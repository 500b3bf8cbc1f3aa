#include "rdbms/buffers/TypeDispatch.h"

#include "rdbms/core/Error.h"

#include <string>

namespace rdbms {

void unsupportedTypeError(int code) {
  processError(RDBMS_GENERAL_ERROR, "Unsupported database type: " + std::to_string(code));
}

unsigned int columnBufferSize(DBTypePair pair, unsigned int columnSize) {
  if (!isExactText(pair))
    return columnSize;
  // -838:59:59.999999: the catalogue does not tell the digits of the fraction.
  if (pair.sqlType == SQL_TYPE_TIME)
    return 17;
  // The digits with a sign, a point, and the zero before a point that leads.
  return columnSize + 3;
}

base_buffer makeBuffer(DBType type, unsigned int size, const Encrypter_t* encrypter) {
  switch (type) {
  case DB_VARCHAR:
    return DBVStr(size, encrypter);
  case DB_CHAR:
  case DB_FIXED_CHAR:
    return DBStr(size);
  case DB_NUMBER:
  case DB_DOUBLE:
    return Buffer_t<double, double>();
  case DB_INTEGER:
    return Buffer_t<int, int>();
  case DB_BIGINT:
    return Buffer_t<long long, long long>();
  case DB_BLOB:
  case DB_BINARY:
    return DBBlob(size);
  case DB_TIMESTAMP:
    return Buffer_t<tagTIMESTAMP_STRUCT, long>();
  default:
    unsupportedTypeError(type);
  }
}

} // namespace rdbms
