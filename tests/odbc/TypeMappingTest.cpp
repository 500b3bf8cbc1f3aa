// The SQL type mapping, parameter column sizes and the parameter list printer;
// no server needed.

#include "rdbms/odbc/STMTHandle.h"
#include "rdbms/odbc/TypeMapping.h"

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/buffers/TypeDispatch.h"
#include "tests/buffers/BufferTestSupport.h"
#include "tests/support/XorEncrypter.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <list>
#include <sstream>
#include <string>

namespace {

using buffer_test::errorOf;
using namespace rdbms;

// Each case gives a described column (SQL type, size, decimal digits) and expects a library type
// and the SQL type paired with it. A decimal with no digits after the point becomes DB_INTEGER up
// to size 9 and DB_BIGINT from 10 to 18, keeping its own SQL type. With digits after the point, it
// becomes a double while the size is at most 15, and exact text beyond that. Wide character types
// pair with SQL_WCHAR, narrow ones with SQL_CHAR.
TEST(GetDBTypePair, MapsDescribedSQLTypes) {
  struct Case {
    int sqlType, size, digits;
    DBType type;
    int pairedSqlType;
  } cases[] = {
      {SQL_BIGINT, 19, 0, DB_BIGINT, SQL_BIGINT},
      {SQL_C_SBIGINT, 0, 0, DB_BIGINT, SQL_BIGINT},
      {SQL_INTEGER, 10, 0, DB_INTEGER, SQL_INTEGER},
      {SQL_SMALLINT, 5, 0, DB_INTEGER, SQL_INTEGER},
      {SQL_TINYINT, 3, 0, DB_INTEGER, SQL_INTEGER},
      {SQL_C_SLONG, 0, 0, DB_INTEGER, SQL_INTEGER},
      {SQL_GUID, 36, 0, DB_VARCHAR, SQL_GUID},
      {SQL_WVARCHAR, 20, 0, DB_VARCHAR, SQL_WCHAR},
      {SQL_WLONGVARCHAR, 65535, 0, DB_VARCHAR, SQL_WCHAR},
      {SQL_WCHAR, 5, 0, DB_CHAR, SQL_WCHAR},
      {SQL_BINARY, 16, 0, DB_BINARY, SQL_BINARY},
      {SQL_VARBINARY, 16, 0, DB_BINARY, SQL_BINARY},
      {SQL_LONGVARBINARY, 65535, 0, DB_BINARY, SQL_BINARY},
      {SQL_VARCHAR, 20, 0, DB_VARCHAR, SQL_CHAR},
      {SQL_LONGVARCHAR, 65535, 0, DB_VARCHAR, SQL_CHAR},
      {SQL_CHAR, 5, 0, DB_CHAR, SQL_CHAR},
      // Whole decimals become integers by their size, the given SQL type kept.
      {SQL_DECIMAL, 5, 0, DB_INTEGER, SQL_DECIMAL},
      {SQL_NUMERIC, 9, 0, DB_INTEGER, SQL_NUMERIC},
      {SQL_NUMERIC, 10, 0, DB_BIGINT, SQL_NUMERIC},
      {SQL_DECIMAL, 18, 0, DB_BIGINT, SQL_DECIMAL},
      // A double gives back up to 15 digits; wider decimals (and 19 digits,
      // which may exceed the 64-bit range) come as their exact text.
      {SQL_DECIMAL, 15, 2, DB_DOUBLE, SQL_DOUBLE},
      {SQL_DECIMAL, 10, 2, DB_DOUBLE, SQL_DOUBLE},
      {SQL_DECIMAL, 5, 1, DB_DOUBLE, SQL_DOUBLE},
      {SQL_NUMERIC, 16, 2, DB_VARCHAR, SQL_NUMERIC},
      {SQL_NUMERIC, 19, 0, DB_VARCHAR, SQL_NUMERIC},
      {SQL_DECIMAL, 19, 0, DB_VARCHAR, SQL_DECIMAL},
      {SQL_NUMERIC, 20, 0, DB_VARCHAR, SQL_NUMERIC},
      {SQL_NUMERIC, 19, 2, DB_VARCHAR, SQL_NUMERIC},
      {SQL_DECIMAL, 65, 30, DB_VARCHAR, SQL_DECIMAL},
      {SQL_FLOAT, 15, 0, DB_DOUBLE, SQL_DOUBLE},
      {SQL_REAL, 7, 0, DB_DOUBLE, SQL_DOUBLE},
      {SQL_DOUBLE, 15, 0, DB_DOUBLE, SQL_DOUBLE},
      {SQL_DATE, 10, 0, DB_TIMESTAMP, SQL_TYPE_TIMESTAMP},
      // A TIME is a duration (negative, or beyond a day): its exact text.
      {SQL_TIME, 8, 0, DB_VARCHAR, SQL_TYPE_TIME},
      {SQL_TIMESTAMP, 19, 0, DB_TIMESTAMP, SQL_TYPE_TIMESTAMP},
      {SQL_TYPE_DATE, 10, 0, DB_TIMESTAMP, SQL_TYPE_TIMESTAMP},
      {SQL_TYPE_TIME, 15, 6, DB_VARCHAR, SQL_TYPE_TIME},
      {SQL_TYPE_TIMESTAMP, 19, 0, DB_TIMESTAMP, SQL_TYPE_TIMESTAMP},
      // A boolean: held as an integer, sent as a bit.
      {SQL_BIT, 1, 0, DB_INTEGER, SQL_BIT},
  };
  for (const Case& c : cases) {
    const DBTypePair pair = getDBTypePair(c.sqlType, c.size, c.digits);
    EXPECT_EQ(pair.type, c.type) << c.sqlType << " size " << c.size << " digits " << c.digits;
    EXPECT_EQ(pair.sqlType, c.pairedSqlType) << c.sqlType << " size " << c.size << " digits " << c.digits;
  }
  // Interval types have no mapping; the message gives the numeric SQL type code.
  EXPECT_EQ(errorOf([] { getDBTypePair(SQL_INTERVAL_DAY, 2, 0); }),
            "[getDBTypePair]: unsupported SQL native type: 103");
}

// A column read as exact text gets room for its longest value.
TEST(ColumnBufferSize, HoldsTheLongestExactText) {
  // Each case gives the expected buffer size and the longest text the buffer must hold. For
  // DECIMAL(19,0), the 20 characters of "-9999999999999999999" fit in 22.
  struct Case {
    int sqlType, size, digits;
    unsigned int bufferSize;
    const char* longest;
  } cases[] = {
      {SQL_DECIMAL, 19, 0, 22, "-9999999999999999999"},
      {SQL_DECIMAL, 30, 30, 33, "-0.999999999999999999999999999999"},
      {SQL_NUMERIC, 20, 2, 23, "-999999999999999999.99"},
      // The catalogue describes a TIME(6) column like a TIME column.
      {SQL_TYPE_TIME, 8, 0, 17, "-838:59:59.999999"},
      {SQL_TYPE_TIME, 15, 6, 17, "-838:59:59.999999"},
      // Others keep their described size.
      {SQL_VARCHAR, 20, 0, 20, ""},
      {SQL_DECIMAL, 10, 2, 10, ""},
  };
  // columnBufferSize receives the mapped pair, so only columns read as exact text are widened;
  // DECIMAL(10,2) maps to a double and keeps its size of 10.
  for (const Case& c : cases) {
    const unsigned int size =
        columnBufferSize(getDBTypePair(c.sqlType, c.size, c.digits), static_cast<unsigned int>(c.size));
    EXPECT_EQ(size, c.bufferSize) << c.sqlType << " size " << c.size << " digits " << c.digits;
    EXPECT_GE(size, std::string(c.longest).size());
  }
}

// The reverse lookup gives the SQL type each library type is sent as. DB_CHAR goes as SQL_VARCHAR
// and DB_VARCHAR as the wide SQL_WVARCHAR.
TEST(GetDBTypePair, GivesTheSQLTypeOfALibraryType) {
  struct Case {
    DBType type;
    int sqlType;
  } cases[] = {
      {DB_VARCHAR, SQL_WVARCHAR}, {DB_INTEGER, SQL_INTEGER},
      {DB_DOUBLE, SQL_DOUBLE},    {DB_CHAR, SQL_VARCHAR},
      {DB_BIGINT, SQL_BIGINT},    {DB_GUID, SQL_GUID},
      {DB_BINARY, SQL_VARBINARY}, {DB_TIMESTAMP, SQL_TYPE_TIMESTAMP},
  };
  for (const Case& c : cases) {
    const DBTypePair pair = getDBTypePair(c.type);
    EXPECT_EQ(pair.type, c.type);
    EXPECT_EQ(pair.sqlType, c.sqlType) << c.type;
  }
  // Types with no SQL binding raise an error that gives the DBType as a number.
  for (DBType unsupported : {DB_NUMBER, DB_BLOB, DB_FIXED_CHAR})
    EXPECT_EQ(errorOf([&] { getDBTypePair(unsupported); }),
              "[getDBTypePair]: unsupported DBType type: " + std::to_string(unsupported));
}

// Reported sizes depend on the buffer: a double reports 53, a timestamp 23 and an integer 1.
// String and blob buffers report their capacity, and a capacity of 0 is reported as 1.
TEST(GetColumnSize, DependsOnTheBufferKind) {
  Buffer_t<double, double> number(1.5);
  Buffer_t<tagTIMESTAMP_STRUCT, long> timestamp(0L);
  Buffer_t<int, int> integer(1);
  Buffer_t<long long, long long> bigint(1LL);
  DBVStr text(12);
  DBStr fixed(5);
  DBVStr empty(0);
  DBBlob blob(Platform::Types::Binary(7));
  DBBlob emptyBlob(0);
  EXPECT_EQ(getColumnSize(number), 53u);
  EXPECT_EQ(getColumnSize(timestamp), 23u);
  EXPECT_EQ(getColumnSize(integer), 1u);
  EXPECT_EQ(getColumnSize(bigint), 1u);
  EXPECT_EQ(getColumnSize(text), 12u);
  EXPECT_EQ(getColumnSize(fixed), 5u);
  EXPECT_EQ(getColumnSize(empty), 1u); // never 0
  EXPECT_EQ(getColumnSize(blob), 7u);
  EXPECT_EQ(getColumnSize(emptyBlob), 1u);
}

TEST(BufferListPrinter, ShowsEncryptedValuesOnlyAsAsterisks) {
  dorvan_test::XorEncrypter encrypter;
  // Built with a capacity of 20 and the encrypter, so the printer hides this buffer's value.
  DBVStr secret(20, &encrypter);
  secret = "my secret";
  std::list<base_buffer> params{Buffer_t<int, int>(7), DBVStr(std::string("O'Brien")), secret, Buffer_t<int, int>(),
                                DBBlob(Platform::Types::Binary(3))};
  std::ostringstream out;
  // Values are separated by ", ". An int prints as a number and a string prints in single quotes,
  // with its inner quote left as it is. A default-constructed buffer prints as <NULL>, a blob as
  // <BLOB>, and the encrypted string as eight asterisks.
  out << BufferListPrinter{params};
  EXPECT_EQ(out.str(), "7, 'O'Brien', ********, <NULL>, <BLOB>");

  std::ostringstream none;
  // An empty list prints nothing, not even a separator.
  none << BufferListPrinter{std::list<base_buffer>()};
  EXPECT_EQ(none.str(), "");
}

} // namespace
