// The MySQL dialect, byte for byte, printed the way a MySQL cursor prints:
// through the backend's printer factory at the top level.

#include "backends/mysql/MySQLDatabase.h"
#include "backends/mysql/MySQLPrinter.h"
#include "tests/sql/SqlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

using namespace rdbms;

namespace {

// Builds SELECT trees over one fixture table, PERSON, seen under the aliases P and Q. Each tree is
// printed through the backend's printer factory into a string, and the text is compared byte for
// byte with the expected SQL. The printer also gathers the parameter list, and a
// `std::logic_error` it throws is kept as the error text. The cases cover backquoting, where FOR
// UPDATE and LIMIT go, parameter order, joins, unions and nested selects. The discovery helpers
// are checked on their own, with table names that hold quotes and pattern characters.
struct Printed {
  std::string sql;
  std::list<base_buffer> params;
  std::string error;
};

// A new factory and printer are made for each call. The `collected` list is handed to `create` and
// then dropped. A `logic_error` becomes `error`, while any other exception passes on to the test.
Printed mysqlPrint(ASExpression statement) {
  Printed printed;
  std::ostringstream out;
  std::list<ASExpression> collected;
  MySQLPrinterFactory factory(mySQLReorderList());
  std::unique_ptr<ODBCExpressionPrintingVisitor> printer(factory.create(out, printed.params, collected));
  try {
    statement.visit(*printer);
  } catch (const std::logic_error& e) {
    printed.error = e.what();
  }
  // This is read after the catch, so on a refusal `sql` still holds the text written before the
  // throw.
  printed.sql = out.str();
  return printed;
}

Printed mysqlPrint(const ASProject& p) { return mysqlPrint(ASExpression(p)); }

// `person` and `other` are the same table under the aliases P and Q, so the printed alias shows
// which side a column came from. `five` is a bound value: it prints as `?` and adds one entry to
// the parameter list.
class MySQLPrinting : public ::testing::Test {
protected:
  ASDatabase db = sql_test::database();
  ASDomain person = sql_test::table("PERSON", "P", db);
  ASDomain other = sql_test::table("PERSON", "Q", db);
  ASAttribute id = person["ID"];
  ASAttribute name = person["NAME"];
  Buffer_t<int, int> five{5};
};

// Each case builds onto a fresh projection. Every expected text keeps the printer's two spaces
// after the table alias and its trailing space when no clause follows.
TEST_F(MySQLPrinting, Statements) {
  struct Case {
    const char* what;
    std::function<void(ASProject&)> build;
    const char* sql;
  } cases[] = {
      {"the example: backquotes, then FOR UPDATE",
       [&](ASProject& p) { (p << id << name).where(id == five).forUpdate(true); },
       "SELECT `P`.`ID`, `P`.`NAME` from `PERSON` `P`  WHERE (`P`.`ID`) = (?) FOR UPDATE"},
      {"FOR UPDATE after ORDER BY",
       [&](ASProject& p) { (p << id).orderBy(name, OrderByExpression::ORDER_DESC).forUpdate(true); },
       "SELECT `P`.`ID` from `PERSON` `P`  ORDER BY `P`.`NAME` desc FOR UPDATE"},
      {"without FOR UPDATE", [&](ASProject& p) { (p << id).where(id == five); },
       "SELECT `P`.`ID` from `PERSON` `P`  WHERE (`P`.`ID`) = (?)"},
      {"automatic GROUP BY", [&](ASProject& p) { p << name << ASExpression(id).Count(); },
       "SELECT `P`.`NAME`, count(`P`.`ID`) from `PERSON` `P`  GROUP BY `P`.`NAME`"},
      {"a select-list alias stays unquoted", [&](ASProject& p) { p << ASExpression(id).as("c"); },
       "SELECT `P`.`ID` as c from `PERSON` `P` "},
      {"a reserved word as alias, in backquotes", [&](ASProject& p) { p << ASExpression(id).Count().as("lines"); },
       "SELECT count(`P`.`ID`) as `lines` from `PERSON` `P` "},
      {"LIMIT", [&](ASProject& p) { (p << id).where(id == five).limit(10); },
       "SELECT `P`.`ID` from `PERSON` `P`  WHERE (`P`.`ID`) = (?) LIMIT ?"},
      {"LIMIT with an offset, after ORDER BY and before FOR UPDATE",
       [&](ASProject& p) { (p << id).orderBy(name).limit(10, 20).forUpdate(true); },
       "SELECT `P`.`ID` from `PERSON` `P`  ORDER BY `P`.`NAME` asc LIMIT ? OFFSET ? FOR UPDATE"},
      {"a nested select marked for update: after its closing parenthesis",
       [&](ASProject& p) {
         // The inner select is built inside the lambda, and FOR UPDATE follows its own closing
         // parenthesis, still inside the IN list.
         ASProject sub;
         (sub << other["ID"]).forUpdate(true);
         (p << name).where(ASExpression(id).In(ASExpression(sub)));
       },
       "SELECT `P`.`NAME` from `PERSON` `P`  WHERE (`P`.`ID`) in ((SELECT `Q`.`ID` from `PERSON` `Q` ) FOR UPDATE)"},
  };
  // `c.what` labels a failure. An empty `error` means no `logic_error` reached `mysqlPrint`.
  for (const auto& c : cases) {
    ASProject p;
    c.build(p);
    const Printed printed = mysqlPrint(p);
    EXPECT_EQ(printed.error, "") << c.what;
    EXPECT_EQ(printed.sql, c.sql) << c.what;
  }
}

// The WHERE value goes first, so `five` is entry 0, then 10 for the row count and 20 for the
// offset, matching `LIMIT ? OFFSET ?`.
TEST_F(MySQLPrinting, LimitNumbersAreParametersInMarkerOrder) {
  ASProject p;
  (p << id).where(id > five).limit(10, 20);
  const Printed printed = mysqlPrint(p);
  ASSERT_EQ(printed.params.size(), 3u);
  std::vector<long long> values;
  // `std::next` skips the WHERE parameter. The ASSERT above ensures the list has entries before
  // this steps into it.
  for (auto it = std::next(printed.params.begin()); it != printed.params.end(); ++it)
    values.push_back(DBBigInt(*it).value());
  EXPECT_EQ(values, (std::vector<long long>{10, 20}));
}

// A backquote inside a name is doubled, so `c`1` prints as `` `c``1` ``. The alias text with its
// own backquotes and `cross join` stays one quoted identifier.
TEST_F(MySQLPrinting, ABackquoteInsideANameIsDoubled) {
  const OrbColumnMeta oddRecords[] = {{"c`1", "c", 0, DB_INTEGER, 0}, {nullptr, nullptr, 0, 0, 0}};
  ASDatabase oddDb(*new dorvan_test::TestDatabaseImp(Config({}, {{"odd`table", oddRecords}}), nullptr));
  ASDomain odd = sql_test::table("odd`table", "x` cross join `y", oddDb);
  ASProject p;
  p << odd["c`1"];
  EXPECT_EQ(mysqlPrint(p).sql, "SELECT `x`` cross join ``y`.`c``1` from `odd``table` `x`` cross join ``y` ");

  // Names longer than the printer gathers on the stack at once.
  const std::string longColumn = std::string(70, 'c') + "`" + std::string(70, 'd');
  // The column is 70 `c`, one backquote and 70 `d`, 141 characters in all, and it prints as 143
  // characters between its quotes.
  const OrbColumnMeta longRecords[] = {{longColumn.c_str(), "c", 0, DB_INTEGER, 0}, {nullptr, nullptr, 0, 0, 0}};
  ASDatabase longDb(*new dorvan_test::TestDatabaseImp(Config({}, {{"t", longRecords}}), nullptr));
  const std::string longAlias = std::string(60, 'a') + "``";
  ASDomain wide = sql_test::table("t", longAlias, longDb);
  ASProject q;
  q << wide[longColumn];
  // 60 `a` and two backquotes become 60 `a` and four backquotes, and the closing quote makes five.
  const std::string quotedAlias = "`" + std::string(60, 'a') + "`````";
  EXPECT_EQ(mysqlPrint(q).sql, "SELECT " + quotedAlias + ".`" + std::string(70, 'c') + "``" + std::string(70, 'd') +
                                   "` from `t` " + quotedAlias + " ");
}

// The alias of the derived table is read from `Alias()` rather than fixed. FOR UPDATE is printed
// after the derived select's parenthesis and before that alias.
TEST_F(MySQLPrinting, ADerivedTableMarkedForUpdate) {
  ASProject derived;
  (derived << other["ID"]).forUpdate(true);
  ASProject p;
  p << derived["ID"];
  const std::string alias = derived.Alias();
  EXPECT_EQ(mysqlPrint(p).sql,
            "SELECT `" + alias + "`.`ID` from (SELECT `Q`.`ID` from `PERSON` `Q` ) FOR UPDATE `" + alias + "` ");
}

TEST_F(MySQLPrinting, JoinsAndTheRefusedFullJoin) {
  ASAttribute otherId = other["ID"];
  const std::pair<JoinHelper, const char*> joins[] = {{innerJoin(person, other), "INNER JOIN"},
                                                      {crossJoin(person, other), "CROSS JOIN"},
                                                      {leftJoin(person, other), "LEFT JOIN"},
                                                      {rightJoin(person, other), "RIGHT JOIN"}};
  // Each join prints in parentheses with its keyword and the ON condition.
  for (const auto& j : joins) {
    ASProject p;
    (p << name).from(Join(j.first, id == otherId));
    EXPECT_EQ(mysqlPrint(p).sql, std::string("SELECT `P`.`NAME` from (`PERSON` `P` ") + j.second +
                                     " `PERSON` `Q` ON (`P`.`ID`) = (`Q`.`ID`)) ");
  }
  ASProject full;
  (full << name).from(Join(fullJoin(person, other), id == otherId));
  // The refusal is thrown only when the FROM item is reached, so the select list has already been
  // written.
  const Printed printed = mysqlPrint(full);
  EXPECT_EQ(printed.error, "FULL JOIN is not supported by MySQL server.");
  EXPECT_EQ(printed.sql, "SELECT `P`.`NAME` from ") << "what was written before the refusal stays";
}

TEST_F(MySQLPrinting, VendorOuterJoinsAndUnionOrdering) {
  // `outerJoin()` on one side of an equality makes the printer write a `left join ... on` clause,
  // and no WHERE is left.
  ASProject outer;
  (outer << name << other["NAME"]).where(ASExpression(id) == other["ID"].outerJoin());
  EXPECT_EQ(mysqlPrint(outer).sql,
            "SELECT `P`.`NAME`, `Q`.`NAME` from `PERSON` `P`  left join `PERSON` `Q` on (`P`.`ID`) = (`Q`.`ID`)");

  ASProject first, second;
  (first << id << name).orderBy(name, OrderByExpression::ORDER_DESC);
  second << other["ID"] << other["NAME"];
  // The first projection's ORDER BY is printed after the whole union. It names the column as ``
  // `NAME` `` without a table alias.
  ASUnionProject u(first);
  u.UnionAll(second);
  EXPECT_EQ(mysqlPrint(ASExpression(u)).sql, "SELECT `P`.`ID`, `P`.`NAME` from `PERSON` `P`  UNION ALL "
                                             "SELECT `Q`.`ID`, `Q`.`NAME` from `PERSON` `Q`  ORDER BY `NAME` desc");
}

TEST_F(MySQLPrinting, NestedPrintersAreMySQLPrinters) {
  ASProject sub;
  (sub << other["ID"]).where(other["ID"] > five);
  ASProject p;
  (p << name << ASExpression(sub).as("s")).where(sub.Exists());
  // The subselect is printed twice, once in the select list and once under `exists`. Each printing
  // adds its own marker for `five`, which gives two parameters.
  const Printed printed = mysqlPrint(p);
  EXPECT_EQ(printed.sql,
            "SELECT `P`.`NAME`, (SELECT `Q`.`ID` from `PERSON` `Q`  WHERE (`Q`.`ID`) > (?)) as s "
            "from `PERSON` `P`  WHERE exists ((SELECT `Q`.`ID` from `PERSON` `Q`  WHERE (`Q`.`ID`) > (?)))");
  EXPECT_EQ(printed.params.size(), 2u);
}

} // namespace

namespace {

// The statements and the catalogue pattern of table discovery: a name stays
// one name, whatever it holds.
TEST(MySQLDiscoveryTexts, NamesStayInsideTheirQuotes) {
  // `describeStatement` and `primaryKeyStatement` backquote the table name and double any
  // backquote inside it. `exactSearchPattern` puts a backslash before `_`, `%` and `\` and leaves
  // a backquote alone, so the text `a_b%c\d` becomes `a\_b\%c\\d`.
  struct Case {
    std::string table;
    std::string describe;
    std::string keys;
    std::string pattern;
  } cases[] = {
      {"plain", "DESCRIBE `plain`;", "SHOW KEYS FROM `plain` WHERE Key_name = 'PRIMARY';", "plain"},
      {"a`b", "DESCRIBE `a``b`;", "SHOW KEYS FROM `a``b` WHERE Key_name = 'PRIMARY';", "a`b"},
      {"x`; DROP TABLE t; --", "DESCRIBE `x``; DROP TABLE t; --`;",
       "SHOW KEYS FROM `x``; DROP TABLE t; --` WHERE Key_name = 'PRIMARY';", "x`; DROP TABLE t; --"},
      {"a_b%c\\d", "DESCRIBE `a_b%c\\d`;", "SHOW KEYS FROM `a_b%c\\d` WHERE Key_name = 'PRIMARY';", "a\\_b\\%c\\\\d"},
  };
  // The injected `; DROP TABLE` text must stay inside the quotes in both statements.
  for (const auto& c : cases) {
    EXPECT_EQ(describeStatement(c.table), c.describe);
    EXPECT_EQ(primaryKeyStatement(c.table), c.keys);
    EXPECT_EQ(exactSearchPattern(c.table), c.pattern);
  }
}

} // namespace
