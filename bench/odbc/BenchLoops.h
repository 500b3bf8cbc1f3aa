#pragma once
// What the measured loops share: the plain ODBC calls of the loops written
// directly against the driver (a statement prepared once, an execution that
// counts its rows, the decoding of a timestamp), and the rows the DML loops
// write (an INT key, a VARCHAR(40) name and an INT quantity).

#include "BenchSupport.h"
#include "rdbms/rdbms.h"

#include <sqlext.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace dorvan_bench {

inline void check(SQLRETURN rc, SQLHSTMT hstmt) { rdbms::CheckSuccessWithInfoWithData(rc, SQL_HANDLE_STMT, hstmt); }

// The driver manager's prototypes take SQL text as non-const; it is only read.
inline SQLCHAR* sqlText(const char* sql) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)); }

// A statement handle of `hdbc` with `sql` prepared, freed when it goes.
class RawStatement {
public:
  RawStatement(SQLHDBC hdbc, const char* sql) {
    rdbms::CheckSuccess(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt_), SQL_HANDLE_DBC, hdbc);
    check(SQLPrepare(hstmt_, sqlText(sql), SQL_NTS), hstmt_);
  }
  ~RawStatement() { SQLFreeHandle(SQL_HANDLE_STMT, hstmt_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;
  SQLHSTMT get() const { return hstmt_; }

private:
  SQLHSTMT hstmt_ = SQL_NULL_HSTMT;
};

// Executes the prepared `hstmt` and closes its result; the rows it changed.
inline SQLLEN executeCounted(SQLHSTMT hstmt) {
  check(SQLExecute(hstmt), hstmt);
  SQLLEN affected = 0;
  check(SQLRowCount(hstmt, &affected), hstmt);
  check(SQLFreeStmt(hstmt, SQL_CLOSE), hstmt);
  return affected;
}

// Seconds since 1970 of a UTC date and time, as an application decoding the
// ODBC structure itself would compute them.
inline long long secondsOf(const SQL_TIMESTAMP_STRUCT& t) {
  const int y = t.year - (t.month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097LL + static_cast<long long>(doe) - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The columns of the DML loops' rows.
inline const rdbms::OrbColumnMeta rowColumns[] = {{"id", "Id", 0, rdbms::DB_INTEGER, rdbms::ATTR_KEY},
                                                  {"name", "Name", 40, rdbms::DB_VARCHAR, 0},
                                                  {"qty", "Qty", 0, rdbms::DB_INTEGER, 0},
                                                  {nullptr, nullptr, 0, 0, 0}};

// Makes `table` afresh with the DML loops' columns (`key`: how the id column
// is declared) in auto-commit mode, and leaves `session` without it.
inline void makeRowsTable(rdbms::ASSession& session, const std::string& table,
                          const std::string& key = "INT PRIMARY KEY") {
  session.setAutoCommit(true);
  session.Execute("DROP TABLE IF EXISTS " + table);
  session.Execute("CREATE TABLE " + table + " (id " + key + ", name VARCHAR(40), qty INT)" + tableOptions());
  session.setAutoCommit(false);
}

// The same names in the library's loops and the direct ones: "name-" and the row number.
inline void nameOf(int i, char* out, std::size_t size) { std::snprintf(out, size, "name-%d", i); }

// Rows 1..`rows` inserted one execute() each through `inserter` of `table`; the rows inserted.
inline long long insertThroughInserter(rdbms::ASSession& session, rdbms::ASInserter& inserter, rdbms::ASDomain& table,
                                       int rows) {
  rdbms::Buffer_t<int, int> id(table["id"].getBinding());
  rdbms::DBVStr name(table["name"].getBinding());
  rdbms::Buffer_t<int, int> qty(table["qty"].getBinding());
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

} // namespace dorvan_bench
