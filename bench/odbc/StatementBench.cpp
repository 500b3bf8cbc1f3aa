// What the statement layer costs over plain ODBC calls: a prepared INSERT
// executed N times and a SELECT of N rows (an integer, a text and a timestamp
// column, and a double), each once through STMTHandle and once written directly
// against the ODBC API, on the same connection. Prints the process CPU times
// per row and their ratio, which is what the library adds, since the server
// runs in its own process.
//
//   statement_bench [N] [repetitions]
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// or scripts/pg-server.sh writes) or the DORVAN_TEST_* variables.

#include "BenchSupport.h"
#include "rdbms/rdbms.h"

#include <sqlext.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using dorvan_bench::best;
using dorvan_bench::compare;
using dorvan_bench::connectionString;
using dorvan_bench::doubleType;
using dorvan_bench::Loop;
using dorvan_bench::tableOptions;
using dorvan_bench::timestampType;

using namespace rdbms;

void check(SQLRETURN rc, SQLHSTMT hstmt) { CheckSuccessWithInfoWithData(rc, SQL_HANDLE_STMT, hstmt); }

std::string nameOf(int i) { return "name-" + std::to_string(i); }

// A timestamp per row, as seconds since 1970 and as the fields of the same instant.
long secondsOf(int i) { return 1600000000L + i; }
SQL_TIMESTAMP_STRUCT fieldsOf(int i) {
  // 1600000000 is 2020-09-13 12:26:40 UTC; September holds up to about 1.5 million rows from there.
  const long total = 12 * 3600 + 26 * 60 + 40 + i;
  const long second = total % 86400;
  SQL_TIMESTAMP_STRUCT t{};
  t.year = 2020, t.month = 9, t.day = static_cast<SQLUSMALLINT>(13 + total / 86400);
  t.hour = static_cast<SQLUSMALLINT>(second / 3600);
  t.minute = static_cast<SQLUSMALLINT>(second / 60 % 60);
  t.second = static_cast<SQLUSMALLINT>(second % 60);
  return t;
}

// The four loops are kept out of line, so that a profile (valgrind's callgrind
// counts instructions even on a busy machine) shows each of them by name.
#define BENCH_LOOP __attribute__((noinline))

// ---- the loops through the statement layer

BENCH_LOOP void insertThroughStatement(const DBCHandle& dbc, int rows) {
  Buffer_t<int, int> id;
  DBVStr name(40);
  Buffer_t<double, double> amount;
  Buffer_t<tagTIMESTAMP_STRUCT, long> changed;
  STMTHandle insert(dbc, "INSERT INTO bench_stmt VALUES (?, ?, ?, ?)");
  insert.prepare();
  insert.setInputParameters({id, name, amount, changed});
  for (int i = 0; i < rows; ++i) {
    id = i;
    name = nameOf(i);
    amount = i * 0.5;
    changed = secondsOf(i);
    insert.execute();
  }
}

BENCH_LOOP long long selectThroughStatement(const DBCHandle& dbc) {
  STMTHandle select(dbc, "SELECT id, name, amount, changed FROM bench_stmt");
  select.prepare();
  select.execute();
  std::vector<base_buffer> row;
  select.checkOrUpdateOutputBuffers(row);
  select.bindOutputBuffers(row);
  long long checksum = 0;
  while (select.fetch()) {
    // What a cursor does with every row.
    for (base_buffer& buffer : row)
      buffer.syncValues(true);
    checksum += Buffer_t<int, int>(row[0]).value() + static_cast<long long>(DBVStr(row[1]).value().size()) +
                Buffer_t<tagTIMESTAMP_STRUCT, long>(row[3]).value() % 60;
  }
  select.discardResults();
  return checksum;
}

// ---- the same loops written directly against ODBC

BENCH_LOOP void insertDirectly(const DBCHandle& dbc, int rows) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, dbc.hdbc(), &hstmt), SQL_HANDLE_STMT, hstmt);
  SQLINTEGER id = 0;
  char name[161] = {0};
  double amount = 0;
  SQL_TIMESTAMP_STRUCT changed{};
  SQLLEN idInd = 0, nameInd = 0, amountInd = 0, changedInd = 0;
  check(SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("INSERT INTO bench_stmt VALUES (?, ?, ?, ?)")),
                   SQL_NTS),
        hstmt);
  check(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 1, 0, &id, 0, &idInd), hstmt);
  check(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name, sizeof name, &nameInd),
        hstmt);
  check(SQLBindParameter(hstmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 53, 0, &amount, 0, &amountInd), hstmt);
  check(SQLBindParameter(hstmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 0, &changed, 0,
                         &changedInd),
        hstmt);
  SQLLEN affected = 0;
  for (int i = 0; i < rows; ++i) {
    id = i;
    const std::string text = nameOf(i);
    std::memcpy(name, text.c_str(), text.size() + 1);
    nameInd = static_cast<SQLLEN>(text.size());
    amount = i * 0.5;
    changed = fieldsOf(i);
    check(SQLExecute(hstmt), hstmt);
    check(SQLRowCount(hstmt, &affected), hstmt); // the statement layer reads the count too
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
}

BENCH_LOOP long long selectDirectly(const DBCHandle& dbc) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, dbc.hdbc(), &hstmt), SQL_HANDLE_STMT, hstmt);
  check(SQLPrepare(hstmt,
                   reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT id, name, amount, changed FROM bench_stmt")),
                   SQL_NTS),
        hstmt);
  check(SQLExecute(hstmt), hstmt);
  SQLINTEGER id = 0;
  char name[161];
  double amount = 0;
  SQL_TIMESTAMP_STRUCT changed{};
  SQLLEN idInd = 0, nameInd = 0, amountInd = 0, changedInd = 0;
  check(SQLBindCol(hstmt, 1, SQL_C_SLONG, &id, 0, &idInd), hstmt);
  check(SQLBindCol(hstmt, 2, SQL_C_CHAR, name, sizeof name, &nameInd), hstmt);
  check(SQLBindCol(hstmt, 3, SQL_C_DOUBLE, &amount, 0, &amountInd), hstmt);
  check(SQLBindCol(hstmt, 4, SQL_C_TYPE_TIMESTAMP, &changed, sizeof changed, &changedInd), hstmt);
  long long checksum = 0;
  std::string text;
  SQLRETURN rc;
  while ((rc = SQLFetch(hstmt)) != SQL_NO_DATA) {
    check(rc, hstmt);
    text.assign(name, static_cast<std::size_t>(nameInd)); // the application's copy of the text
    checksum += id + static_cast<long long>(text.size()) + changed.second;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  return checksum;
}

// ---- measuring

void run(const DBCHandle& dbc, const std::string& sql) { STMTHandle(dbc, sql).directExecute(); }

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    ENVHandle env(false, STR_BINDING_UTF8);
    DBCHandle dbc = env.dbcHandle(connectionString());
    run(dbc, "DROP TABLE IF EXISTS bench_stmt");
    run(dbc, "CREATE TABLE bench_stmt (id INT PRIMARY KEY, name VARCHAR(40), amount " + doubleType() + ", changed " +
                 timestampType() + ")" + tableOptions());
    // One transaction per run, so that the loops measure statements rather than commits.
    dbc.setAutoCommit(false);
    auto empty = [&] {
      dbc.rollback();
      run(dbc, "DELETE FROM bench_stmt");
      dbc.commit();
    };
    const Loop insertRaw{"insert.raw", [&] { insertDirectly(dbc, rows); }};
    const Loop insertStatement{"insert.statement", [&] { insertThroughStatement(dbc, rows); }};
    std::vector<double> t = best(repetitions, {insertRaw, insertStatement}, empty);
    compare("prepared INSERT through STMTHandle", rows, insertRaw, t[0], insertStatement, t[1]);

    // The rows the select loops read.
    insertDirectly(dbc, rows);
    dbc.commit();
    long long directSum = 0, layeredSum = 0;
    const Loop selectRaw{"select.raw", [&] { directSum = selectDirectly(dbc); }};
    const Loop selectStatement{"select.statement", [&] { layeredSum = selectThroughStatement(dbc); }};
    t = best(repetitions, {selectRaw, selectStatement});
    if (directSum != layeredSum) {
      std::cerr << "The two SELECT loops read different rows\n";
      return 1;
    }
    compare("SELECT of N rows through STMTHandle", rows, selectRaw, t[0], selectStatement, t[1]);

    dbc.setAutoCommit(true);
    run(dbc, "DROP TABLE IF EXISTS bench_stmt");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
