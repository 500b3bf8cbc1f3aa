#pragma once
// The core dialect for the printing tests: a printer that only adds
// createNewVisitor, and helpers that print a query or an expression at the
// top level the way a cursor does. Tables PERSON (ID, NAME, CODE, PHOTO), TA
// (k, x), TB (k, y) and TC (k, z) come from the application's column records.

#include "tests/schema/SchemaTestSupport.h"
#include "tests/support/Failure.h"

#include <list>
#include <sstream>
#include <string>

namespace sql_test {

// The test backend's printer: the core printer with createNewVisitor.
using CorePrinter = dorvan_test::TestPrinter;

// What printing gave: the text (also the part written before a failure), the
// parameter buffers in marker order, and the failure's message, if any.
struct Printed {
  std::string sql;
  std::list<rdbms::base_buffer> params;
  std::string error;
};

inline Printed print(rdbms::ASExpression statement, const std::list<unsigned int>& reorder = {}) {
  Printed printed;
  std::ostringstream out;
  std::list<rdbms::ASExpression> collected;
  CorePrinter printer(out, printed.params, reorder, collected, false, 0);
  const std::string error = dorvan_test::errorOf([&] { statement.visit(printer); });
  if (error != "no error")
    printed.error = error;
  printed.sql = out.str();
  return printed;
}

inline Printed print(const rdbms::ASProject& project, const std::list<unsigned int>& reorder = {}) {
  return print(rdbms::ASExpression(project), reorder);
}

inline Printed print(const rdbms::ASUnionProject& unionProject) { return print(rdbms::ASExpression(unionProject)); }

const rdbms::OrbColumnMeta taRecords[] = {{"k", "k", 0, rdbms::DB_INTEGER, rdbms::ATTR_KEY},
                                          {"x", "x", 0, rdbms::DB_INTEGER, 0},
                                          {nullptr, nullptr, 0, 0, 0}};
const rdbms::OrbColumnMeta tbRecords[] = {{"k", "k", 0, rdbms::DB_INTEGER, rdbms::ATTR_KEY},
                                          {"y", "y", 0, rdbms::DB_INTEGER, 0},
                                          {nullptr, nullptr, 0, 0, 0}};
const rdbms::OrbColumnMeta tcRecords[] = {{"k", "k", 0, rdbms::DB_INTEGER, rdbms::ATTR_KEY},
                                          {"z", "z", 0, rdbms::DB_INTEGER, 0},
                                          {nullptr, nullptr, 0, 0, 0}};

inline rdbms::ASDatabase database() {
  const rdbms::Config::Meta meta = {
      {"PERSON", schema_test::personRecords}, {"TA", taRecords}, {"TB", tbRecords}, {"TC", tcRecords}};
  return rdbms::ASDatabase(*new dorvan_test::TestDatabaseImp(rdbms::Config({}, meta), nullptr));
}

// A table value of `table` written under `alias`.
inline rdbms::ASDomain table(const std::string& name, const std::string& alias, const rdbms::ASDatabase& db) {
  rdbms::ASDomain value = schema_test::tableValue(name, db);
  value.Alias(alias);
  return value;
}

} // namespace sql_test
