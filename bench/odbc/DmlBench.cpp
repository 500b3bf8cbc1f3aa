// What the INSERT, UPDATE and DELETE statement objects cost over plain ODBC
// calls, per row:
//  - a prepared inserter executed N times with changing values, in one
//    transaction;
//  - an inserter that leaves the identity column to the server, executed N
//    times, reading each generated key back, beside a loop that keeps its
//    "SELECT LAST_INSERT_ID();" prepared next to its INSERT (on PostgreSQL:
//    an INSERT ... RETURNING whose one row it fetches);
//  - an updater by key and a deleter by key, executed N times each, in one
//    transaction;
// each beside the same statement written directly against the ODBC API on the
// same connection. Every round is rolled back, so each starts from the same
// table. The backend is loaded as an application loads it
// (DriverLibrary=libkelmor.so, or libsarvik.so on PostgreSQL).
//
//   dml_bench [N] [repetitions]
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
#include <memory>
#include <string>
#include <vector>

namespace {

using dorvan_bench::best;
using dorvan_bench::check;
using dorvan_bench::compare;
using dorvan_bench::executeCounted;
using dorvan_bench::identityKey;
using dorvan_bench::insertThroughInserter;
using dorvan_bench::Loop;
using dorvan_bench::makeRowsTable;
using dorvan_bench::nameOf;
using dorvan_bench::numbers;
using dorvan_bench::onPostgreSQL;
using dorvan_bench::quoted;
using dorvan_bench::RawStatement;
using dorvan_bench::rowColumns;
using dorvan_bench::serverConfig;

using namespace rdbms;

const OrbColumnMeta identityRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY | ATTR_IDENTITY},
                                         {"name", "Name", 40, DB_VARCHAR, 0},
                                         {"qty", "Qty", 0, DB_INTEGER, 0},
                                         {nullptr, nullptr, 0, 0, 0}};

// The texts the statement objects print (backquotes as the server's quotes).
const char* const insertText = "INSERT INTO `bench_dml` (`id`, `name`, `qty`)  VALUES (?, ?, ?);\n";
const char* const identityInsertText = "INSERT INTO `bench_ident` (`name`, `qty`)  VALUES (?, ?);\n";
const char* const returningInsertText = "INSERT INTO `bench_ident` (`name`, `qty`)  VALUES (?, ?) RETURNING `id`;\n";
const char* const updateText = "UPDATE `bench_dml` SET `qty` = (?) WHERE (`bench_dml`.`id`) = (?)";
const char* const deleteText = "DELETE FROM `bench_dml` WHERE (`bench_dml`.`id`) = (?)";

// ---- through the statement objects

// Every row leaves its key to the server; the sum of the keys read back.
long long identityInsertsThroughInserter(ASSession& session, ASInserter& inserter, ASDomain& table, int rows) {
  Buffer_t<int, int> id(table["id"].getBinding());
  DBVStr name(table["name"].getBinding());
  Buffer_t<int, int> qty(table["qty"].getBinding());
  char text[32];
  long long keys = 0;
  for (int i = 1; i <= rows; ++i) {
    id.SetNull();
    nameOf(i, text, sizeof text);
    name = text;
    qty = i % 100;
    if (inserter.execute(session) != 1)
      return -1;
    keys += id.value();
  }
  return keys;
}

long long updateThroughUpdater(ASSession& session, ASUpdater& updater, Buffer_t<int, int>& qty, Buffer_t<int, int>& key,
                               int rows) {
  long long count = 0;
  for (int i = 1; i <= rows; ++i) {
    key = i;
    qty = 1000 + i;
    count += updater.Execute(session);
  }
  return count;
}

long long deleteThroughDeleter(ASSession& session, ASDeleter& deleter, Buffer_t<int, int>& key, int rows) {
  long long count = 0;
  for (int i = 1; i <= rows; ++i) {
    key = i;
    count += deleter.Execute(session);
  }
  return count;
}

// ---- the same written against ODBC

long long insertDirectly(SQLHDBC hdbc, int rows) {
  const RawStatement insert(hdbc, quoted(insertText).c_str());
  const SQLHSTMT hstmt = insert.get();
  SQLINTEGER id = 0, qty = 0;
  char name[41] = {0};
  SQLLEN idInd = 0, nameInd = 0, qtyInd = 0;
  check(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, &idInd), hstmt);
  check(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name, sizeof name, &nameInd),
        hstmt);
  check(SQLBindParameter(hstmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &qty, 0, &qtyInd), hstmt);
  long long count = 0;
  for (int i = 1; i <= rows; ++i) {
    id = i;
    nameOf(i, name, sizeof name);
    nameInd = static_cast<SQLLEN>(std::strlen(name));
    qty = i % 100;
    count += executeCounted(hstmt);
  }
  return count;
}

// The INSERT and, on MariaDB, the read-back query, each prepared once; per row
// the INSERT, its row count, the row with the key (of the INSERT ... RETURNING
// itself on PostgreSQL) and the close of that result.
long long identityInsertsDirectly(SQLHDBC hdbc, int rows) {
  const bool returning = onPostgreSQL();
  const RawStatement insertStatement(hdbc, quoted(returning ? returningInsertText : identityInsertText).c_str());
  const std::unique_ptr<RawStatement> lastIdStatement =
      returning ? nullptr : std::make_unique<RawStatement>(hdbc, "SELECT LAST_INSERT_ID();");
  const SQLHSTMT insert = insertStatement.get();
  const SQLHSTMT readBack = returning ? insert : lastIdStatement->get();
  SQLINTEGER qty = 0;
  char name[41] = {0};
  SQLLEN nameInd = 0, qtyInd = 0;
  check(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name, sizeof name, &nameInd),
        insert);
  check(SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &qty, 0, &qtyInd), insert);
  SQLBIGINT key = 0;
  SQLLEN keyInd = 0;
  check(SQLBindCol(readBack, 1, SQL_C_SBIGINT, &key, 0, &keyInd), readBack);
  long long keys = 0;
  for (int i = 1; i <= rows; ++i) {
    nameOf(i, name, sizeof name);
    nameInd = static_cast<SQLLEN>(std::strlen(name));
    qty = i % 100;
    check(SQLExecute(insert), insert);
    SQLLEN affected = 0;
    check(SQLRowCount(insert, &affected), insert);
    if (affected != 1)
      return -1;
    if (!returning)
      check(SQLExecute(readBack), readBack);
    check(SQLFetch(readBack), readBack);
    check(SQLFreeStmt(readBack, SQL_CLOSE), readBack);
    keys += key;
  }
  return keys;
}

long long updateDirectly(SQLHDBC hdbc, int rows) {
  const RawStatement update(hdbc, quoted(updateText).c_str());
  const SQLHSTMT hstmt = update.get();
  SQLINTEGER qty = 0, key = 0;
  SQLLEN qtyInd = 0, keyInd = 0;
  check(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &qty, 0, &qtyInd), hstmt);
  check(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, &keyInd), hstmt);
  long long count = 0;
  for (int i = 1; i <= rows; ++i) {
    key = i;
    qty = 1000 + i;
    count += executeCounted(hstmt);
  }
  return count;
}

long long deleteDirectly(SQLHDBC hdbc, int rows) {
  const RawStatement remove(hdbc, quoted(deleteText).c_str());
  const SQLHSTMT hstmt = remove.get();
  SQLINTEGER key = 0;
  SQLLEN keyInd = 0;
  check(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, &keyInd), hstmt);
  long long count = 0;
  for (int i = 1; i <= rows; ++i) {
    key = i;
    count += executeCounted(hstmt);
  }
  return count;
}

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    ASDatabase db(Config(serverConfig(), {{"bench_dml", rowColumns}, {"bench_ident", identityRecords}}));
    ASSession session = db.session();
    makeRowsTable(session, "bench_dml");
    makeRowsTable(session, "bench_ident", identityKey());

    ASDomain table = session.domain("bench_dml");
    const SQLHDBC hdbc = session.imp<ODBCSessionImp>().connection().hdbc();

    // Each loop's transaction is rolled back outside its timing.
    const auto rollback = [&] { session.Rollback(); };
    ASInserter inserter = table.inserter();
    inserter << table;
    long long direct = 0, layered = 0;
    const Loop insertRaw{"insert.raw", [&] { direct = insertDirectly(hdbc, rows); }};
    const Loop insertLibrary{"insert.inserter",
                             [&] { layered = insertThroughInserter(session, inserter, table, rows); }};
    std::vector<double> t = best(repetitions, {insertRaw, insertLibrary}, rollback);
    if (direct != rows || layered != rows) {
      std::cerr << "The insert loops inserted " << direct << " and " << layered << " rows\n";
      return 1;
    }
    compare("INSERT by an inserter, one transaction", rows, insertRaw, t[0], insertLibrary, t[1], 1.05);

    // The keys of a rolled-back round are not given again: both loops read
    // back what the server generated, and each checks its count of rows.
    ASDomain identityTable = session.domain("bench_ident");
    ASInserter identityInserter = identityTable.inserter();
    identityInserter << identityTable;
    const Loop identityRaw{"identity.raw", [&] { direct = identityInsertsDirectly(hdbc, rows); }};
    const Loop identityLibrary{"identity.inserter", [&] {
                                 layered =
                                     identityInsertsThroughInserter(session, identityInserter, identityTable, rows);
                               }};
    t = best(repetitions, {identityRaw, identityLibrary}, rollback);
    if (direct <= 0 || layered <= 0) {
      std::cerr << "An identity insert loop did not insert every row\n";
      return 1;
    }
    compare("INSERT reading the generated key back", rows, identityRaw, t[0], identityLibrary, t[1], 1.15);

    session.Execute("INSERT INTO bench_dml SELECT seq, CONCAT('name-', seq), seq % 100 FROM " + numbers(rows));
    session.Commit();
    Buffer_t<int, int> qty, key;
    ASUpdater updater = table.updater();
    (updater << table["qty"].assign(qty)).where(table["id"] == key);
    const Loop updateRaw{"update.raw", [&] { direct = updateDirectly(hdbc, rows); }};
    const Loop updateLibrary{"update.updater",
                             [&] { layered = updateThroughUpdater(session, updater, qty, key, rows); }};
    t = best(repetitions, {updateRaw, updateLibrary}, rollback);
    if (direct != rows || layered != rows) {
      std::cerr << "The update loops changed " << direct << " and " << layered << " rows\n";
      return 1;
    }
    compare("UPDATE by key", rows, updateRaw, t[0], updateLibrary, t[1], 1.05);

    ASDeleter deleter = table.deleter();
    deleter.where(table["id"] == key);
    const Loop deleteRaw{"delete.raw", [&] { direct = deleteDirectly(hdbc, rows); }};
    const Loop deleteLibrary{"delete.deleter", [&] { layered = deleteThroughDeleter(session, deleter, key, rows); }};
    t = best(repetitions, {deleteRaw, deleteLibrary}, rollback);
    if (direct != rows || layered != rows) {
      std::cerr << "The delete loops deleted " << direct << " and " << layered << " rows\n";
      return 1;
    }
    compare("DELETE by key", rows, deleteRaw, t[0], deleteLibrary, t[1], 1.05);

    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS bench_dml");
    session.Execute("DROP TABLE IF EXISTS bench_ident");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
