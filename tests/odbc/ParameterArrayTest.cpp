// Rows of parameters sent as ODBC parameter arrays against the fixture's
// MariaDB: every kind of buffer under both string bindings arrives as it would
// one row at a time, NULLs included, across blocks and widening columns.

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/ParameterArray.h"
#include "rdbms/odbc/STMTHandle.h"
#include "tests/support/Failure.h"
#include "tests/support/TestServer.h"
#include "tests/support/XorEncrypter.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

using namespace rdbms;

namespace {

using IntBuffer = Buffer_t<int, int>;
using BigBuffer = Buffer_t<long long, long long>;
using DoubleBuffer = Buffer_t<double, double>;
using TimeBuffer = Buffer_t<tagTIMESTAMP_STRUCT, long>;

const dorvan_test::XorEncrypter cipher;

// One row's values; with `nulls` every column but the key is NULL.
struct Row {
  int id;
  long long big;
  double real;
  const char* fixed;
  const char* text;
  const char* secret;
  long at;
  std::string blob;
  bool nulls;
};

class ParameterArrayServer : public testing::TestWithParam<StrBinding_t> {
protected:
  void SetUp() override {
    for (const char* sql : {"DROP TABLE IF EXISTS arrays",
                            "CREATE TABLE arrays (ID INT PRIMARY KEY, BIG BIGINT, REAL_ DOUBLE, FIXED CHAR(6), "
                            "TEXT_ VARCHAR(300), SECRET VARBINARY(40), AT DATETIME, DATA LONGBLOB) "
                            "CHARACTER SET utf8mb4"})
      STMTHandle(dbc, sql).directExecute();
  }

  // Sets the buffers to `row`.
  void set(const Row& row) {
    id = row.id;
    if (row.nulls) {
      for (base_buffer b : std::vector<base_buffer>{big, real, fixed, text, secret, at, blob})
        b.SetNull();
      return;
    }
    big = row.big;
    real = row.real;
    fixed = row.fixed;
    text = row.text;
    secret = row.secret;
    at = row.at;
    blob = Platform::Types::Binary(row.blob.data(), static_cast<unsigned int>(row.blob.size()));
  }

  std::list<base_buffer> params() { return {id, big, real, fixed, text, secret, at, blob}; }

  // The table's rows as text, in key order.
  std::vector<std::string> stored() {
    STMTHandle select(dbc, "SELECT ID, BIG, REAL_, FIXED, TEXT_, SECRET, AT, DATA FROM arrays ORDER BY ID");
    select.prepare();
    select.execute();
    // The server hands CHAR values back without their padding.
    std::vector<base_buffer> row{IntBuffer(),  BigBuffer(),          DoubleBuffer(), DBVStr(6u),
                                 DBVStr(300u), DBVStr(40u, &cipher), TimeBuffer(),   DBBlob(0u)};
    select.bindOutputBuffers(row);
    std::vector<std::string> rows;
    while (select.fetch()) {
      std::string line;
      for (base_buffer& b : row) {
        b.syncValues(true);
        if (b.IsNull())
          line += "NULL|";
        else if (b.getRDBMSType() == DB_BINARY)
          line += std::string(reinterpret_cast<const char*>(DBBlob(b).value().data()), DBBlob(b).value().size()) + "|";
        else if (isCharacterType(b.getRDBMSType()))
          line += DBVStr(b).value() + "|";
        else {
          std::ostringstream out;
          out << b;
          line += out.str() + "|";
        }
      }
      rows.push_back(line);
    }
    return rows;
  }

  DBCHandle dbc = ENVHandle(false, GetParam()).dbcHandle(dorvan_test::server().connectionString());
  IntBuffer id;
  BigBuffer big;
  DoubleBuffer real;
  DBStr fixed{6u};
  DBVStr text{300u};
  DBVStr secret{40u, &cipher};
  TimeBuffer at;
  DBBlob blob{0u};
};

TEST_P(ParameterArrayServer, EveryKindOfBufferArrivesAsSentAcrossBlocks) {
  // Blocks of two rows: the third row starts a second block, and its longer
  // values widen the columns of that block only.
  ParameterArray array(2);
  array.reset(params(), GetParam());
  const std::string longText(300, 'x');
  const std::vector<Row> rows = {
      {1, 1LL << 40, 0.5, "ab", "short", "s1", 86400, std::string("\0\1\2", 3), false},
      {2, 0, 0, "", "", "", 0, "", true},
      {3, -7, -1.25, "\xc3\xa9t\xc3\xa9", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80", "a longer secret", 1700000000,
       std::string(70000, 'b'), false},
      {4, 9, 3, "wide", longText.c_str(), "", 0, "", false},
  };
  for (const Row& row : rows) {
    set(row);
    array.addRow();
  }
  ASSERT_EQ(array.blocks(), 2u);
  STMTHandle insert(dbc, "INSERT INTO arrays VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  insert.prepare();
  for (std::size_t block = 0; block < array.blocks(); ++block) {
    const ArrayExecution result = insert.executeArray(array.columns(block), array.blockRows(block));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.processed, array.blockRows(block));
    EXPECT_EQ(result.rowCount, static_cast<SQLLEN>(array.blockRows(block)));
  }
  EXPECT_EQ(stored(), (std::vector<std::string>{
                          "1|1099511627776|0.5|ab|short|s1|86400|" + std::string("\0\1\2", 3) + "|",
                          "2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|",
                          "3|-7|-1.25|\xc3\xa9t\xc3\xa9|gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80|a longer secret|"
                          "1700000000|" +
                              std::string(70000, 'b') + "|",
                          "4|9|3|wide|" + longText + "||0||",
                      }));

  // The same statement runs single rows again afterwards.
  set({5, 1, 1, "one", "single", "x", 1, "z", false});
  insert.setInputParameters(params());
  insert.execute();
  EXPECT_EQ(insert.affectedRows(), 1);
}

TEST_P(ParameterArrayServer, ARowThatCannotBeSentIsRefusedAndNothingIsAdded) {
  ParameterArray array;
  array.reset(params(), GetParam());
  set({1, 1, 1, "a", "b", "c", 1, "d", false});
  array.addRow();
  // A date no fetch could read back, written into the structure in place.
  const_cast<tagTIMESTAMP_STRUCT&>(at.structure()).year = 10000;
  EXPECT_NE(dorvan_test::errorOf([&] { array.addRow(); }).find("stored date out of the range"), std::string::npos);
  EXPECT_EQ(array.rows(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bindings, ParameterArrayServer, testing::Values(STR_BINDING_UTF8, STR_BINDING_UCS2));

} // namespace
