// What the INSERT and UPDATE statement objects cost over plain ODBC calls, in
// client CPU time per row:
//  - a prepared inserter executed N times with changing values, in one
//    transaction;
//  - an updater by key executed N times with changing values, in one
//    transaction;
// each beside the same statement written directly against the ODBC API on the
// same connection. Every round is rolled back, so each starts from the same
// table. The backend is loaded as an application loads it
// (DriverLibrary=libkelmor.so).
//
//   dml_bench [N] [repetitions]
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
#include <vector>

namespace {

using namespace rdbms;

std::map<std::string, std::string> serverConfig() {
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
  return {{"DriverLibrary", "libkelmor.so"}, {"Host", value("HOST")},         {"Database", value("DATABASE")},
          {"UserName", value("USER")},       {"Password", value("PASSWORD")}, {"ConnStr", "PORT=" + value("PORT")}};
}

const OrbColumnMeta benchRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY},
                                      {"name", "Name", 40, DB_VARCHAR, 0},
                                      {"qty", "Qty", 0, DB_INTEGER, 0},
                                      {nullptr, nullptr, 0, 0, 0}};

const char* const insertText = "INSERT INTO `bench_dml` (`id`, `name`, `qty`)  VALUES (?, ?, ?);\n";
const char* const updateText = "UPDATE `bench_dml` SET `qty` = (?) WHERE (`bench_dml`.`id`) = (?)";

void check(SQLRETURN rc, SQLHSTMT hstmt) { CheckSuccessWithInfoWithData(rc, SQL_HANDLE_STMT, hstmt); }

SQLCHAR* text(const char* sql) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)); }

// The same names in both loops: "name-" and the row number.
void nameOf(int i, char* out, std::size_t size) { std::snprintf(out, size, "name-%d", i); }

// ---- through the statement objects

long long insertThroughInserter(ASSession& session, ASInserter& inserter, ASDomain& table, int rows) {
  Buffer_t<int, int> id(table["id"].getBinding());
  DBVStr name(table["name"].getBinding());
  Buffer_t<int, int> qty(table["qty"].getBinding());
  char text[32];
  long long count = 0;
  for (int i = 1; i <= rows; ++i) {
    id = i;
    nameOf(i, text, sizeof text);
    name = text;
    qty = i % 100;
    count += inserter.execute(session);
  }
  return count;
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

// ---- the same written against ODBC

long long insertDirectly(SQLHDBC hdbc, int rows) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt), SQL_HANDLE_STMT, hstmt);
  check(SQLPrepare(hstmt, text(insertText), SQL_NTS), hstmt);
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
    check(SQLExecute(hstmt), hstmt);
    SQLLEN affected = 0;
    check(SQLRowCount(hstmt, &affected), hstmt);
    count += affected;
    check(SQLFreeStmt(hstmt, SQL_CLOSE), hstmt);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  return count;
}

long long updateDirectly(SQLHDBC hdbc, int rows) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt), SQL_HANDLE_STMT, hstmt);
  check(SQLPrepare(hstmt, text(updateText), SQL_NTS), hstmt);
  SQLINTEGER qty = 0, key = 0;
  SQLLEN qtyInd = 0, keyInd = 0;
  check(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &qty, 0, &qtyInd), hstmt);
  check(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, &keyInd), hstmt);
  long long count = 0;
  for (int i = 1; i <= rows; ++i) {
    key = i;
    qty = 1000 + i;
    check(SQLExecute(hstmt), hstmt);
    SQLLEN affected = 0;
    check(SQLRowCount(hstmt, &affected), hstmt);
    count += affected;
    check(SQLFreeStmt(hstmt, SQL_CLOSE), hstmt);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  return count;
}

// ---- measuring

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least CPU time of each loop over `repetitions` rounds, in seconds. The
// loops take turns within a round, so that a busy machine slows them alike;
// each loop's transaction is rolled back outside its timing.
std::vector<double> best(int repetitions, ASSession& session, const std::vector<std::function<void()>>& loops) {
  std::vector<double> fastest(loops.size(), 1e300);
  for (int r = 0; r < repetitions; ++r)
    for (std::size_t i = 0; i < loops.size(); ++i) {
      const double start = cpuSeconds();
      loops[i]();
      fastest[i] = std::min(fastest[i], cpuSeconds() - start);
      session.Rollback();
    }
  return fastest;
}

void report(const char* what, const char* layer, int rows, double direct, double layered) {
  std::printf("%-42s %7d rows  ODBC %6.3f us/row  %-10s %6.3f us/row  ratio %.3f\n", what, rows, direct * 1e6 / rows,
              layer, layered * 1e6 / rows, layered / direct);
}

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    ASDatabase db(Config(serverConfig(), {{"bench_dml", benchRecords}}));
    ASSession session = db.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS bench_dml");
    session.Execute("CREATE TABLE bench_dml (id INT PRIMARY KEY, name VARCHAR(40), qty INT) ENGINE=InnoDB");
    session.setAutoCommit(false);

    ASDomainMeta meta("bench_dml");
    meta.setOrbMeta(db.imp().columnRecords("bench_dml"), db.imp());
    ASDomain table(*new ASDomainImp(meta, db));
    const SQLHDBC hdbc = session.imp<ODBCSessionImp>().connection().hdbc();

    ASInserter inserter = table.inserter();
    inserter << table;
    long long direct = 0, layered = 0;
    std::vector<double> t = best(repetitions, session,
                                 {[&] { direct = insertDirectly(hdbc, rows); },
                                  [&] { layered = insertThroughInserter(session, inserter, table, rows); }});
    if (direct != rows || layered != rows) {
      std::cerr << "The insert loops inserted " << direct << " and " << layered << " rows\n";
      return 1;
    }
    report("INSERT executed N times, one transaction", "inserter", rows, t[0], t[1]);

    session.Execute("INSERT INTO bench_dml SELECT seq, CONCAT('name-', seq), seq % 100 FROM seq_1_to_" +
                    std::to_string(rows));
    session.Commit();
    Buffer_t<int, int> qty, key;
    ASUpdater updater = table.updater();
    (updater << table["qty"].assign(qty)).where(table["id"] == key);
    t = best(repetitions, session,
             {[&] { direct = updateDirectly(hdbc, rows); },
              [&] { layered = updateThroughUpdater(session, updater, qty, key, rows); }});
    if (direct != rows || layered != rows) {
      std::cerr << "The update loops changed " << direct << " and " << layered << " rows\n";
      return 1;
    }
    report("UPDATE by key executed N times", "updater", rows, t[0], t[1]);

    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS bench_dml");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
