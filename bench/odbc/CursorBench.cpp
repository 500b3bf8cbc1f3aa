// What a query cursor costs over plain ODBC calls, in client CPU time per row:
//  - fetching N rows (an INT, a VARCHAR and a DATETIME column) through a query
//    cursor, into a table value's buffers;
//  - a point SELECT by key re-executed N times through an unchanged query
//    cursor, each execution reading its one row;
// each beside the same work written directly against the ODBC API on the same
// connection. The fetch also runs through the statement layer alone, which
// tells the cursor's own cost from the cost of decoding the values. The backend is loaded as an application loads it
// (DriverLibrary=libkelmor.so).
//
//   cursor_bench [N] [repetitions]
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// writes) or the DORVAN_TEST_* variables.

#include "BenchSupport.h"
#include "rdbms/rdbms.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using dorvan_bench::best;
using dorvan_bench::report;
using dorvan_bench::serverConfig;

using namespace rdbms;

const OrbColumnMeta benchRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY},
                                      {"name", "Name", 40, DB_VARCHAR, 0},
                                      {"created", "Created", 0, DB_TIMESTAMP, 0},
                                      {nullptr, nullptr, 0, 0, 0}};

void check(SQLRETURN rc, SQLHSTMT hstmt) { CheckSuccessWithInfoWithData(rc, SQL_HANDLE_STMT, hstmt); }

SQLCHAR* text(const char* sql) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)); }

// Seconds since 1970 of a UTC date and time, as an application decoding the
// ODBC structure itself would compute them.
long long secondsOf(const SQL_TIMESTAMP_STRUCT& t) {
  const int y = t.year - (t.month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097LL + static_cast<long long>(doe) - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

using Sum = dorvan_bench::RowSum;

// ---- through a query cursor

Sum fetchThroughCursor(ASSession& session, ASDomain& rows) {
  ASCursor cursor = session.cursor();
  cursor.Project() << rows["id"] << rows["name"] << rows["created"];
  const Buffer_t<int, int> id(rows["id"].getBinding());
  const DBVStr name(rows["name"].getBinding());
  const Buffer_t<tagTIMESTAMP_STRUCT, long> created(rows["created"].getBinding());
  Sum sum;
  while (cursor.Fetch()) {
    sum.ids += id.value();
    sum.textBytes += static_cast<long long>(name.value().size());
    sum.times += created.value();
  }
  return sum;
}

Sum pointSelectsThroughCursor(ASSession& session, ASDomain& rows, int executions) {
  Buffer_t<int, int> key(0);
  ASCursor cursor = session.cursor();
  cursor.Project() << rows["id"] << rows["name"] << rows["created"];
  cursor.Set(rows["id"] == key);
  const Buffer_t<int, int> id(rows["id"].getBinding());
  const DBVStr name(rows["name"].getBinding());
  const Buffer_t<tagTIMESTAMP_STRUCT, long> created(rows["created"].getBinding());
  Sum sum;
  for (int i = 1; i <= executions; ++i) {
    key = i;
    cursor.execute();
    while (cursor.Fetch()) {
      sum.ids += id.value();
      sum.textBytes += static_cast<long long>(name.value().size());
      sum.times += created.value();
    }
  }
  return sum;
}

// ---- the same through the statement layer alone: what decoding the buffers costs

Sum fetchThroughStatement(const DBCHandle& dbc) {
  STMTHandle select(dbc, "SELECT `R`.`id`, `R`.`name`, `R`.`created` from `bench_rows` `R` ");
  select.prepare();
  select.execute();
  std::vector<base_buffer> row;
  select.checkOrUpdateOutputBuffers(row);
  select.bindOutputBuffers(row);
  const Buffer_t<int, int> id(row[0]);
  const DBVStr name(row[1]);
  const Buffer_t<tagTIMESTAMP_STRUCT, long> created(row[2]);
  Sum sum;
  while (select.fetch()) {
    for (base_buffer& buffer : row)
      buffer.syncValues(true);
    sum.ids += id.value();
    sum.textBytes += static_cast<long long>(name.value().size());
    sum.times += created.value();
  }
  select.discardResults();
  return sum;
}

Sum pointSelectsThroughStatement(const DBCHandle& dbc, int executions) {
  Buffer_t<int, int> key(0);
  STMTHandle select(dbc, "SELECT `R`.`id`, `R`.`name`, `R`.`created` from `bench_rows` `R`  WHERE (`R`.`id`) = (?)");
  select.prepare();
  select.setInputParameters({key});
  std::vector<base_buffer> row;
  Sum sum;
  for (int i = 1; i <= executions; ++i) {
    key = i;
    select.execute();
    if (row.empty()) {
      select.checkOrUpdateOutputBuffers(row);
      select.bindOutputBuffers(row);
    }
    while (select.fetch()) {
      for (base_buffer& buffer : row)
        buffer.syncValues(true);
      sum.ids += Buffer_t<int, int>(row[0]).value();
      sum.textBytes += static_cast<long long>(DBVStr(row[1]).value().size());
      sum.times += Buffer_t<tagTIMESTAMP_STRUCT, long>(row[2]).value();
    }
    select.discardResults();
  }
  return sum;
}

// ---- the same written against ODBC

struct DirectRow {
  SQLINTEGER id = 0;
  char name[161] = {0};
  SQL_TIMESTAMP_STRUCT created{};
  SQLLEN idInd = 0, nameInd = 0, createdInd = 0;
  std::string copy; // the application's copy of the text

  void bind(SQLHSTMT hstmt) {
    check(SQLBindCol(hstmt, 1, SQL_C_SLONG, &id, 0, &idInd), hstmt);
    check(SQLBindCol(hstmt, 2, SQL_C_CHAR, name, sizeof name, &nameInd), hstmt);
    check(SQLBindCol(hstmt, 3, SQL_C_TYPE_TIMESTAMP, &created, sizeof created, &createdInd), hstmt);
  }
  void add(Sum& sum) {
    copy.assign(name, static_cast<std::size_t>(nameInd));
    sum.ids += id;
    sum.textBytes += static_cast<long long>(copy.size());
    sum.times += secondsOf(created);
  }
};

Sum fetchDirectly(SQLHDBC hdbc) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt), SQL_HANDLE_STMT, hstmt);
  check(SQLPrepare(hstmt, text("SELECT `R`.`id`, `R`.`name`, `R`.`created` from `bench_rows` `R` "), SQL_NTS), hstmt);
  check(SQLExecute(hstmt), hstmt);
  DirectRow row;
  row.bind(hstmt);
  Sum sum;
  SQLRETURN rc;
  while ((rc = SQLFetch(hstmt)) != SQL_NO_DATA) {
    check(rc, hstmt);
    row.add(sum);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  return sum;
}

Sum pointSelectsDirectly(SQLHDBC hdbc, int executions) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt), SQL_HANDLE_STMT, hstmt);
  check(SQLPrepare(hstmt,
                   text("SELECT `R`.`id`, `R`.`name`, `R`.`created` from `bench_rows` `R`  WHERE (`R`.`id`) = (?)"),
                   SQL_NTS),
        hstmt);
  SQLINTEGER key = 0;
  SQLLEN keyInd = 0;
  check(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, &keyInd), hstmt);
  DirectRow row;
  row.bind(hstmt);
  Sum sum;
  for (int i = 1; i <= executions; ++i) {
    key = i;
    check(SQLExecute(hstmt), hstmt);
    SQLRETURN rc;
    while ((rc = SQLFetch(hstmt)) != SQL_NO_DATA) {
      check(rc, hstmt);
      row.add(sum);
    }
    check(SQLFreeStmt(hstmt, SQL_CLOSE), hstmt);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  return sum;
}

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    ASDatabase db(Config(serverConfig(), {{"bench_rows", benchRecords}}));
    ASSession session = db.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS bench_rows");
    session.Execute("CREATE TABLE bench_rows (id INT PRIMARY KEY, name VARCHAR(40), created DATETIME) ENGINE=InnoDB");
    session.Execute("INSERT INTO bench_rows SELECT seq, CONCAT('name-', seq), "
                    "TIMESTAMPADD(SECOND, seq * 7919, '2001-01-01') FROM seq_1_to_" +
                    std::to_string(rows));

    ASDomainMeta meta("bench_rows");
    meta.setOrbMeta(db.imp().columnRecords("bench_rows"), db.imp());
    ASDomain table(*new ASDomainImp(meta, db));
    table.Alias("R");
    const DBCHandle& dbc = session.imp<ODBCSessionImp>().connection();
    const SQLHDBC hdbc = dbc.hdbc();

    Sum direct, statement, cursor;
    std::vector<double> t =
        best(repetitions, {[&] { direct = fetchDirectly(hdbc); }, [&] { statement = fetchThroughStatement(dbc); },
                           [&] { cursor = fetchThroughCursor(session, table); }});
    if (!(direct == statement) || !(direct == cursor)) {
      std::cerr << "The fetch loops read different rows\n";
      return 1;
    }
    report("SELECT of N rows through a query cursor", "cursor", rows, t[0], t[2]);
    report("  the same through the statement layer", "STMTHandle", rows, t[0], t[1]);

    t = best(repetitions, {[&] { direct = pointSelectsDirectly(hdbc, rows); },
                           [&] { statement = pointSelectsThroughStatement(dbc, rows); },
                           [&] { cursor = pointSelectsThroughCursor(session, table, rows); }});
    if (!(direct == statement) || !(direct == cursor)) {
      std::cerr << "The point-select loops read different rows\n";
      return 1;
    }
    report("point SELECT by key, re-executed N times", "cursor", rows, t[0], t[2]);
    report("  the same through the statement layer", "STMTHandle", rows, t[0], t[1]);

    session.Execute("DROP TABLE IF EXISTS bench_rows");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
