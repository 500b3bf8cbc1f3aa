// What the statement layer costs over plain ODBC calls: a prepared INSERT
// executed N times and a SELECT of N rows, each once through STMTHandle and once
// written directly against the ODBC API, on the same connection. Prints the
// times and their ratio.
//
//   statement_bench [N] [repetitions]
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// writes) or the DORVAN_TEST_* variables.

#include "rdbms/rdbms.h"

#include <sqlext.h>

#include <algorithm>
#include <chrono>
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

std::string nameOf(int i) { return "name-" + std::to_string(i); }

// ---- the loops through the statement layer

void insertThroughStatement(const DBCHandle& dbc, int rows) {
  Buffer_t<int, int> id;
  DBVStr name(40);
  Buffer_t<double, double> amount;
  STMTHandle insert(dbc, "INSERT INTO bench_stmt VALUES (?, ?, ?)");
  insert.prepare();
  insert.setInputParameters({id, name, amount});
  for (int i = 0; i < rows; ++i) {
    id = i;
    name = nameOf(i);
    amount = i * 0.5;
    insert.execute();
  }
}

long long selectThroughStatement(const DBCHandle& dbc) {
  STMTHandle select(dbc, "SELECT id, name, amount FROM bench_stmt");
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
    checksum += Buffer_t<int, int>(row[0]).value() + static_cast<long long>(DBVStr(row[1]).value().size());
  }
  select.discardResults();
  return checksum;
}

// ---- the same loops written directly against ODBC

void insertDirectly(const DBCHandle& dbc, int rows) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, dbc.hdbc(), &hstmt), SQL_HANDLE_STMT, hstmt);
  SQLINTEGER id = 0;
  char name[161] = {0};
  double amount = 0;
  SQLLEN idInd = 0, nameInd = 0, amountInd = 0;
  check(SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("INSERT INTO bench_stmt VALUES (?, ?, ?)")),
                   SQL_NTS),
        hstmt);
  check(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 1, 0, &id, 0, &idInd), hstmt);
  check(SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name, sizeof name, &nameInd),
        hstmt);
  check(SQLBindParameter(hstmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 53, 0, &amount, 0, &amountInd), hstmt);
  SQLLEN affected = 0;
  for (int i = 0; i < rows; ++i) {
    id = i;
    const std::string text = nameOf(i);
    std::memcpy(name, text.c_str(), text.size() + 1);
    nameInd = static_cast<SQLLEN>(text.size());
    amount = i * 0.5;
    check(SQLExecute(hstmt), hstmt);
    check(SQLRowCount(hstmt, &affected), hstmt); // the statement layer reads the count too
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
}

long long selectDirectly(const DBCHandle& dbc) {
  SQLHSTMT hstmt = SQL_NULL_HSTMT;
  CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, dbc.hdbc(), &hstmt), SQL_HANDLE_STMT, hstmt);
  check(SQLPrepare(hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT id, name, amount FROM bench_stmt")),
                   SQL_NTS),
        hstmt);
  check(SQLExecute(hstmt), hstmt);
  SQLINTEGER id = 0;
  char name[161];
  double amount = 0;
  SQLLEN idInd = 0, nameInd = 0, amountInd = 0;
  check(SQLBindCol(hstmt, 1, SQL_C_SLONG, &id, 0, &idInd), hstmt);
  check(SQLBindCol(hstmt, 2, SQL_C_CHAR, name, sizeof name, &nameInd), hstmt);
  check(SQLBindCol(hstmt, 3, SQL_C_DOUBLE, &amount, 0, &amountInd), hstmt);
  long long checksum = 0;
  std::string text;
  SQLRETURN rc;
  while ((rc = SQLFetch(hstmt)) != SQL_NO_DATA) {
    check(rc, hstmt);
    text.assign(name, static_cast<std::size_t>(nameInd)); // the application's copy of the text
    checksum += id + static_cast<long long>(text.size());
  }
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  return checksum;
}

// ---- measuring

void run(const DBCHandle& dbc, const std::string& sql) { STMTHandle(dbc, sql).directExecute(); }

// The best of `repetitions` runs, in milliseconds; `prepare` runs untimed before each.
double best(int repetitions, const std::function<void()>& prepare, const std::function<void()>& body) {
  double fastest = 1e300;
  for (int r = 0; r < repetitions; ++r) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    body();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    fastest = std::min(fastest, elapsed.count());
  }
  return fastest;
}

void report(const char* what, int rows, double direct, double layered) {
  std::printf("%-34s %8d rows  ODBC %9.2f ms  STMTHandle %9.2f ms  ratio %.3f\n", what, rows, direct, layered,
              layered / direct);
}

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    ENVHandle env(false, STR_BINDING_UTF8);
    DBCHandle dbc = env.dbcHandle(connectionString());
    run(dbc, "DROP TABLE IF EXISTS bench_stmt");
    run(dbc, "CREATE TABLE bench_stmt (id INT PRIMARY KEY, name VARCHAR(40), amount DOUBLE) ENGINE=InnoDB");
    // One transaction per run, so that the loops measure statements rather than commits.
    dbc.setAutoCommit(false);
    auto empty = [&] {
      dbc.rollback();
      run(dbc, "DELETE FROM bench_stmt");
      dbc.commit();
    };
    const double insertDirect = best(repetitions, empty, [&] { insertDirectly(dbc, rows); });
    const double insertLayered = best(repetitions, empty, [&] { insertThroughStatement(dbc, rows); });
    report("prepared INSERT executed N times", rows, insertDirect, insertLayered);

    dbc.commit();
    long long directSum = 0, layeredSum = 0;
    const double selectDirect = best(
        repetitions, [] {}, [&] { directSum = selectDirectly(dbc); });
    const double selectLayered = best(
        repetitions, [] {}, [&] { layeredSum = selectThroughStatement(dbc); });
    if (directSum != layeredSum) {
      std::cerr << "The two SELECT loops read different rows\n";
      return 1;
    }
    report("SELECT of N rows, fetched", rows, selectDirect, selectLayered);

    dbc.setAutoCommit(true);
    run(dbc, "DROP TABLE IF EXISTS bench_stmt");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
