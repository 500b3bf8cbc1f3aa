// Results of several rows are fetched from the driver in blocks and handed on
// one row at a time. Against the test server, every result here is read once
// in blocks and once one row per fetch, and both must give the same rows,
// NULLs, failures (at the same rows, with the same messages, the rows after
// them read as well) and long values; the blocks must really be blocks.

#include "rdbms/odbc/STMTHandle.h"

#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/detail/OdbcCalls.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/TestServer.h"
#include "tests/support/ValueText.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::valueText;

using Int = Buffer_t<int, int>;

// The driver manager's functions, with SQLFetch counted.
std::atomic<long> fetchCalls{0};
SQLRETURN countedFetch(SQLHSTMT hstmt) {
  ++fetchCalls;
  return ::SQLFetch(hstmt);
}
const detail::OdbcCalls& countingCalls() {
  static const detail::OdbcCalls calls = [] {
    detail::OdbcCalls c;
    c.fetch = &countedFetch;
    return c;
  }();
  return calls;
}

// Rows per block in the comparisons below the default, so that the table's
// 150 rows span three blocks.
const unsigned int testBlockRows = 64;

// A connection whose statements fetch `blockRows` rows at a time.
DBCHandle connect(unsigned int blockRows, StrBinding_t binding = STR_BINDING_UTF8) {
  ENVHandle env(*new ENVHandle::ENVHandleImp(false, binding, countingCalls()));
  env.imp().setFetchBlockRows(blockRows);
  return env.dbcHandle(dorvan_test::server().connectionString());
}

void run(const DBCHandle& dbc, const std::string& sql) { STMTHandle(dbc, sql).directExecute(); }

// What reading a result shows: one line per row (its values, or the failure
// of its fetch), up to the end of the result.
struct Transcript {
  std::vector<std::string> lines;
  // SQLFetch calls made for it.
  long fetches = 0;
};

// Runs `sql` and reads every row into `row` (new buffers when empty), calling
// `between` after each row with the statement and the row number (from 1).
Transcript read(const DBCHandle& dbc, const std::string& sql, std::vector<base_buffer> row = {},
                const std::function<void(STMTHandle&, std::vector<base_buffer>&, int)>& between = {}) {
  Transcript transcript;
  const long before = fetchCalls;
  STMTHandle stmt(dbc, sql);
  stmt.prepare();
  stmt.execute();
  stmt.checkOrUpdateOutputBuffers(row);
  stmt.bindOutputBuffers(row);
  for (int n = 1; n < 100000; ++n) {
    std::string line;
    bool more = true;
    const std::string error = errorOf([&] {
      more = stmt.fetch();
      if (!more)
        return;
      for (base_buffer& buffer : row) {
        buffer.syncValues(true);
        line += valueText(buffer) + " | ";
      }
    });
    if (error != "no error")
      line = "failed: " + error;
    else if (!more)
      break;
    transcript.lines.push_back(line);
    if (between)
      between(stmt, row, n);
  }
  stmt.discardResults();
  transcript.fetches = fetchCalls - before;
  return transcript;
}

class FetchBlock : public testing::Test {
protected:
  void SetUp() override {
    run(blocks, "DROP TABLE IF EXISTS fetch_block");
    run(blocks, "CREATE TABLE fetch_block (id INT PRIMARY KEY, i INT NULL, b BIGINT NULL, d DOUBLE NULL, "
                "v VARCHAR(40) NULL, c CHAR(5) NULL, t DATETIME(6) NULL, x DECIMAL(30,5) NULL, tm TIME NULL, "
                "u INT UNSIGNED NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    // 150 rows: NULLs in every column now and then, text of one to four bytes
    // a character, empty text, fractions of seconds.
    run(blocks,
        "INSERT INTO fetch_block SELECT seq, IF(seq % 7 = 0, NULL, seq * 3 - 200), "
        "IF(seq % 11 = 0, NULL, seq * 1000000007), IF(seq % 5 = 0, NULL, seq / 7), "
        "CASE seq % 6 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN CONCAT('Grüße ', seq) "
        "WHEN 3 THEN CONCAT(REPEAT('\xE2\x82\xAC', 30), seq) WHEN 4 THEN CONCAT('\xF0\x9F\x98\x80', seq) "
        "ELSE REPEAT('x', 40) END, IF(seq % 4 = 0, NULL, LEFT(CONCAT('c', seq), 5)), "
        "IF(seq % 9 = 0, NULL, TIMESTAMPADD(MICROSECOND, seq * 123457, '2001-02-03 04:05:06')), "
        "IF(seq % 8 = 0, NULL, seq * 12345.6789 - 1e6), IF(seq % 10 = 0, NULL, SEC_TO_TIME(seq * 997 - 90000)), "
        "IF(seq % 13 = 0, NULL, seq * 28000000) FROM (SELECT CAST(seq AS SIGNED) AS seq FROM seq_1_to_150) s");
  }
  void TearDown() override { run(blocks, "DROP TABLE IF EXISTS fetch_block"); }

  // Both transcripts of `sql`, which must be the same; returns the one read in blocks.
  Transcript expectSame(const std::string& sql, const std::function<std::vector<base_buffer>()>& buffers = {},
                        const std::function<void(STMTHandle&, std::vector<base_buffer>&, int)>& between = {}) {
    const Transcript inBlocks = read(blocks, sql, buffers ? buffers() : std::vector<base_buffer>(), between);
    const Transcript byRow = read(oneByOne, sql, buffers ? buffers() : std::vector<base_buffer>(), between);
    EXPECT_EQ(inBlocks.lines, byRow.lines) << sql;
    EXPECT_GE(byRow.fetches, static_cast<long>(byRow.lines.size())) << sql;
    return inBlocks;
  }

  DBCHandle blocks = connect(testBlockRows);
  DBCHandle oneByOne = connect(1);
};

TEST_F(FetchBlock, EveryKindOfValueAndNullComesOutAsOneRowAtATime) {
  const std::string all = "SELECT id, i, b, d, v, c, t, x, tm, u FROM fetch_block";
  for (const char* rows : {" ORDER BY id", " WHERE id <= 64 ORDER BY id", " WHERE id <= 65 ORDER BY id",
                           " WHERE id = 3", " WHERE id < 0", " WHERE id <= 2 ORDER BY id DESC"}) {
    const Transcript inBlocks = expectSame(all + rows);
    // Blocks of 64 rows, and the fetch that finds the end.
    if (inBlocks.lines.size() > 2) {
      EXPECT_LE(inBlocks.fetches, static_cast<long>(inBlocks.lines.size() / 64 + 2)) << rows;
    }
  }
  EXPECT_EQ(expectSame(all + " ORDER BY id").lines.size(), 150u);

  // Under the UCS-2 binding the text travels as 16-bit units.
  blocks = connect(testBlockRows, STR_BINDING_UCS2);
  oneByOne = connect(1, STR_BINDING_UCS2);
  const Transcript wide = expectSame(all + " ORDER BY id");
  EXPECT_LE(wide.fetches, 4);
}

TEST_F(FetchBlock, ARowThatFailsFailsAloneAndTheRowsAfterItFollow) {
  // From row 77 on most rows hold an unsigned value beyond the signed range
  // (the library's own check, in rows of whole blocks); rows 130 and 140 a
  // value out of the 32-bit range and rows 135 and 150 text longer than its
  // buffer (the driver warns, or cuts the text: the third block).
  const Transcript inBlocks =
      expectSame("SELECT id, IF(id IN (130, 140), 3000000000, id), IF(id IN (135, 150), 'far too long', 'ok'), u "
                 "FROM fetch_block ORDER BY id",
                 [] {
                   return std::vector<base_buffer>{Int(), Int(), DBVStr(5u), Int()};
                 });
  ASSERT_EQ(inBlocks.lines.size(), 150u);
  EXPECT_EQ(inBlocks.lines[0], "1 | 1 | 'ok' | 28000000 | ");
  for (const std::size_t row : {76, 127, 129, 134, 139, 149})
    EXPECT_EQ(inBlocks.lines[row].compare(0, 7, "failed:"), 0) << row + 1 << ": " << inBlocks.lines[row];
  EXPECT_EQ(inBlocks.lines[75], "76 | 76 | 'ok' | 2128000000 | ");
  EXPECT_EQ(inBlocks.lines[77], "78 | 78 | 'ok' | NULL | ");
  // Two whole blocks; the rows from the first the driver warned of on came one by one.
  EXPECT_LT(inBlocks.fetches, 30);

  // This driver warns of a fraction in every row of a decimal fetched into an
  // integer, where only some have one: every block is read again row by row.
  expectSame("SELECT id, IF(id IN (64, 129), 1.5, id) FROM fetch_block ORDER BY id", [] {
    return std::vector<base_buffer>{Int(), Int()};
  });
}

TEST_F(FetchBlock, ALongValueLeavesTheResultToSingleRows) {
  run(blocks, "ALTER TABLE fetch_block ADD COLUMN l MEDIUMTEXT NULL");
  run(blocks, "UPDATE fetch_block SET l = IF(id % 3 = 0, NULL, REPEAT(CONCAT('long ', id, ' '), 12000))");
  const Transcript inBlocks = expectSame("SELECT id, l, v FROM fetch_block ORDER BY id", [] {
    return std::vector<base_buffer>{Int(), DBVStr(200000u), DBVStr(40u)};
  });
  EXPECT_EQ(inBlocks.lines.size(), 150u);
  EXPECT_GE(inBlocks.fetches, 150);
}

TEST_F(FetchBlock, BuffersBoundAnewPartWayTakeTheNextRow) {
  // After the third row new buffers take the rest of the result.
  std::vector<base_buffer> replacement{Int(), DBVStr(40u)};
  const auto rebind = [&](STMTHandle& stmt, std::vector<base_buffer>& row, int n) {
    if (n != 3)
      return;
    replacement = {Int(), DBVStr(40u)};
    stmt.bindOutputBuffers(replacement);
    row = replacement;
  };
  const Transcript inBlocks = expectSame("SELECT id, v FROM fetch_block ORDER BY id", {}, rebind);
  ASSERT_EQ(inBlocks.lines.size(), 150u);
  EXPECT_EQ(inBlocks.lines[3].compare(0, 4, "4 | "), 0) << inBlocks.lines[3];
}

TEST_F(FetchBlock, ACursorHandsOnTheSameRowsEitherWay) {
  const OrbColumnMeta records[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY},
                                   {"v", "V", 40, DB_VARCHAR, 0},
                                   {"t", "T", 0, DB_TIMESTAMP, 0},
                                   {"x", "X", 30, DB_VARCHAR, 0},
                                   {nullptr, nullptr, 0, 0, 0}};
  const auto rowsOf = [&](unsigned int blockRows) {
    ASDatabase db(Config(dorvan_test::server().config("libkelmor.so"), {{"fetch_block", records}}));
    dynamic_cast<ODBCDatabaseBase&>(db.imp()).environment().imp().setFetchBlockRows(blockRows);
    ASSession session = db.session();
    ASDomain table = session.domain("fetch_block");
    ASCursor cursor = session.cursor();
    cursor.Project() << table["id"] << table["v"] << table["t"] << table["x"];
    cursor.Order(ASOrder(table["id"], OrderByExpression::ORDER_DESC));
    std::vector<std::string> lines;
    for (int run = 0; run < 2; ++run) {
      cursor.execute();
      while (cursor.Fetch()) {
        std::string line;
        for (const char* column : {"id", "v", "t", "x"})
          line += valueText(table[column].getBinding()) + " | ";
        lines.push_back(line);
      }
    }
    return lines;
  };
  const std::vector<std::string> inBlocks = rowsOf(ENVHandle::ENVHandleImp::defaultFetchBlockRows);
  EXPECT_EQ(inBlocks.size(), 300u);
  EXPECT_EQ(inBlocks, rowsOf(1));
}

} // namespace
