// What a query cursor costs over plain ODBC calls, per row:
//  - fetching N rows (an INT, a VARCHAR and a DATETIME column) through a query
//    cursor, into a table value's buffers, in blocks of rows and one row per
//    fetch (the way a result with a column read in pieces goes);
//  - a point SELECT by key re-executed N times through an unchanged query
//    cursor, each execution reading its one row;
// each beside the same work written directly against the ODBC API on the same
// connection, one row per SQLFetch. The fetch also runs through the statement
// layer alone, which tells the cursor's own cost from the cost of decoding the
// values. Last, what printing a typical query costs (ten columns of two
// tables, a join, five conditions, ORDER BY), as a cursor prints it whenever
// its query changed, and with making the cursor and building the query. The
// backend is loaded as an application loads it (DriverLibrary=libkelmor.so,
// or libsarvik.so on PostgreSQL).
//
//   cursor_bench [N] [repetitions]
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// or scripts/pg-server.sh writes) or the DORVAN_TEST_* variables.

#include "BenchLoops.h"
#include "BenchSupport.h"
#include "bench/TypicalQuery.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/rdbms.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using dorvan_bench::after2001;
using dorvan_bench::best;
using dorvan_bench::check;
using dorvan_bench::compare;
using dorvan_bench::customerColumns;
using dorvan_bench::figure;
using dorvan_bench::Loop;
using dorvan_bench::numbers;
using dorvan_bench::orderColumns;
using dorvan_bench::quoted;
using dorvan_bench::RawStatement;
using dorvan_bench::secondsOf;
using dorvan_bench::serverConfig;
using dorvan_bench::tableOptions;
using dorvan_bench::timestampType;
using dorvan_bench::TypicalQuery;

using namespace rdbms;

const OrbColumnMeta benchRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY},
                                      {"name", "Name", 40, DB_VARCHAR, 0},
                                      {"created", "Created", 0, DB_TIMESTAMP, 0},
                                      {nullptr, nullptr, 0, 0, 0}};

using Sum = dorvan_bench::RowSum;

// The texts the cursor prints, for the statement layer and the loops written
// against ODBC.
const char* const selectAll = "SELECT `R`.`id`, `R`.`name`, `R`.`created` from `bench_rows` `R` ";
const char* const selectByKey =
    "SELECT `R`.`id`, `R`.`name`, `R`.`created` from `bench_rows` `R`  WHERE (`R`.`id`) = (?)";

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

// ---- printing

// The typical query on a cursor.
void buildTypicalQuery(ASCursor& cursor, ASDomain& customer, ASDomain& orders, TypicalQuery& values) {
  ASProject& query = cursor.Project();
  TypicalQuery::columns(query, customer, orders);
  query.from(Join(innerJoin(customer, orders), TypicalQuery::joined(customer, orders)));
  cursor.Set(values.conditions(customer, orders));
  cursor.Order(TypicalQuery::order(customer, orders));
}

// The text and the parameter list, as a cursor makes them before preparing,
// into its own stream.
std::size_t printQuery(const ASCursor& cursor, std::ostringstream& sql) {
  sql.str(std::string());
  std::list<base_buffer> params;
  cursor.imp().toStream(sql, params);
  return sql.str().size() + params.size();
}

// ---- the same through the statement layer alone: what decoding the buffers costs

Sum fetchThroughStatement(const DBCHandle& dbc) {
  STMTHandle select(dbc, quoted(selectAll));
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
  STMTHandle select(dbc, quoted(selectByKey));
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
  const RawStatement select(hdbc, quoted(selectAll).c_str());
  const SQLHSTMT hstmt = select.get();
  check(SQLExecute(hstmt), hstmt);
  DirectRow row;
  row.bind(hstmt);
  Sum sum;
  SQLRETURN rc;
  while ((rc = SQLFetch(hstmt)) != SQL_NO_DATA) {
    check(rc, hstmt);
    row.add(sum);
  }
  return sum;
}

Sum pointSelectsDirectly(SQLHDBC hdbc, int executions) {
  const RawStatement select(hdbc, quoted(selectByKey).c_str());
  const SQLHSTMT hstmt = select.get();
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
  return sum;
}

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    ASDatabase db(Config(serverConfig(),
                         {{"bench_rows", benchRecords}, {"CUSTOMER", customerColumns}, {"ORDERS", orderColumns}}));
    ASSession session = db.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS bench_rows");
    session.Execute("CREATE TABLE bench_rows (id INT PRIMARY KEY, name VARCHAR(40), created " + timestampType() + ")" +
                    tableOptions());
    session.Execute("INSERT INTO bench_rows SELECT seq, CONCAT('name-', seq), " + after2001("seq * 7919") + " FROM " +
                    numbers(rows));

    ASDomain table = session.domain("bench_rows");
    table.Alias("R");
    const DBCHandle& dbc = session.imp<ODBCSessionImp>().connection();
    const SQLHDBC hdbc = dbc.hdbc();

    // The same cursor on a database whose statements fetch one row per
    // SQLFetch, as a result with a column read in pieces is fetched.
    ASDatabase singleRowDb(Config(serverConfig(), {{"bench_rows", benchRecords}}));
    dynamic_cast<ODBCDatabaseBase&>(singleRowDb.imp()).environment().imp().setFetchBlockRows(1);
    ASSession singleRowSession = singleRowDb.session();
    // Its reads hold no lock on the table that the DROP at the end would wait for.
    singleRowSession.setAutoCommit(true);
    ASDomain singleRowTable = singleRowSession.domain("bench_rows");
    singleRowTable.Alias("R");

    Sum direct, statement, cursor, singleRows;
    const Loop fetchRaw{"fetch.raw", [&] { direct = fetchDirectly(hdbc); }};
    const Loop fetchStatement{"fetch.statement", [&] { statement = fetchThroughStatement(dbc); }};
    const Loop fetchCursor{"fetch.cursor", [&] { cursor = fetchThroughCursor(session, table); }};
    const Loop fetchSingleRows{"fetch.cursor-rows",
                               [&] { singleRows = fetchThroughCursor(singleRowSession, singleRowTable); }};
    std::vector<double> t = best(repetitions, {fetchRaw, fetchStatement, fetchCursor, fetchSingleRows});
    if (!(direct == statement) || !(direct == cursor) || !(direct == singleRows)) {
      std::cerr << "The fetch loops read different rows\n";
      return 1;
    }
    compare("SELECT of N rows through a query cursor", rows, fetchRaw, t[0], fetchCursor, t[2], 0.90);
    compare("  the same through the statement layer", rows, fetchRaw, t[0], fetchStatement, t[1]);
    compare("  the same cursor one row per fetch", rows, fetchRaw, t[0], fetchSingleRows, t[3], 1.05);

    const Loop pointRaw{"point.raw", [&] { direct = pointSelectsDirectly(hdbc, rows); }};
    const Loop pointStatement{"point.statement", [&] { statement = pointSelectsThroughStatement(dbc, rows); }};
    const Loop pointCursor{"point.cursor", [&] { cursor = pointSelectsThroughCursor(session, table, rows); }};
    t = best(repetitions, {pointRaw, pointStatement, pointCursor});
    if (!(direct == statement) || !(direct == cursor)) {
      std::cerr << "The point-select loops read different rows\n";
      return 1;
    }
    compare("point SELECT by key, re-executed", rows, pointRaw, t[0], pointCursor, t[2], 1.05);
    compare("  the same through the statement layer", rows, pointRaw, t[0], pointStatement, t[1]);

    ASDomain customer = session.domain("CUSTOMER");
    ASDomain orders = session.domain("ORDERS");
    customer.Alias("C");
    orders.Alias("O");
    TypicalQuery values;
    ASCursor typical = session.cursor();
    buildTypicalQuery(typical, customer, orders, values);
    const int prints = std::max(1, rows / 4);
    std::size_t printed = 0;
    std::ostringstream sql;
    const Loop print{"print.cursor", [&] {
                       for (int i = 0; i < prints; ++i)
                         printed += printQuery(typical, sql);
                     }};
    const Loop printNew{"print.new-cursor", [&] {
                          for (int i = 0; i < prints; ++i) {
                            ASCursor fresh = session.cursor();
                            buildTypicalQuery(fresh, customer, orders, values);
                            std::ostringstream own;
                            printed += printQuery(fresh, own);
                          }
                        }};
    t = best(repetitions, {print, printNew});
    if (printed == 0)
      return 1;
    figure("printing a typical query", prints, print, t[0], 20000);
    figure("  with a new cursor, query and stream", prints, printNew, t[1]);

    session.Execute("DROP TABLE IF EXISTS bench_rows");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
