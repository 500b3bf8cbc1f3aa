// Whether fetching rows in blocks (SQL_ATTR_ROW_ARRAY_SIZE) lowers the client
// CPU time per row with the installed driver, written directly against the
// ODBC API: a SELECT of N rows (an INT, a VARCHAR and a DATETIME column)
// fetched one row per SQLFetch, and in blocks of several sizes into
// column-wise arrays. A block fetch behind the library's unchanged Fetch()
// would also copy each row from the arrays into the row's own buffers; the
// "+copy" loops add that copy, so they show what the library could gain.
//
//   fetch_block_bench [N] [repetitions] [loop]
//
// With a loop name (for example "blocks of 64 +copy") only that loop runs: on a
// busy machine, instruction counts compare more reliably than times, so run
// each loop alone under valgrind --tool=callgrind and compare the inclusive
// counts of fetchRows and fetchBlocks.
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// or scripts/pg-server.sh writes) or the DORVAN_TEST_* variables.

#include "BenchLoops.h"
#include "BenchSupport.h"
#include "rdbms/rdbms.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using dorvan_bench::after2001;
using dorvan_bench::check;
using dorvan_bench::connectionString;
using dorvan_bench::Loop;
using dorvan_bench::numbers;
using dorvan_bench::RawStatement;
using dorvan_bench::secondsOf;
using dorvan_bench::Times;
using dorvan_bench::timestampType;

using namespace rdbms;

const char* const selectAll = "SELECT id, name, created FROM fetch_block_rows";

const SQLLEN nameWidth = 161; // 40 characters of up to four bytes, and the terminator

using Sum = dorvan_bench::RowSum;

// One row as the library's buffers hold it: a value and an indicator per column.
struct Row {
  SQLINTEGER id = 0;
  char name[nameWidth] = {0};
  SQL_TIMESTAMP_STRUCT created{};
  SQLLEN idInd = 0, nameInd = 0, createdInd = 0;

  void add(Sum& sum) const {
    sum.ids += id;
    sum.textBytes += nameInd;
    sum.times += secondsOf(created);
  }
};

// One row per SQLFetch, bound straight to the row.
__attribute__((noinline)) Sum fetchRows(SQLHDBC hdbc) {
  const RawStatement s(hdbc, selectAll);
  const SQLHSTMT h = s.get();
  SQLULEN fetched = 0;
  check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), h);
  check(SQLExecute(h), h);
  Row row;
  check(SQLBindCol(h, 1, SQL_C_SLONG, &row.id, 0, &row.idInd), h);
  check(SQLBindCol(h, 2, SQL_C_CHAR, row.name, nameWidth, &row.nameInd), h);
  check(SQLBindCol(h, 3, SQL_C_TYPE_TIMESTAMP, &row.created, sizeof row.created, &row.createdInd), h);
  Sum sum;
  SQLRETURN rc;
  while ((rc = SQLFetch(h)) != SQL_NO_DATA) {
    check(rc, h);
    row.add(sum);
  }
  return sum;
}

// `block` rows per SQLFetch into column-wise arrays; with `copy`, each row is
// copied into a single row first, as buffers bound one row deep would need.
__attribute__((noinline)) Sum fetchBlocks(SQLHDBC hdbc, SQLULEN block, bool copy) {
  const RawStatement s(hdbc, selectAll);
  const SQLHSTMT h = s.get();
  SQLULEN fetched = 0;
  check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), h);
  check(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0), h);
  check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0), h);
  std::vector<SQLUSMALLINT> status(block);
  check(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), h);
  check(SQLExecute(h), h);
  std::vector<SQLINTEGER> ids(block);
  std::vector<char> names(block * nameWidth);
  std::vector<SQL_TIMESTAMP_STRUCT> created(block);
  std::vector<SQLLEN> idInd(block), nameInd(block), createdInd(block);
  check(SQLBindCol(h, 1, SQL_C_SLONG, ids.data(), 0, idInd.data()), h);
  check(SQLBindCol(h, 2, SQL_C_CHAR, names.data(), nameWidth, nameInd.data()), h);
  check(SQLBindCol(h, 3, SQL_C_TYPE_TIMESTAMP, created.data(), sizeof(SQL_TIMESTAMP_STRUCT), createdInd.data()), h);
  Sum sum;
  Row row;
  SQLRETURN rc;
  while ((rc = SQLFetch(h)) != SQL_NO_DATA) {
    check(rc, h);
    for (SQLULEN i = 0; i < fetched; ++i) {
      if (copy) {
        row.id = ids[i];
        row.idInd = idInd[i];
        std::memcpy(row.name, &names[i * nameWidth], static_cast<std::size_t>(nameInd[i]) + 1);
        row.nameInd = nameInd[i];
        row.created = created[i];
        row.createdInd = createdInd[i];
        row.add(sum);
      } else {
        sum.ids += ids[i];
        sum.textBytes += nameInd[i];
        sum.times += secondsOf(created[i]);
      }
    }
  }
  return sum;
}

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string only = argc > 3 ? argv[3] : "";
  try {
    ENVHandle env(false, STR_BINDING_UTF8);
    DBCHandle dbc(env, connectionString());
    dbc.setAutoCommit(true);
    STMTHandle(dbc, "DROP TABLE IF EXISTS fetch_block_rows").directExecute();
    STMTHandle(dbc,
               "CREATE TABLE fetch_block_rows (id INT PRIMARY KEY, name VARCHAR(40), created " + timestampType() + ")")
        .directExecute();
    STMTHandle(dbc, "INSERT INTO fetch_block_rows SELECT seq, CONCAT('name-', seq), " + after2001("seq * 7919") +
                        " FROM " + numbers(rows))
        .directExecute();
    const SQLHDBC hdbc = dbc.hdbc();

    // What each loop read, by its label, so that all can be shown to read the same.
    std::map<std::string, Sum> sums;
    std::vector<Loop> loops;
    const auto add = [&](const std::string& label, std::function<Sum()> run) {
      if (only.empty() || label == only) {
        Sum& sum = sums[label]; // a map's elements stay where they are
        loops.push_back({label, [&sum, run] { sum = run(); }});
      }
    };
    add("one row per fetch", [&] { return fetchRows(hdbc); });
    for (SQLULEN block : {8, 64, 512}) {
      add("blocks of " + std::to_string(block), [&, block] { return fetchBlocks(hdbc, block, false); });
      add("blocks of " + std::to_string(block) + " +copy", [&, block] { return fetchBlocks(hdbc, block, true); });
    }
    if (loops.empty()) {
      std::cerr << "No loop named " << only << '\n';
      return 2;
    }
    const std::vector<Times> t = bestTimes(repetitions, loops);
    for (const Loop& loop : loops)
      if (!(sums[loop.label] == sums[loops[0].label])) {
        std::cerr << "The loops read different rows: " << loop.label << '\n';
        return 1;
      }
    // Long columns are read with SQLGetData after the fetch; in a block that
    // needs SQL_GD_BLOCK (SQLSetPos to each row first).
    SQLUINTEGER getData = 0;
    CheckSuccess(SQLGetInfo(hdbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr), SQL_HANDLE_DBC, hdbc);
    std::printf("SQLGetData within a block (SQL_GD_BLOCK): %s\n", (getData & SQL_GD_BLOCK) ? "yes" : "no");
    std::printf("SELECT of %d rows, client CPU and elapsed time per row (best of %d)\n", rows, repetitions);
    for (std::size_t i = 0; i < loops.size(); ++i)
      std::printf("  %-24s CPU %6.3f us/row  elapsed %6.3f us/row  CPU ratio %.3f\n", loops[i].label.c_str(),
                  t[i].cpu * 1e6 / rows, t[i].wall * 1e6 / rows, t[i].cpu / t[0].cpu);
    STMTHandle(dbc, "DROP TABLE IF EXISTS fetch_block_rows").directExecute();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
