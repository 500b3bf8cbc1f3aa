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
// writes) or the DORVAN_TEST_* variables.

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

using namespace rdbms;

std::string connectionString() {
  std::map<std::string, std::string> values;
  if (const char* path = std::getenv("DORVAN_TEST_SERVER_ENV")) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
      if (line.find('=') != std::string::npos)
        values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  }
  auto value = [&](const std::string& key) {
    const char* v = std::getenv(("DORVAN_TEST_" + key).c_str());
    return v ? std::string(v) : values["DORVAN_TEST_" + key];
  };
  if (value("HOST").empty()) {
    std::cerr << "No server: start scripts/test-server.sh start DIR and set DORVAN_TEST_SERVER_ENV=DIR/server.env\n";
    std::exit(2);
  }
  std::string s;
  appendConnectionStringEntry(s, "DRIVER", value("DRIVER").empty() ? "MySQL" : value("DRIVER"));
  appendConnectionStringEntry(s, "SERVER", value("HOST"));
  appendConnectionStringEntry(s, "PORT", value("PORT"));
  appendConnectionStringEntry(s, "DATABASE", value("DATABASE"));
  appendConnectionStringEntry(s, "UID", value("USER"));
  appendConnectionStringEntry(s, "PWD", value("PASSWORD"));
  return s;
}

void check(SQLRETURN rc, SQLHSTMT hstmt) { CheckSuccessWithInfoWithData(rc, SQL_HANDLE_STMT, hstmt); }

SQLCHAR* text(const char* sql) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)); }

const char* const selectAll = "SELECT id, name, created FROM fetch_block_rows";

const SQLLEN nameWidth = 161; // 40 characters of up to four bytes, and the terminator

// What each loop adds up from the rows it reads, so that all read the same.
struct Sum {
  long long ids = 0;
  long long textBytes = 0;
  long long seconds = 0;
  bool operator==(const Sum& o) const { return ids == o.ids && textBytes == o.textBytes && seconds == o.seconds; }
};

long long secondsOf(const SQL_TIMESTAMP_STRUCT& t) {
  return ((t.day * 24LL + t.hour) * 60 + t.minute) * 60 + t.second + t.month * 2678400LL + t.year * 32140800LL;
}

// One row as the library's buffers hold it: a value and an indicator per column.
struct Row {
  SQLINTEGER id = 0;
  char name[nameWidth] = {0};
  SQL_TIMESTAMP_STRUCT created{};
  SQLLEN idInd = 0, nameInd = 0, createdInd = 0;

  void add(Sum& sum) const {
    sum.ids += id;
    sum.textBytes += nameInd;
    sum.seconds += secondsOf(created);
  }
};

class Statement {
public:
  explicit Statement(SQLHDBC hdbc) {
    CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt_), SQL_HANDLE_DBC, hdbc);
    check(SQLPrepare(hstmt_, text(selectAll), SQL_NTS), hstmt_);
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, hstmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return hstmt_; }

private:
  SQLHSTMT hstmt_ = SQL_NULL_HSTMT;
};

// One row per SQLFetch, bound straight to the row.
__attribute__((noinline)) Sum fetchRows(SQLHDBC hdbc) {
  Statement s(hdbc);
  SQLHSTMT h = s.get();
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
  Statement s(hdbc);
  SQLHSTMT h = s.get();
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
        sum.seconds += secondsOf(created[i]);
      }
    }
  }
  return sum;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Loop {
  Loop(std::string name, std::function<Sum()> run) : name(std::move(name)), run(std::move(run)) {}
  std::string name;
  std::function<Sum()> run;
  double cpu = 1e300;
  double wall = 1e300;
  Sum sum;
};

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
    STMTHandle(dbc, "CREATE TABLE fetch_block_rows (id INT PRIMARY KEY, name VARCHAR(40), created DATETIME)")
        .directExecute();
    STMTHandle(dbc, "INSERT INTO fetch_block_rows SELECT seq, CONCAT('name-', seq), "
                    "TIMESTAMPADD(SECOND, seq * 7919, '2001-01-01') FROM seq_1_to_" +
                        std::to_string(rows))
        .directExecute();
    const SQLHDBC hdbc = dbc.hdbc();

    std::vector<Loop> loops;
    loops.emplace_back("one row per fetch", [&] { return fetchRows(hdbc); });
    for (SQLULEN block : {8, 64, 512}) {
      loops.emplace_back("blocks of " + std::to_string(block), [&, block] { return fetchBlocks(hdbc, block, false); });
      loops.emplace_back("blocks of " + std::to_string(block) + " +copy",
                         [&, block] { return fetchBlocks(hdbc, block, true); });
    }
    if (!only.empty()) {
      loops.erase(std::remove_if(loops.begin(), loops.end(), [&](const Loop& loop) { return loop.name != only; }),
                  loops.end());
      if (loops.empty()) {
        std::cerr << "No loop named " << only << '\n';
        return 2;
      }
    }
    // The loops take turns within a round, so that a busy machine slows them alike.
    for (int r = 0; r < repetitions; ++r)
      for (Loop& loop : loops) {
        const double cpu = cpuSeconds();
        const double wall = wallSeconds();
        loop.sum = loop.run();
        loop.cpu = std::min(loop.cpu, cpuSeconds() - cpu);
        loop.wall = std::min(loop.wall, wallSeconds() - wall);
      }
    for (const Loop& loop : loops)
      if (!(loop.sum == loops[0].sum)) {
        std::cerr << "The loops read different rows: " << loop.name << '\n';
        return 1;
      }
    // Long columns are read with SQLGetData after the fetch; in a block that
    // needs SQL_GD_BLOCK (SQLSetPos to each row first).
    SQLUINTEGER getData = 0;
    CheckSuccess(SQLGetInfo(hdbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr), SQL_HANDLE_DBC, hdbc);
    std::printf("SQLGetData within a block (SQL_GD_BLOCK): %s\n", (getData & SQL_GD_BLOCK) ? "yes" : "no");
    std::printf("SELECT of %d rows, client CPU and elapsed time per row (best of %d)\n", rows, repetitions);
    for (const Loop& loop : loops)
      std::printf("  %-24s CPU %6.3f us/row  elapsed %6.3f us/row  CPU ratio %.3f\n", loop.name.c_str(),
                  loop.cpu * 1e6 / rows, loop.wall * 1e6 / rows, loop.cpu / loops[0].cpu);
    STMTHandle(dbc, "DROP TABLE IF EXISTS fetch_block_rows").directExecute();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
