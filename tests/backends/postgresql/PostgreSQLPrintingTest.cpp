// The PostgreSQL dialect, byte for byte: queries printed the way a cursor
// prints them (through the backend's printer factory at the top level), and
// the UPDATE and DELETE texts with their parameters. No server.

#include "backends/postgresql/PostgreSQLDeleter.h"
#include "backends/postgresql/PostgreSQLInserter.h"
#include "backends/postgresql/PostgreSQLPrinter.h"
#include "backends/postgresql/PostgreSQLUpdater.h"
#include "tests/sql/SqlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace rdbms;

namespace {

// One printing's result: the SQL text, the parameter buffers in marker order, and the thrown
// message, or empty when nothing was thrown.
struct Printed {
  std::string sql;
  std::list<base_buffer> params;
  std::string error;
};

// Prints a project as a cursor would at the top level: through the backend's printer factory with
// its reorder list. errorOf's "no error" becomes an empty error.
Printed pgPrint(const ASProject& project) {
  Printed printed;
  std::ostringstream out;
  std::list<ASExpression> collected;
  PostgreSQLPrinterFactory factory(postgreSQLReorderList());
  std::unique_ptr<ODBCExpressionPrintingVisitor> printer(factory.create(out, printed.params, collected));
  const std::string error = dorvan_test::errorOf([&] { ASExpression(project).visit(*printer); });
  printed.error = error == "no error" ? "" : error;
  printed.sql = out.str();
  return printed;
}

// P and Q are two aliases of one PERSON table, used for the join and the nested select.
class PostgreSQLPrinting : public ::testing::Test {
protected:
  ASDatabase db = sql_test::database();
  ASDomain person = sql_test::table("PERSON", "P", db);
  ASDomain other = sql_test::table("PERSON", "Q", db);
  ASAttribute id = person["ID"];
  ASAttribute name = person["NAME"];
  Buffer_t<int, int> five{5};
};

TEST_F(PostgreSQLPrinting, Queries) {
  struct Case {
    const char* what;
    std::function<void(ASProject&)> build;
    const char* sql;
  } cases[] = {
      {"double quotes, then FOR UPDATE",
       [&](ASProject& p) { (p << id << name).where(id == five).forUpdate(true); },
       "SELECT \"P\".\"ID\", \"P\".\"NAME\" from \"PERSON\" \"P\"  WHERE (\"P\".\"ID\") = (?) FOR UPDATE"},
      {"without FOR UPDATE", [&](ASProject& p) { (p << id).where(id == five); },
       "SELECT \"P\".\"ID\" from \"PERSON\" \"P\"  WHERE (\"P\".\"ID\") = (?)"},
      {"LIMIT", [&](ASProject& p) { (p << id).limit(10); }, "SELECT \"P\".\"ID\" from \"PERSON\" \"P\"  LIMIT ?"},
      {"LIMIT with an offset, after ORDER BY and before FOR UPDATE",
       [&](ASProject& p) { (p << id).orderBy(name).limit(10, 20).forUpdate(true); },
       "SELECT \"P\".\"ID\" from \"PERSON\" \"P\"  ORDER BY \"P\".\"NAME\" asc LIMIT ? OFFSET ? FOR UPDATE"},
      {"a nested select marked for update: after its closing parenthesis",
       [&](ASProject& p) {
         // The nested select's own FOR UPDATE is expected after its closing parenthesis, inside
         // the IN list.
         ASProject sub;
         (sub << other["ID"]).forUpdate(true);
         (p << name).where(ASExpression(id).In(ASExpression(sub)));
       },
       "SELECT \"P\".\"NAME\" from \"PERSON\" \"P\"  WHERE (\"P\".\"ID\") in ((SELECT \"Q\".\"ID\" from \"PERSON\" "
       "\"Q\" ) FOR UPDATE)"},
      {"FULL JOIN is written, not refused",
       [&](ASProject& p) { (p << name).from(Join(fullJoin(person, other), id == other["ID"])); },
       "SELECT \"P\".\"NAME\" from (\"PERSON\" \"P\" FULL JOIN \"PERSON\" \"Q\" ON (\"P\".\"ID\") = (\"Q\".\"ID\")) "},
  };
  for (const auto& c : cases) {
    ASProject p;
    c.build(p);
    const Printed printed = pgPrint(p);
    EXPECT_EQ(printed.error, "") << c.what;
    EXPECT_EQ(printed.sql, c.sql) << c.what;
  }
}

// The WHERE parameter comes first, so std::next skips it. The LIMIT and OFFSET numbers follow as
// parameters, 10 then 20, in marker order.
TEST_F(PostgreSQLPrinting, LimitNumbersAreParametersInMarkerOrder) {
  ASProject p;
  (p << id).where(id > five).limit(10, 20);
  const Printed printed = pgPrint(p);
  ASSERT_EQ(printed.params.size(), 3u);
  std::vector<long long> values;
  for (auto it = std::next(printed.params.begin()); it != printed.params.end(); ++it)
    values.push_back(DBBigInt(*it).value());
  EXPECT_EQ(values, (std::vector<long long>{10, 20}));
}

TEST_F(PostgreSQLPrinting, ADoubleQuoteInsideANameIsDoubled) {
  // A column name, a table name and, below, an alias, each containing a double quote.
  const OrbColumnMeta oddRecords[] = {{"c\"1", "c", 0, DB_INTEGER, 0}, {nullptr, nullptr, 0, 0, 0}};
  ASDatabase oddDb(*new dorvan_test::TestDatabaseImp(Config({}, {{"odd\"table", oddRecords}}), nullptr));
  // The alias text contains quotes and "cross join"; with each quote doubled it prints as a single
  // quoted identifier.
  ASDomain odd = sql_test::table("odd\"table", "x\" cross join \"y", oddDb);
  ASProject p;
  p << odd["c\"1"];
  EXPECT_EQ(pgPrint(p).sql,
            "SELECT \"x\"\" cross join \"\"y\".\"c\"\"1\" from \"odd\"\"table\" \"x\"\" cross join \"\"y\" ");
}

// T has an identity key id plus a plain column a. U below has only its key.
const OrbColumnMeta tRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY | ATTR_IDENTITY},
                                  {"a", "A", 0, DB_INTEGER, 0},
                                  {nullptr, nullptr, 0, 0, 0}};
const OrbColumnMeta uRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY}, {nullptr, nullptr, 0, 0, 0}};

class PostgreSQLStatements : public ::testing::Test {
protected:
  // Builds a domain from the test database's column records for name and gives it alias.
  ASDomain table(const std::string& name, const std::string& alias) {
    ASDomainMeta meta(name);
    meta.setOrbMeta(db.imp().columnRecords(name), db.imp());
    ASDomain value(*new ASDomainImp(meta, db));
    value.Alias(alias);
    return value;
  }
  // Prints a statement through its imp's toStream with this database, collecting its parameters. A
  // thrown message is kept, with "no error" mapped to empty.
  template <class Statement> Printed text(Statement& statement) {
    Printed printed;
    std::ostringstream out;
    const std::string error =
        dorvan_test::errorOf([&] { statement.imp().toStream(out, db, printed.params); });
    printed.error = error == "no error" ? "" : error;
    printed.sql = out.str();
    return printed;
  }

  ASDatabase db{*new dorvan_test::TestDatabaseImp(Config({}, {{"T", tRecords}, {"U", uRecords}}), nullptr)};
  ASDomain t = table("T", "t");
  ASDomain u = table("U", "u");
};

TEST_F(PostgreSQLStatements, UpdateAndDeleteNameOtherTablesAfterFromAndUsing) {
  Buffer_t<int, int> one(1), two(2), three(3);
  struct Case {
    const char* what;
    std::function<Printed()> print;
    const char* sql;
    // Parameters are compared by data pointer: the very buffers bound, in marker order.
    std::vector<const void*> params;
  } cases[] = {
      {"UPDATE on the target alone",
       [&] {
         ASUpdater updater(*new PostgreSQLUpdaterImp(t));
         (updater << t["a"].assign(ASExpression(t["a"]) + one)).where(t["id"] == two);
         return text(updater);
       },
       "UPDATE \"T\" SET \"a\" = ((\"T\".\"a\") + (?)) WHERE (\"T\".\"id\") = (?)",
       {one.getDataPtr(), two.getDataPtr()}},
      {"UPDATE with another table: FROM after SET, the target not named again",
       [&] {
         ASUpdater updater(*new PostgreSQLUpdaterImp(t));
         (updater << t["a"].assign(one)).where(t["id"] == u["id"] && u["id"] > three);
         return text(updater);
       },
       "UPDATE \"T\" SET \"a\" = (?) FROM \"U\" \"u\" WHERE ((\"T\".\"id\") = (\"u\".\"id\")) and ((\"u\".\"id\") > (?))",
       {one.getDataPtr(), three.getDataPtr()}},
      {"DELETE on the target alone: no USING",
       [&] {
         ASDeleter deleter(*new PostgreSQLDeleterImp(t));
         deleter.where(t["id"] == two);
         return text(deleter);
       },
       "DELETE FROM \"T\" WHERE (\"T\".\"id\") = (?)",
       {two.getDataPtr()}},
      {"DELETE with another table: USING names it alone",
       [&] {
         ASDeleter deleter(*new PostgreSQLDeleterImp(t));
         deleter.where(t["id"] == u["id"] && u["id"] > three);
         return text(deleter);
       },
       "DELETE FROM \"T\" USING \"U\" \"u\" WHERE ((\"T\".\"id\") = (\"u\".\"id\")) and ((\"u\".\"id\") > (?))",
       {three.getDataPtr()}},
  };
  for (const auto& c : cases) {
    const Printed printed = c.print();
    EXPECT_EQ(printed.error, "") << c.what;
    EXPECT_EQ(printed.sql, c.sql) << c.what;
    std::vector<const void*> params;
    for (const auto& p : printed.params)
      params.push_back(p.getDataPtr());
    EXPECT_EQ(params, c.params) << c.what;
  }
}

TEST_F(PostgreSQLStatements, InsertTextsLeaveTheIdentityToTheServerAndAskNothingBack) {
  ASInserter inserter(*new PostgreSQLInserterImp(t, ASExpression()));
  inserter << t;
  // With the identity key bound to null, the expected column list holds only "a", leaving id for
  // the server to fill in.
  t["id"].getBinding().SetNull();
  std::ostringstream out;
  std::list<base_buffer> params;
  inserter.imp().toStream(out, params);
  // Outside an execution (a batch, a printed statement) no RETURNING is asked for.
  EXPECT_EQ(out.str(), "INSERT INTO \"T\" (\"a\")  VALUES (?);\n");
  // U's only column is its key, so nothing is left to list and DEFAULT VALUES is printed.
  ASInserter defaults(*new PostgreSQLInserterImp(u, ASExpression()));
  std::ostringstream empty;
  defaults.imp().toStream(empty, params);
  EXPECT_EQ(empty.str(), "INSERT INTO \"U\"  DEFAULT VALUES ;\n");
}

} // namespace
