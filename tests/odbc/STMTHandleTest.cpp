// The statement handle against the test server: every buffer kind as parameter
// and result column, row counts, catalogue results, server failures and the
// statement log lines.

#include "rdbms/odbc/STMTHandle.h"

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/TypeMapping.h"
#include "tests/odbc/OdbcServerSupport.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestServer.h"
#include "tests/support/ValueText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::ReportedCodes;
using dorvan_test::valueText;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using testing::UnorderedElementsAre;

using Int = Buffer_t<int, int>;
using BigInt = Buffer_t<long long, long long>;
using Double = Buffer_t<double, double>;
using Timestamp = Buffer_t<tagTIMESTAMP_STRUCT, long>;

// Runs `sql` once on its own statement.
void run(const DBCHandle& dbc, const std::string& sql) { STMTHandle(dbc, sql).directExecute(); }

// Fetches one row into the buffers and converts them as a cursor does.
bool fetchRow(STMTHandle& stmt, std::vector<base_buffer>& row) {
  if (!stmt.fetch())
    return false;
  for (base_buffer& buffer : row)
    buffer.syncValues(true);
  return true;
}

// The result of a prepared or direct statement, described, bound and fetched
// into new buffers, one vector per row.
std::vector<std::vector<base_buffer>> rowsOf(STMTHandle& stmt) {
  std::vector<base_buffer> row;
  stmt.checkOrUpdateOutputBuffers(row);
  stmt.bindOutputBuffers(row);
  std::vector<std::vector<base_buffer>> rows;
  while (fetchRow(stmt, row)) {
    rows.emplace_back();
    for (const base_buffer& buffer : row)
      rows.back().push_back(buffer.clone());
  }
  stmt.discardResults();
  return rows;
}

// The first column of the single row of `sql`, which must be a 64-bit integer.
long long scalar(const DBCHandle& dbc, const std::string& sql) {
  STMTHandle stmt(dbc, sql);
  stmt.directExecute();
  const auto rows = rowsOf(stmt);
  EXPECT_EQ(rows.size(), 1u) << sql;
  return rows.empty() ? -1 : BigInt(rows[0][0]).value();
}

std::string pointerText(SQLHSTMT hstmt) {
  std::ostringstream out;
  out << static_cast<const void*>(hstmt);
  return out.str();
}

Platform::Types::Binary bytes(const std::string& text) {
  return Platform::Types::Binary(text.data(), static_cast<unsigned int>(text.size()));
}

Platform::Types::Binary pattern(unsigned int size) {
  Platform::Types::Binary block(size);
  for (unsigned int i = 0; i < size; ++i)
    block.writablePtr()[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return block;
}

std::string trimmedRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The first row of `sql`, prepared and executed, fetched into `row` (new
// buffers when it is empty): the type code and value of its first column, or
// the message of the failure.
struct Fetched {
  int type = 0;
  std::string value;
};
Fetched firstValue(const DBCHandle& dbc, const std::string& sql, std::vector<base_buffer> row = {}) {
  STMTHandle stmt(dbc, sql);
  Fetched fetched;
  const std::string error = errorOf([&] {
    stmt.prepare();
    stmt.execute();
    stmt.checkOrUpdateOutputBuffers(row);
    stmt.bindOutputBuffers(row);
    fetched.type = row.at(0).getRDBMSType();
    fetched.value = fetchRow(stmt, row) ? valueText(row[0]) : "no row";
  });
  if (error != "no error")
    fetched.value = error;
  return fetched;
}

// The first value of SELECT `select`, fetched into `row` (empty: the buffers
// the statement chooses): its type code and its value or failure.
struct ValueCase {
  const char* select;
  std::vector<base_buffer> row;
  int type;
  std::string value;
};
void expectFirstValues(const DBCHandle& dbc, const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    const Fetched fetched = firstValue(dbc, std::string("SELECT ") + c.select, c.row);
    EXPECT_EQ(fetched.type, c.type) << c.select;
    EXPECT_EQ(fetched.value, c.value) << c.select;
  }
}

class Statement : public testing::Test {
protected:
  static DBCHandle connect(bool forcePrepare = false, StrBinding_t binding = STR_BINDING_UTF8) {
    return ENVHandle(forcePrepare, binding).dbcHandle(dorvan_test::server().connectionString());
  }
  void createTable(const std::string& name, const std::string& columns) {
    tables_.push_back(name);
    run(dbc, "DROP TABLE IF EXISTS " + name);
    run(dbc, "CREATE TABLE " + name + " (" + columns + ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  }
  void TearDown() override {
    for (const std::string& name : tables_)
      run(dbc, "DROP TABLE IF EXISTS " + name);
  }

  DBCHandle dbc = connect();

private:
  std::vector<std::string> tables_;
};

// ---- values of every kind, as parameters and as result columns

class RoundTrip : public Statement, public testing::WithParamInterface<StrBinding_t> {};

TEST_P(RoundTrip, EveryBufferKindAsParameterAndResultColumn) {
  const StrBinding_t binding = GetParam();
  createTable("stmt_types", "id INT PRIMARY KEY, i INT, b BIGINT, d DOUBLE, n5 DECIMAL(5,0), n15 DECIMAL(15,0), "
                            "n102 DECIMAL(10,2), v VARCHAR(20), c CHAR(5), t DATETIME, bl MEDIUMBLOB, lt TEXT");
  DBCHandle conn = connect(false, binding);

  Int id, i;
  BigInt b, n15;
  Double d, n102;
  Int n5;
  DBVStr v(20);
  DBStr c(5);
  Timestamp t;
  DBBlob bl(0);
  DBVStr lt(5000); // larger than 8000 bytes under both bindings: sent as long text
  STMTHandle insert(conn, "INSERT INTO stmt_types VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.prepare();
  insert.setInputParameters({id, i, b, d, n5, n15, n102, v, c, t, bl, lt});

  const std::string text = "Grüße, €uro ✓ ñ";
  std::string longText;
  for (int k = 0; k < 5000; ++k)
    longText += k % 2 ? "é" : "x";
  // 1: values; 2: NULL everywhere; 3: empty text and blob; 4: a blob larger than the first.
  id = 1, i = INT_MIN, b = (1LL << 40) + 1, d = 0.1, n5 = -12345, n15 = 123456789012345LL, n102 = 12345678.91;
  v = text, c = "ñé", t = 951825600L,
  bl = bytes(std::string("\0\xff"
                         "A",
                         3)),
  lt = longText;
  insert.execute();
  EXPECT_EQ(insert.affectedRows(), 1);
  id = 2;
  for (base_buffer* buffer : std::vector<base_buffer*>{&i, &b, &d, &n5, &n15, &n102, &v, &c, &t, &bl, &lt})
    buffer->SetNull();
  insert.execute();
  id = 3, v = "", c = "", bl = Platform::Types::Binary(0), lt = "";
  insert.execute();
  id = 4, bl = pattern(100000), i = INT_MAX;
  insert.execute();
  EXPECT_EQ(insert.affectedRows(), 1);

  STMTHandle select(conn, "SELECT i, b, d, n5, n15, n102, v, c, t, bl, lt FROM stmt_types ORDER BY id");
  select.prepare();
  select.execute();
  std::vector<base_buffer> row;
  select.checkOrUpdateOutputBuffers(row);
  ASSERT_EQ(row.size(), 11u);
  std::vector<int> codes;
  for (const base_buffer& buffer : row)
    codes.push_back(buffer.getRDBMSType());
  EXPECT_THAT(codes, ElementsAre(DB_INTEGER, DB_BIGINT, DB_DOUBLE, DB_INTEGER, DB_BIGINT, DB_DOUBLE, DB_VARCHAR,
                                 DB_VARCHAR, DB_TIMESTAMP, DB_BINARY, DB_VARCHAR));
  const short charType = binding == STR_BINDING_UCS2 ? SQL_C_WCHAR : SQL_C_CHAR;
  EXPECT_EQ(row[6].sqlValueType(), charType);
  EXPECT_EQ(row[7].sqlValueType(), charType);
  EXPECT_EQ(row[7].columnSize(), 5);
  select.bindOutputBuffers(row);

  ASSERT_TRUE(fetchRow(select, row));
  EXPECT_EQ(Int(row[0]).value(), INT_MIN);
  EXPECT_EQ(BigInt(row[1]).value(), (1LL << 40) + 1);
  EXPECT_EQ(Double(row[2]).value(), 0.1);
  EXPECT_EQ(Int(row[3]).value(), -12345);
  EXPECT_EQ(BigInt(row[4]).value(), 123456789012345LL);
  EXPECT_EQ(Double(row[5]).value(), 12345678.91);
  EXPECT_EQ(DBVStr(row[6]).value(), text);
  EXPECT_EQ(trimmedRight(DBStr(row[7]).value()), "ñé");
  EXPECT_EQ(Timestamp(row[8]).value(), 951825600L);
  EXPECT_EQ(DBBlob(row[9]).value(), bytes(std::string("\0\xff"
                                                      "A",
                                                      3)));
  EXPECT_EQ(DBVStr(row[10]).value(), longText);

  ASSERT_TRUE(fetchRow(select, row));
  for (const base_buffer& buffer : row)
    EXPECT_TRUE(buffer.IsNull()) << buffer.getRDBMSType();

  ASSERT_TRUE(fetchRow(select, row));
  EXPECT_FALSE(row[6].IsNull());
  EXPECT_EQ(DBVStr(row[6]).value(), "");
  EXPECT_EQ(trimmedRight(DBStr(row[7]).value()), "");
  ASSERT_FALSE(row[9].IsNull());
  EXPECT_EQ(DBBlob(row[9]).value().size(), 0u);
  EXPECT_EQ(DBVStr(row[10]).value(), "");

  ASSERT_TRUE(fetchRow(select, row));
  EXPECT_EQ(Int(row[0]).value(), INT_MAX);
  EXPECT_EQ(DBBlob(row[9]).value(), pattern(100000));

  EXPECT_FALSE(fetchRow(select, row));
  EXPECT_FALSE(fetchRow(select, row)); // an exhausted result stays exhausted, without error
  EXPECT_FALSE(select.moreResults());
}

INSTANTIATE_TEST_SUITE_P(Bindings, RoundTrip, testing::Values(STR_BINDING_UTF8, STR_BINDING_UCS2),
                         [](const testing::TestParamInfo<StrBinding_t>& info) {
                           return info.param == STR_BINDING_UCS2 ? "Ucs2" : "Utf8";
                         });

// The years a fetch can read back (1400 to 9999) go to the server and come back
// to the second; a date outside them is refused before the server sees it.
TEST_F(Statement, TimestampsTravelOnlyWithinTheYearsAFetchReadsBack) {
  createTable("stmt_dates", "id INT PRIMARY KEY, t DATETIME");
  Int id;
  Timestamp t;
  STMTHandle insert(dbc, "INSERT INTO stmt_dates VALUES (?, ?)");
  insert.prepare();
  insert.setInputParameters({id, t});
  const long first = -17987443200L, last = 253402300799L; // 1400-01-01 00:00:00, 9999-12-31 23:59:59
  id = 1, t = first;
  insert.execute();
  id = 2, t = last;
  insert.execute();
  EXPECT_EQ(errorOf([&] { t = last + 1; }), "[TimestampBuffer]: seconds out of the range of a timestamp: 253402300800");

  // A structure written in place with a year the calendar cannot read is refused when bound.
  Timestamp raw(0L);
  tagTIMESTAMP_STRUCT beyond{10000, 1, 1, 0, 0, 0, 0};
  std::memcpy(raw.getMemoryOfNBytes(16), &beyond, 16);
  STMTHandle refused(dbc, "INSERT INTO stmt_dates VALUES (3, ?)");
  refused.prepare();
  EXPECT_EQ(errorOf([&] { refused.setInputParameters({raw}); }),
            "[TimestampBuffer]: stored date out of the range of a timestamp: 10000-01-01");

  STMTHandle select(dbc, "SELECT t FROM stmt_dates ORDER BY id");
  select.directExecute();
  const auto rows = rowsOf(select);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Timestamp(rows[0][0]).value(), first);
  EXPECT_EQ(Timestamp(rows[1][0]).value(), last);
}

// ---- executions and row counts

TEST_F(Statement, CountsTheRowsThatEachExecutionAffected) {
  createTable("stmt_rows", "id INT PRIMARY KEY, name VARCHAR(10)");
  STMTHandle insert(dbc, "INSERT INTO stmt_rows VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  insert.directExecute();
  EXPECT_EQ(insert.affectedRows(), 3);

  struct Case {
    const char* sql;
    SQLLEN rows;
  } cases[] = {
      {"UPDATE stmt_rows SET name = 'z' WHERE id >= 2", 2},
      {"UPDATE stmt_rows SET name = 'z' WHERE id = 3", 0}, // matched, but already so
      {"DELETE FROM stmt_rows WHERE id = 99", 0},          // a searched DELETE matching nothing
      {"DELETE FROM stmt_rows WHERE id = 1", 1},
      {"DELETE FROM stmt_rows", 2},
  };
  for (const Case& c : cases) {
    STMTHandle stmt(dbc, c.sql);
    stmt.prepare();
    stmt.execute();
    EXPECT_EQ(stmt.affectedRows(), c.rows) << c.sql;
    stmt.discardResults();
    EXPECT_EQ(stmt.affectedRows(), -1) << c.sql;
  }

  // Never prepared: the count is reset before the refusal.
  STMTHandle unprepared(dbc, "DELETE FROM stmt_rows");
  unprepared.directExecute();
  EXPECT_EQ(unprepared.affectedRows(), 0);
  EXPECT_EQ(errorOf([&] { unprepared.execute(); }), "[RDBMS]: attempt to execute unprepared statement.");
  EXPECT_EQ(unprepared.affectedRows(), -1);
}

TEST_F(Statement, ExecutesAPreparedStatementManyTimesWithParametersBoundOnce) {
  createTable("stmt_many", "id INT PRIMARY KEY, name VARCHAR(10)");
  dorvan_test::LogCapture log(40);
  Int id;
  DBVStr name(10);
  STMTHandle insert(dbc, "INSERT INTO stmt_many VALUES (?, ?)");
  insert.prepare();
  insert.setInputParameters({id, name});
  for (int k = 1; k <= 200; ++k) {
    id = k;
    name = "n" + std::to_string(k);
    insert.execute();
    ASSERT_EQ(insert.affectedRows(), 1);
  }
  const auto prepares = std::count_if(log.lines().begin(), log.lines().end(),
                                      [](const auto& line) { return line.text.rfind("Prepare [", 0) == 0; });
  EXPECT_EQ(prepares, 1);
  EXPECT_EQ(scalar(dbc, "SELECT COUNT(*) FROM stmt_many"), 200);
  EXPECT_EQ(scalar(dbc, "SELECT CAST(SUM(id) AS SIGNED) FROM stmt_many"), 200 * 201 / 2);
  EXPECT_EQ(scalar(dbc, "SELECT COUNT(*) FROM stmt_many WHERE id = 137 AND name = 'n137'"), 1);

  // A prepared searched UPDATE, with the key changed between executions.
  STMTHandle update(dbc, "UPDATE stmt_many SET name = 'x' WHERE id = ?");
  update.prepare();
  update.setInputParameters({id});
  for (int key : {5, 500, 6}) {
    id = key;
    update.execute();
    EXPECT_EQ(update.affectedRows(), key == 500 ? 0 : 1) << key;
  }
}

TEST_F(Statement, ForcedPreparationStartsOnAFreshStatement) {
  EXPECT_FALSE(dbc.forcePrepareOnExec());
  STMTHandle plain(dbc, "SELECT 1");
  EXPECT_TRUE(plain.needPrepare());
  plain.prepare();
  EXPECT_TRUE(plain.isPrepared());
  EXPECT_FALSE(plain.needPrepare());

  DBCHandle forcing = connect(true);
  BigInt value(40LL);
  STMTHandle stmt(forcing, "SELECT ? + 2");
  stmt.prepare();
  EXPECT_TRUE(stmt.needPrepare()); // before every execution
  stmt.setInputParameters({value});
  stmt.execute();
  stmt.discardResults();

  // Prepared again on a new ODBC statement: the old parameter binding is gone
  // and the parameters are bound again.
  stmt.prepare();
  EXPECT_TRUE(stmt.isPrepared());
  stmt.setInputParameters({value});
  value = 100;
  stmt.execute();
  const auto rows = rowsOf(stmt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(BigInt(rows[0][0]).value(), 102);
}

TEST_F(Statement, ANewParameterListReplacesTheBindingsOfTheLastOne) {
  STMTHandle stmt(dbc, "SELECT ?, ?");
  stmt.prepare();
  // The statement holds the only handles to these buffers.
  stmt.setInputParameters({Int(1), Int(2)});
  stmt.execute();
  auto rows = rowsOf(stmt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Int(rows[0][1]).value(), 2);

  // A shorter list releases the buffers of the first one: the driver must not
  // go on reading the second marker's value from them, and a marker left
  // without a value is an error, not a silent reuse of the old value.
  stmt.setInputParameters({Int(5)});
  EXPECT_NE(errorOf([&] { stmt.execute(); }), "no error");
  stmt.discardResults();

  stmt.setInputParameters({Int(7), Int(8)});
  stmt.execute();
  rows = rowsOf(stmt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Int(rows[0][0]).value(), 7);
  EXPECT_EQ(Int(rows[0][1]).value(), 8);
}

// ---- describing and binding results

TEST_F(Statement, DescribesResultColumnsIntoBuffers) {
  STMTHandle stmt(dbc, "SELECT CAST(1 AS DECIMAL(5,0)), CAST(2 AS DECIMAL(10,0)), CAST(3.25 AS DECIMAL(10,2)), "
                       "CAST(4 AS DECIMAL(20,0)), 'abc', CAST('2001-02-03 04:05:06' AS DATETIME)");
  stmt.prepare();
  EXPECT_EQ(stmt.columnsInResultSet(), 6); // described before execution
  stmt.execute();
  const auto rows = rowsOf(stmt);
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(Int(row[0]).value(), 1);
  EXPECT_EQ(BigInt(row[1]).value(), 2);
  EXPECT_EQ(Double(row[2]).value(), 3.25);
  EXPECT_EQ(DBVStr(row[3]).value(), "4"); // wider than a double gives back: the exact text
  EXPECT_EQ(DBVStr(row[4]).value(), "abc");
  EXPECT_EQ(Timestamp(row[5]).value(), 981173106L);

  // A vector that is not empty must have one buffer per column, and is kept.
  stmt.execute();
  std::vector<base_buffer> two{Int(), Int()};
  EXPECT_EQ(errorOf([&] { stmt.checkOrUpdateOutputBuffers(two); }), "Result contains more columns then bound buffers");
  std::vector<base_buffer> seven(7, Int());
  EXPECT_EQ(errorOf([&] { stmt.checkOrUpdateOutputBuffers(seven); }),
            "Result contains more columns then bound buffers");
  std::vector<base_buffer> six(6, Int());
  stmt.checkOrUpdateOutputBuffers(six);
  EXPECT_EQ(six.size(), 6u);
  EXPECT_EQ(six[4].getRDBMSType(), DB_INTEGER);
  stmt.discardResults();

  STMTHandle noResult(dbc, "SET @stmt_unused = 1");
  noResult.prepare();
  EXPECT_EQ(noResult.columnsInResultSet(), 0);

  EXPECT_EQ(errorOf([&] { stmt.imp().getBuffer(DB_GUID, 36); }), "Unsupported database type: 86");
  EXPECT_EQ(stmt.imp().getBuffer(DB_BLOB, 10).getRDBMSType(), DB_BINARY);
  EXPECT_EQ(stmt.imp().getBuffer(DB_FIXED_CHAR, 3).columnSize(), 3);
  EXPECT_EQ(stmt.imp().getBuffer(DB_NUMBER, 0).getRDBMSType(), DB_DOUBLE);
}

TEST_F(Statement, ANewBindingReplacesTheColumnsOfTheLastOne) {
  STMTHandle stmt(dbc, "SELECT 1, 2, 3");
  stmt.prepare();
  stmt.execute();
  Int a, b, c;
  std::vector<base_buffer> first{a, b, c};
  stmt.bindOutputBuffers(first);
  ASSERT_TRUE(fetchRow(stmt, first));
  EXPECT_EQ(b.value(), 2);
  stmt.discardResults();

  // The same statement with another select list and buffers: the driver must
  // no longer write into the buffers of the first binding.
  stmt.prepare("SELECT 10, CAST('xyz' AS BINARY)");
  stmt.execute();
  std::vector<base_buffer> second;
  stmt.checkOrUpdateOutputBuffers(second);
  stmt.bindOutputBuffers(second);
  ASSERT_TRUE(fetchRow(stmt, second));
  EXPECT_EQ(Int(second[0]).value(), 10);
  EXPECT_EQ(DBBlob(second[1]).value(), bytes("xyz"));
  EXPECT_EQ(a.value(), 1);
  EXPECT_EQ(b.value(), 2);
  EXPECT_EQ(c.value(), 3);
}

// ---- text

class Text : public Statement, public testing::WithParamInterface<StrBinding_t> {
protected:
  DBCHandle conn = connect(false, GetParam());
};

// A column's width counts characters, also beyond the Basic Multilingual
// Plane: the buffers the statement makes hold every value that fits it.
TEST_P(Text, TheBuffersOfAColumnHoldAnyValueOfItsWidth) {
  createTable("stmt_width", "id INT PRIMARY KEY, v VARCHAR(2), c CHAR(3)");
  const std::string smileys = "\xf0\x9f\x98\x80\xf0\x9f\x98\x81", mixed = "\xc3\xa4\xf0\x9f\x98\x80\xc3\xb6";
  DBVStr v(2);
  DBStr c(3);
  v = smileys;
  c = mixed;
  STMTHandle insert(conn, "INSERT INTO stmt_width VALUES (1, ?, ?)");
  insert.prepare();
  insert.setInputParameters({v, c});
  insert.execute();

  STMTHandle select(conn, "SELECT v, c FROM stmt_width");
  select.directExecute();
  const auto rows = rowsOf(select);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].columnSize(), 2);
  EXPECT_EQ(DBVStr(rows[0][0]).value(), smileys);
  EXPECT_EQ(DBStr(rows[0][1]).value(), mixed);
  EXPECT_TRUE(rows[0][1] == c);
}

// Binding a buffer that holds a value as a result column leaves the value as
// it was, so it can still be sent as a parameter.
TEST_P(Text, BindingAPresentValueAsAResultColumnKeepsIt) {
  createTable("stmt_keep", "id INT PRIMARY KEY, v VARCHAR(3)");
  DBVStr v(3);
  v = "\xc3\xa9t\xc3\xa9";
  STMTHandle select(conn, "SELECT v FROM stmt_keep");
  select.prepare();
  select.execute();
  std::vector<base_buffer> columns{v};
  select.bindOutputBuffers(columns);
  select.discardResults();

  STMTHandle insert(conn, "INSERT INTO stmt_keep VALUES (1, ?)");
  insert.prepare();
  insert.setInputParameters({v});
  insert.execute();
  select.execute();
  ASSERT_TRUE(fetchRow(select, columns));
  EXPECT_EQ(v.value(), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(scalar(dbc, "SELECT CAST(CHAR_LENGTH(v) AS SIGNED) FROM stmt_keep"), 3);
}

// The whole value travels by its length under both bindings, an embedded zero
// included; ill-formed UTF-8 never reaches the server.
TEST_P(Text, ValuesTravelWholeAndOnlyAsValidUtf8) {
  createTable("stmt_zero", "id INT PRIMARY KEY, v VARCHAR(10)");
  Int id(1);
  DBVStr v(10);
  v = std::string("a\0b", 3);
  STMTHandle insert(conn, "INSERT INTO stmt_zero VALUES (?, ?)");
  insert.prepare();
  insert.setInputParameters({id, v});
  insert.execute();
  EXPECT_EQ(errorOf([&] { v = "caf\xe9"; }),
            "[StringBuffer]: the text is not valid UTF-8 (ill-formed sequence at byte 3).");
  EXPECT_EQ(scalar(dbc, "SELECT CAST(LENGTH(v) AS SIGNED) FROM stmt_zero"), 3);

  // This driver itself ends a value it converts to UCS-2 at the zero, so only
  // the UTF-8 binding can show the value coming back whole.
  if (GetParam() == STR_BINDING_UTF8) {
    STMTHandle select(conn, "SELECT v FROM stmt_zero");
    select.directExecute();
    const auto rows = rowsOf(select);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(DBVStr(rows[0][0]).value(), std::string("a\0b", 3));
  }
}

// A text column wider than 64 KiB is read after the fetch into storage that
// grows with the value, never allocated at its declared width (1 GiB for
// LONGTEXT), and comes back whole.
TEST_P(Text, WideTextColumnsComeBackWhole) {
  createTable("stmt_long", "id INT PRIMARY KEY, j JSON, lt LONGTEXT, mt MEDIUMTEXT");
  std::string json = "{\"items\": [";
  for (int k = 0; k < 20000; ++k)
    json += (k ? ", " : "") + std::string("\"\xc3\xa9l\xc3\xa9ment ") + std::to_string(k) + "\"";
  json += "]}";
  const std::string longText = std::string(300000, 'x') + "\xf0\x9f\x98\x80";
  Int id;
  DBVStr j(1073741823u), lt(1073741823u), mt(16777215u);
  STMTHandle insert(conn, "INSERT INTO stmt_long VALUES (?, ?, ?, ?)");
  insert.prepare();
  insert.setInputParameters({id, j, lt, mt});
  id = 1, j = "{}", lt = "short", mt = "";
  insert.execute();
  id = 2, j = json, lt = longText, mt = json;
  insert.execute();
  id = 3, j.SetNull(), lt.SetNull(), mt.SetNull();
  insert.execute();

  STMTHandle select(conn, "SELECT j, lt, mt FROM stmt_long ORDER BY id");
  select.prepare();
  select.execute();
  std::vector<base_buffer> row;
  select.checkOrUpdateOutputBuffers(row);
  ASSERT_EQ(row.size(), 3u);
  for (const base_buffer& buffer : row) {
    EXPECT_TRUE(buffer.getDataNeeded());
    EXPECT_LT(buffer.bufferSize(), 64);
  }
  select.bindOutputBuffers(row);
  ASSERT_TRUE(fetchRow(select, row));
  EXPECT_EQ(DBVStr(row[0]).value(), "{}");
  EXPECT_EQ(DBVStr(row[1]).value(), "short");
  EXPECT_EQ(DBVStr(row[2]).value(), "");
  ASSERT_TRUE(fetchRow(select, row));
  EXPECT_EQ(DBVStr(row[0]).value(), json);
  EXPECT_EQ(DBVStr(row[1]).value(), longText);
  EXPECT_EQ(DBVStr(row[2]).value(), json);
  ASSERT_TRUE(fetchRow(select, row));
  for (const base_buffer& buffer : row)
    EXPECT_TRUE(buffer.IsNull());
  EXPECT_FALSE(fetchRow(select, row));
}

INSTANTIATE_TEST_SUITE_P(Bindings, Text, testing::Values(STR_BINDING_UTF8, STR_BINDING_UCS2),
                         [](const testing::TestParamInfo<StrBinding_t>& info) {
                           return info.param == STR_BINDING_UCS2 ? "Ucs2" : "Utf8";
                         });

// One buffer used by statements on connections with different string
// bindings: the driver of the first keeps writing into the array it was
// given, so the second binding is refused while the first statement holds it.
TEST_F(Statement, ABufferBoundUnderOneStringBindingRefusesTheOther) {
  createTable("stmt_shared", "id INT PRIMARY KEY, v VARCHAR(10)");
  run(dbc, "INSERT INTO stmt_shared VALUES (1, 'eins'), (2, 'zwei')");
  DBCHandle ucs2 = connect(false, STR_BINDING_UCS2);
  const std::string refusal = "[StringBuffer]: the string binding cannot change while a statement holds the buffer "
                              "bound under the other binding.";
  DBVStr v(10);
  {
    STMTHandle first(dbc, "SELECT v FROM stmt_shared ORDER BY id");
    first.prepare();
    first.execute();
    std::vector<base_buffer> columns{v};
    first.bindOutputBuffers(columns);
    ASSERT_TRUE(fetchRow(first, columns));
    EXPECT_EQ(v.value(), "eins");

    STMTHandle second(ucs2, "SELECT v FROM stmt_shared WHERE v = ?");
    second.prepare();
    EXPECT_EQ(errorOf([&] { second.setInputParameters({v}); }), refusal);
    std::vector<base_buffer> same{v};
    EXPECT_EQ(errorOf([&] { second.bindOutputBuffers(same); }), refusal);

    ASSERT_TRUE(fetchRow(first, columns));
    EXPECT_EQ(v.value(), "zwei") << "the first statement still fetches into the buffer as it bound it";
    EXPECT_EQ(v.sqlValueType(), SQL_C_CHAR);
  }
  // Once the first statement is gone, the buffer takes the other binding.
  STMTHandle second(ucs2, "SELECT id FROM stmt_shared WHERE v = ?");
  second.prepare();
  second.setInputParameters({v});
  EXPECT_EQ(v.sqlValueType(), SQL_C_WCHAR);
  second.execute();
  const auto rows = rowsOf(second);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Int(rows[0][0]).value(), 2);
}

// ---- integer result columns

TEST_F(Statement, UnsignedColumnsComeBackExactlyOrFail) {
  createTable("stmt_unsigned", "id INT PRIMARY KEY, ti TINYINT UNSIGNED, si SMALLINT UNSIGNED, "
                               "mi MEDIUMINT UNSIGNED, i INT UNSIGNED, bi BIGINT UNSIGNED, d DECIMAL(5,0) UNSIGNED");
  run(dbc, "INSERT INTO stmt_unsigned VALUES (1, 255, 65535, 16777215, 4294967295, 9223372036854775807, 99999), "
           "(2, 0, 0, 0, 5, 9223372036854775808, 0), (3, 0, 0, 0, 0, 18446744073709551615, 0)");
  const std::string beyond64 =
      "[RDBMS]: the value of result column 1 (bi) is out of the range of its 64-bit integer buffer.";
  const std::vector<ValueCase> cases = {
      {"ti FROM stmt_unsigned WHERE id = 1", {}, DB_INTEGER, "255"},
      {"si FROM stmt_unsigned WHERE id = 1", {}, DB_INTEGER, "65535"},
      // Described like INT: the 64-bit buffer.
      {"mi FROM stmt_unsigned WHERE id = 1", {}, DB_BIGINT, "16777215"},
      {"i FROM stmt_unsigned WHERE id = 1", {}, DB_BIGINT, "4294967295"},
      {"d FROM stmt_unsigned WHERE id = 1", {}, DB_INTEGER, "99999"},
      {"bi FROM stmt_unsigned WHERE id = 1", {}, DB_BIGINT, "9223372036854775807"},
      {"bi FROM stmt_unsigned WHERE id = 2", {}, DB_BIGINT, beyond64},
      {"bi FROM stmt_unsigned WHERE id = 3", {}, DB_BIGINT, beyond64},
      // Buffers the application chose.
      {"i FROM stmt_unsigned WHERE id = 2", {Int()}, DB_INTEGER, "5"},
      {"i FROM stmt_unsigned WHERE id = 1",
       {Int()},
       DB_INTEGER,
       "[RDBMS]: the value of result column 1 (i) is out of the range of its 32-bit integer buffer."},
      {"si FROM stmt_unsigned WHERE id = 1", {Int()}, DB_INTEGER, "65535"},
      {"bi FROM stmt_unsigned WHERE id = 3", {BigInt()}, DB_BIGINT, beyond64},
      // Signed again after arithmetic.
      {"CAST(i AS SIGNED) - 4294967296 FROM stmt_unsigned WHERE id = 1", {}, DB_BIGINT, "-1"},
  };
  expectFirstValues(dbc, cases);

  // A failed row ends nothing: the next fetch reads the next row (which fails
  // too), and then the result ends.
  STMTHandle stmt(dbc, "SELECT id, bi FROM stmt_unsigned ORDER BY id");
  stmt.prepare();
  stmt.execute();
  std::vector<base_buffer> row;
  stmt.checkOrUpdateOutputBuffers(row);
  stmt.bindOutputBuffers(row);
  EXPECT_TRUE(fetchRow(stmt, row));
  EXPECT_EQ(errorOf([&] { stmt.fetch(); }),
            "[RDBMS]: the value of result column 2 (bi) is out of the range of its 64-bit integer buffer.");
  EXPECT_NE(errorOf([&] { stmt.fetch(); }), "no error");
  EXPECT_FALSE(fetchRow(stmt, row));
}

TEST_F(Statement, NumbersThatAnIntegerBufferCannotHoldFail) {
  createTable("stmt_numeric", "id INT PRIMARY KEY, d19 DECIMAL(19,0), d18 DECIMAL(18,0), d82 DECIMAL(8,2), "
                              "f DOUBLE, t VARCHAR(10)");
  run(dbc, "INSERT INTO stmt_numeric VALUES (1, 9999999999999999999, 999999999999999999, 19.99, 2.5, '42.5'), "
           "(2, -9999999999999999999, -999999999999999999, 19.00, 1e30, 'abc'), "
           "(3, 5, 5, -0.5, -7, ' 42 ')");
  const std::string fraction82 = "[RDBMS]: the value of result column 1 (d82) has a fraction that its ";
  const std::vector<ValueCase> cases = {
      // 19 digits do not fit a 64-bit integer, nor a double: the exact text.
      {"d19 FROM stmt_numeric WHERE id = 1", {}, DB_VARCHAR, "'9999999999999999999'"},
      {"d19 FROM stmt_numeric WHERE id = 2", {}, DB_VARCHAR, "'-9999999999999999999'"},
      {"d18 FROM stmt_numeric WHERE id = 1", {}, DB_BIGINT, "999999999999999999"},
      {"d18 FROM stmt_numeric WHERE id = 2", {}, DB_BIGINT, "-999999999999999999"},
      {"d82 FROM stmt_numeric WHERE id = 1", {}, DB_DOUBLE, "19.989999999999998"},
      // Into integer buffers the application chose.
      {"d19 FROM stmt_numeric WHERE id = 1",
       {BigInt()},
       DB_BIGINT,
       "[RDBMS]: the value of result column 1 (d19) is out of the range of its 64-bit integer buffer."},
      {"d19 FROM stmt_numeric WHERE id = 2",
       {BigInt()},
       DB_BIGINT,
       "[RDBMS]: the value of result column 1 (d19) is out of the range of its 64-bit integer buffer."},
      {"d19 FROM stmt_numeric WHERE id = 3", {BigInt()}, DB_BIGINT, "5"},
      {"d82 FROM stmt_numeric WHERE id = 1", {Int()}, DB_INTEGER, fraction82 + "32-bit integer buffer cannot hold."},
      {"d82 FROM stmt_numeric WHERE id = 1", {BigInt()}, DB_BIGINT, fraction82 + "64-bit integer buffer cannot hold."},
      {"d82 FROM stmt_numeric WHERE id = 3", {Int()}, DB_INTEGER, fraction82 + "32-bit integer buffer cannot hold."},
      // The driver warns of a fraction here too, but there is none.
      {"d82 FROM stmt_numeric WHERE id = 2", {Int()}, DB_INTEGER, "19"},
      {"f FROM stmt_numeric WHERE id = 2",
       {BigInt()},
       DB_BIGINT,
       "[RDBMS]: the value of result column 1 (f) is out of the range of its 64-bit integer buffer."},
      {"f FROM stmt_numeric WHERE id = 3", {BigInt()}, DB_BIGINT, "-7"},
      {"t FROM stmt_numeric WHERE id = 1",
       {Int()},
       DB_INTEGER,
       "[RDBMS]: the value of result column 1 (t) has a fraction that its 32-bit integer buffer cannot hold."},
      {"t FROM stmt_numeric WHERE id = 2",
       {Int()},
       DB_INTEGER,
       "[RDBMS]: the value of result column 1 (t) is not a number; its 32-bit integer buffer cannot hold it."},
      {"t FROM stmt_numeric WHERE id = 3", {Int()}, DB_INTEGER, "42"},
      // Into a double a fraction is kept; precision beyond it is lost as always.
      {"d82 FROM stmt_numeric WHERE id = 1", {Double()}, DB_DOUBLE, "19.989999999999998"},
  };
  expectFirstValues(dbc, cases);

  // Only the integer column that did not get its value is named; an exact
  // integer beside it in the same row is fine.
  EXPECT_EQ(firstValue(dbc, "SELECT id, d82 FROM stmt_numeric WHERE id = 2", {Int(), Int()}).value, "2");
  EXPECT_EQ(firstValue(dbc, "SELECT id, d82, f FROM stmt_numeric WHERE id = 1", {Int(), Int(), Double()}).value,
            "[RDBMS]: the value of result column 2 (d82) has a fraction that its 32-bit integer buffer cannot hold.");
}

// ---- the catalogue

TEST_F(Statement, ReadsColumnsAndACompositePrimaryKeyFromTheCatalogue) {
  createTable("stmt_catalogue", "region CHAR(2) NOT NULL, num BIGINT NOT NULL, name VARCHAR(40), "
                                "amount DECIMAL(10,2), PRIMARY KEY (num, region)");
  dorvan_test::LogCapture log(50);
  STMTHandle columns(dbc);
  columns.sqlColumns("", "", "stmt_catalogue", "");
  std::vector<base_buffer> row;
  columns.checkOrUpdateOutputBuffers(row);
  ASSERT_EQ(row.size(), 18u);
  columns.bindOutputBuffers(row);
  std::vector<std::string> described;
  while (fetchRow(columns, row)) {
    // COLUMN_NAME, DATA_TYPE, COLUMN_SIZE, DECIMAL_DIGITS
    const DBTypePair pair =
        getDBTypePair(Int(row[4]).value(), Int(row[6]).value(), row[8].IsNull() ? 0 : Int(row[8]).value());
    described.push_back(DBVStr(row[3]).value() + " " + std::to_string(pair.type) + " " +
                        std::to_string(Int(row[6]).value()));
  }
  EXPECT_THAT(described, ElementsAre("region 5 2", "num 16 19", "name 1 40", "amount 4 10"));
  EXPECT_TRUE(log.contains("SQLColumns [" + pointerText(columns.hstmt()) + "]: '', '', 'stmt_catalogue', ''"));
  columns.discardResults();

  // One column only.
  columns.sqlColumns("", "", "stmt_catalogue", "name");
  const auto nameOnly = rowsOf(columns);
  ASSERT_EQ(nameOnly.size(), 1u);
  EXPECT_EQ(DBVStr(nameOnly[0][3]).value(), "name");

  STMTHandle keys(dbc);
  keys.sqlPrimaryKeys("", "", "stmt_catalogue");
  std::vector<std::string> keyColumns;
  std::vector<long long> keySequence;
  for (const auto& key : rowsOf(keys)) {
    keyColumns.push_back(DBVStr(key[3]).value());
    keySequence.push_back(BigInt(key[4]).value());
  }
  // This driver numbers KEY_SEQ (and orders the rows) by the columns' table
  // order, not by their order in the key.
  EXPECT_THAT(keyColumns, UnorderedElementsAre("num", "region"));
  EXPECT_THAT(keySequence, UnorderedElementsAre(1, 2));
  EXPECT_TRUE(log.contains("SQLPrimaryKeys [" + pointerText(keys.hstmt()) + "]: '', '', 'stmt_catalogue'"));
}

// ---- text arguments

TEST_F(Statement, SQLTextWithANulByteIsRefusedBeforeItRuns) {
  createTable("stmt_nul", "id INT PRIMARY KEY");
  run(dbc, "INSERT INTO stmt_nul VALUES (1), (2)");
  using namespace std::string_literals;
  const struct {
    std::string sql;
    std::size_t offset;
  } cases[] = {
      // Cut at the NUL, the DELETE would lose its WHERE.
      {"DELETE FROM stmt_nul\0 WHERE id = 1"s, 20},
      {"\0DELETE FROM stmt_nul"s, 0},
      {"DELETE FROM stmt_nul WHERE id = 1\0"s, 33},
  };
  STMTHandle prepared(dbc, "SELECT COUNT(*) FROM stmt_nul");
  prepared.prepare();
  for (const auto& c : cases) {
    const std::string message = "[RDBMS]: SQL text contains a NUL byte at offset " + std::to_string(c.offset) + ".";
    EXPECT_EQ(errorOf([&] { STMTHandle(dbc, c.sql).directExecute(); }), message);
    EXPECT_EQ(errorOf([&] { STMTHandle(dbc).prepare(c.sql); }), message);
    // A refused text replaces neither the stored text nor the preparation.
    EXPECT_EQ(errorOf([&] { prepared.prepare(c.sql); }), message);
    prepared.execute();
    auto rows = rowsOf(prepared);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(BigInt(rows[0][0]).value(), 2);
    prepared.prepare("");
    prepared.execute();
    rows = rowsOf(prepared);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(BigInt(rows[0][0]).value(), 2);
  }
}

TEST_F(Statement, CatalogueArgumentsLongerThanODBCAcceptsAreRefused) {
  createTable("stmt_lenarg", "id INT PRIMARY KEY");
  // Cut to 16 bits, this name would have become "stmt_lenarg" and listed that table's columns.
  const std::string cut = "stmt_lenarg" + std::string(65536, 'x');
  const std::string message = "[RDBMS]: catalog argument of " + std::to_string(cut.size()) +
                              " bytes is longer than ODBC accepts (at most 32767 bytes).";
  STMTHandle stmt(dbc);
  EXPECT_EQ(errorOf([&] { stmt.sqlColumns("", "", cut, ""); }), message);
  EXPECT_EQ(errorOf([&] { stmt.sqlColumns("", "", "stmt_lenarg", cut); }), message);
  EXPECT_EQ(errorOf([&] { stmt.sqlPrimaryKeys(cut, "", "stmt_lenarg"); }), message);
  EXPECT_EQ(errorOf([&] { stmt.sqlColumns("", "", std::string(32768, 'x'), ""); }),
            "[RDBMS]: catalog argument of 32768 bytes is longer than ODBC accepts (at most 32767 bytes).");
  // (This driver overwrites its stack with a table argument of 32 767 bytes,
  // so the longest argument ODBC accepts is not tried here.)
  stmt.sqlColumns("", "", "stmt_lenarg", "");
  EXPECT_EQ(rowsOf(stmt).size(), 1u);
}

// ---- failures

TEST_F(Statement, ReportsServerFailuresWithTheDriversTextAndCode) {
  createTable("stmt_failures", "id INT PRIMARY KEY");
  Int id(7);
  STMTHandle insert(dbc, "INSERT INTO stmt_failures VALUES (?)");
  insert.prepare();
  insert.setInputParameters({id});
  insert.execute();
  {
    ReportedCodes codes;
    const std::string message = errorOf([&] { insert.execute(); });
    EXPECT_THAT(message, StartsWith("[ma-"));
    EXPECT_THAT(message, HasSubstr("Duplicate entry '7'"));
    EXPECT_EQ(codes.last(), RDBMS_INTEGRITY_ERROR);
  }
  // The statement stays usable after a failed execution.
  insert.discardResults();
  id = 8;
  insert.execute();
  EXPECT_EQ(insert.affectedRows(), 1);

  // This driver accepts any text at preparation and reports the syntax error on execution.
  for (bool prepared : {true, false}) {
    ReportedCodes codes;
    STMTHandle bad(dbc, "SELEC 1");
    const std::string message = errorOf([&] {
      if (prepared) {
        bad.prepare();
        bad.execute();
      } else {
        bad.directExecute();
      }
    });
    EXPECT_THAT(message, StartsWith("[ma-"));
    EXPECT_THAT(message, HasSubstr("You have an error in your SQL syntax")) << prepared;
    EXPECT_EQ(codes.last(), RDBMS_GENERAL_ERROR);
  }
}

// ---- log lines

// Reverses the text: enough to tell ciphertext from plaintext.
class ReversingEncrypter : public Encrypter_t {
public:
  void encrypt(const std::string& plaintext, CharArray<unsigned char, 1>& ciphertext) const override {
    const std::string reversed(plaintext.rbegin(), plaintext.rend());
    const auto n = static_cast<unsigned int>(reversed.size());
    if (n <= ciphertext.capacityElements())
      std::copy(reversed.begin(), reversed.end(), ciphertext.storage());
    ciphertext.setElements(n, n); // refuses more than the capacity
  }
  void decrypt(const CharArray<unsigned char, 1>& ciphertext, std::string& plaintext) const override {
    plaintext.assign(ciphertext.storage(), ciphertext.storage() + ciphertext.sizeBytes());
    std::reverse(plaintext.begin(), plaintext.end());
  }
};

TEST_F(Statement, LogsStatementsWithTheHandleAndNeverAnEncryptedValue) {
  createTable("stmt_log", "id INT PRIMARY KEY, secret VARCHAR(40)");
  ReversingEncrypter encrypter;
  Int id(1);
  DBVStr secret(40, &encrypter);
  secret = "my password";
  dorvan_test::LogCapture log(40);

  STMTHandle insert(dbc, "INSERT INTO stmt_log VALUES (?, ?)");
  insert.prepare();
  insert.setInputParameters({id, secret});
  insert.execute();
  STMTHandle cleanup(dbc, "DELETE FROM stmt_log WHERE id = 2");
  cleanup.directExecute();
  const std::string handle = pointerText(insert.hstmt());
  EXPECT_THAT(log.texts(),
              ElementsAre("Prepare [" + handle + "]: INSERT INTO stmt_log VALUES (?, ?)",
                          "Execute [" + handle + "]: 1, ********",
                          "Direct execute [" + pointerText(cleanup.hstmt()) + "]: DELETE FROM stmt_log WHERE id = 2"));
  for (const auto& line : log.lines())
    EXPECT_EQ(line.level, 40);
  // A failure of the statement carries its parameters as the log writes them.
  try {
    insert.execute();
    ADD_FAILURE() << "a duplicate key";
  } catch (const ASError& e) {
    EXPECT_EQ(e.statement(), "INSERT INTO stmt_log VALUES (?, ?)");
    EXPECT_EQ(e.statementParameters(), "1, ********");
  }

  // Only ciphertext reached the server; an encrypted result buffer decrypts it.
  STMTHandle select(dbc, "SELECT secret, secret FROM stmt_log");
  select.prepare();
  select.execute();
  std::vector<base_buffer> row{DBVStr(40), DBVStr(40, &encrypter)};
  select.checkOrUpdateOutputBuffers(row);
  select.bindOutputBuffers(row);
  ASSERT_TRUE(fetchRow(select, row));
  EXPECT_EQ(DBVStr(row[0]).value(), "drowssap ym");
  EXPECT_EQ(DBVStr(row[1]).value(), "my password");

  // An empty text re-prepares the stored one.
  log.clear();
  STMTHandle stored(dbc, "SELECT 41 + 1");
  stored.prepare("");
  EXPECT_THAT(log.texts(), ElementsAre("Prepare [" + pointerText(stored.hstmt()) + "]: SELECT 41 + 1"));
  stored.execute();
  const auto rows = rowsOf(stored);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Int(rows[0][0]).value(), 42);
}

// ---- connection lifetime

TEST_F(Statement, KeepsItsConnectionAndItsTransactionUntilReleased) {
  createTable("stmt_tx", "id INT PRIMARY KEY");
  // A statement on a connection of which no other handle is left, inside a transaction.
  auto openTransaction = [] {
    DBCHandle own = connect();
    own.setAutoCommit(false);
    run(own, "INSERT INTO stmt_tx VALUES (1)");
    return STMTHandle(own, "SELECT COUNT(*) FROM stmt_tx");
  };
  {
    STMTHandle count = openTransaction();
    // The statement holds the connection: its transaction is still open and sees its row.
    EXPECT_EQ(scalar(dbc, "SELECT COUNT(*) FROM stmt_tx"), 0);
    count.directExecute();
    const auto rows = rowsOf(count);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(BigInt(rows[0][0]).value(), 1);
  }
  // The last statement released the connection, which rolled the insert back
  // and so freed its row lock.
  EXPECT_EQ(scalar(dbc, "SELECT COUNT(*) FROM stmt_tx"), 0);
  run(dbc, "INSERT INTO stmt_tx VALUES (1)");
}

TEST_F(Statement, OpeningAStatementOnALostConnectionGivesTheDriversReason) {
  DBCHandle lost = connect();
  ASSERT_TRUE(odbc_test::killConnection(dbc, odbc_test::number(lost, "SELECT CONNECTION_ID()")));
  // The first statement finds the connection gone ...
  EXPECT_NE(errorOf([&] { run(lost, "SELECT 1"); }), "no error");
  // ... after which the driver refuses new statements, saying why on the connection.
  ReportedCodes codes;
  const std::string message = errorOf([&] { STMTHandle stmt(lost, "SELECT 1"); });
  EXPECT_THAT(message, StartsWith("[ma-"));
  EXPECT_THAT(message, HasSubstr("Connection not open")); // SQLSTATE 08003
  EXPECT_EQ(codes.last(), RDBMS_CONNECTION_ERROR);
}

} // namespace
