// What a batch of rows through an inserter costs over the same parameter
// arrays written directly against ODBC, in client CPU time per row: N rows
// (INT, VARCHAR, INT) inserted in blocks of 1000 rows, each block one
// SQLExecute with its per-row status checked, beside the library's batch
// (addBatch per row, executeBatch) and the library's single-row inserter
// executed N times. All in one transaction of the application's, rolled back
// after every round, so each starts from the same table. The backend is
// loaded as an application loads it (DriverLibrary=libkelmor.so, or
// libsarvik.so on PostgreSQL).
//
//   bulk_bench [N] [repetitions]
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// or scripts/pg-server.sh writes) or the DORVAN_TEST_* variables.

#include "BenchLoops.h"
#include "BenchSupport.h"
#include "rdbms/odbc/backend/ODBCSession.h"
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
#include <vector>

namespace {

using dorvan_bench::best;
using dorvan_bench::check;
using dorvan_bench::compare;
using dorvan_bench::insertThroughInserter;
using dorvan_bench::Loop;
using dorvan_bench::makeRowsTable;
using dorvan_bench::nameOf;
using dorvan_bench::onPostgreSQL;
using dorvan_bench::quoted;
using dorvan_bench::RawStatement;
using dorvan_bench::rowColumns;
using dorvan_bench::serverConfig;
using namespace rdbms;

const char* const insertText = "INSERT INTO `bench_bulk` (`id`, `name`, `qty`)  VALUES (?, ?, ?);\n";
// Rows per SQLExecute, as the library's batch sends them.
const int blockRows = 1000;

// ---- through the library

long long insertThroughBatch(ASSession& session, ASInserter& inserter, ASDomain& table, int rows) {
  Buffer_t<int, int> id(table["id"].getBinding());
  DBVStr name(table["name"].getBinding());
  Buffer_t<int, int> qty(table["qty"].getBinding());
  char text[32];
  for (int i = 1; i <= rows; ++i) {
    id = i;
    nameOf(i, text, sizeof text);
    name = text;
    qty = i % 100;
    inserter.addBatch();
  }
  return inserter.executeBatch(session);
}

// ---- the same parameter arrays written against ODBC

long long insertArraysDirectly(SQLHDBC hdbc, int rows) {
  const RawStatement insert(hdbc, quoted(insertText).c_str());
  const SQLHSTMT hstmt = insert.get();
  std::vector<SQLINTEGER> id(blockRows), qty(blockRows);
  const SQLLEN nameWidth = 41;
  std::vector<char> name(blockRows * nameWidth);
  std::vector<SQLLEN> idInd(blockRows, 0), nameInd(blockRows, 0), qtyInd(blockRows, 0);
  std::vector<SQLUSMALLINT> status(blockRows);
  SQLULEN processed = 0;
  check(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
        hstmt);
  check(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), hstmt);
  check(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), hstmt);
  check(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, id.data(), 0, idInd.data()),
        hstmt);
  check(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name.data(), nameWidth,
                         nameInd.data()),
        hstmt);
  check(SQLBindParameter(hstmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, qty.data(), 0, qtyInd.data()),
        hstmt);
  long long count = 0;
  for (int first = 1; first <= rows; first += blockRows) {
    const int n = std::min(blockRows, rows - first + 1);
    for (int r = 0; r < n; ++r) {
      const int i = first + r;
      id[r] = i;
      char* cell = &name[static_cast<std::size_t>(r) * nameWidth];
      nameOf(i, cell, nameWidth);
      nameInd[r] = static_cast<SQLLEN>(std::strlen(cell));
      qty[r] = i % 100;
    }
    check(SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n)), 0),
          hstmt);
    check(SQLExecute(hstmt), hstmt);
    for (int r = 0; r < n; ++r)
      if (status[r] != SQL_PARAM_SUCCESS && status[r] != SQL_PARAM_SUCCESS_WITH_INFO) {
        std::cerr << "row " << first + r << " failed\n";
        std::exit(1);
      }
    SQLLEN affected = 0;
    check(SQLRowCount(hstmt, &affected), hstmt);
    // PostgreSQL's driver counts the rows of the last parameter set only;
    // every set succeeded, as checked above.
    count += onPostgreSQL() ? n : affected;
    check(SQLFreeStmt(hstmt, SQL_CLOSE), hstmt);
  }
  return count;
}

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    ASDatabase db(Config(serverConfig(), {{"bench_bulk", rowColumns}}));
    ASSession session = db.session();
    makeRowsTable(session, "bench_bulk");

    ASDomain table = session.domain("bench_bulk");
    const SQLHDBC hdbc = session.imp<ODBCSessionImp>().connection().hdbc();

    ASInserter batch = table.inserter();
    batch << table;
    ASInserter single = table.inserter();
    single << table;
    long long direct = 0, batched = 0, one = 0;
    const Loop rawLoop{"batch.raw", [&] { direct = insertArraysDirectly(hdbc, rows); }};
    const Loop batchLoop{"batch.inserter", [&] { batched = insertThroughBatch(session, batch, table, rows); }};
    const Loop singleLoop{"batch.single-rows", [&] { one = insertThroughInserter(session, single, table, rows); }};
    const std::vector<double> t = best(repetitions, {rawLoop, batchLoop, singleLoop}, [&] { session.Rollback(); });
    if (direct != rows || batched != rows || one != rows) {
      std::cerr << "The insert loops inserted " << direct << ", " << batched << " and " << one << " rows\n";
      return 1;
    }
    compare("INSERT as parameter arrays, one transaction", rows, rawLoop, t[0], batchLoop, t[1], 1.10);
    compare("  the same rows one execute() each", rows, rawLoop, t[0], singleLoop, t[2]);

    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS bench_bulk");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
