/*
 * Checks how queries and expressions are turned into SQL text. Each test builds statements against
 * the PERSON table and prints them with sql_test::print. It then compares three things: the text,
 * the bound parameter buffers in marker order, and the exact error message. The fixture gives each
 * test a fresh database and two table values of PERSON, under aliases P and Q. Queries are built
 * per test or per case, so clauses never carry over from one check to the next. Parameters are
 * compared by buffer address, so a check proves that the very buffer was bound, not just an equal
 * value.
 */
#include "tests/sql/SqlTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <type_traits>
#include <vector>

using namespace rdbms;
using sql_test::print;
using sql_test::Printed;

namespace {

using IntBuffer = Buffer_t<int, int>;

// Every TEST_F gets its own copy of these members. Buffers and table values from one test are
// never seen by another.
class Printing : public ::testing::Test {
protected:
  ASDatabase db = sql_test::database();
  // PERSON is written under alias P here and under Q just below. Queries over both show two
  // qualifiers for the same table, which sub-select and join tests rely on.
  ASDomain person = sql_test::table("PERSON", "P", db);
  ASDomain other = sql_test::table("PERSON", "Q", db);
  ASAttribute id = person["ID"];
  ASAttribute name = person["NAME"];
  ASAttribute code = person["CODE"];
  // A bound integer. Each time it is used in a comparison it prints as a "?" marker and adds this
  // buffer to the parameter list.
  IntBuffer five{5};
};

// Whether the parameter list holds exactly these buffers, in this order.
::testing::AssertionResult paramsAre(const Printed& printed, const std::vector<base_buffer>& expected) {
  // Pointers, not values, are compared, and vector equality also fixes the order. Binding a copy
  // of a buffer, or binding in another order, fails even when the contents match.
  std::vector<const void*> got, want;
  for (const auto& p : printed.params)
    got.push_back(p.getDataPtr());
  for (const auto& p : expected)
    want.push_back(p.getDataPtr());
  if (got == want)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got.size() << " parameters, expected " << want.size()
                                       << " (or other buffers)";
}

TEST_F(Printing, PersonStatements) {
  // One statement per case. The `params` field is the expected number of "?" markers, and so of
  // bound buffers.
  struct Case {
    const char* what;
    std::function<void(ASProject&)> build;
    const char* sql;
    std::size_t params;
  } cases[] = {
      {"WHERE", [&](ASProject& p) { (p << id << name).where(id == five); },
       R"(SELECT "P"."ID", "P"."NAME" from "PERSON" "P"  WHERE ("P"."ID") = (?))", 1},
      {"ORDER BY",
       [&](ASProject& p) { (p << id << name).where(id == five).orderBy(name, OrderByExpression::ORDER_DESC); },
       R"(SELECT "P"."ID", "P"."NAME" from "PERSON" "P"  WHERE ("P"."ID") = (?) ORDER BY "P"."NAME" desc)", 1},
      {"two ORDER BY items", [&](ASProject& p) { (p << id).orderBy(-name + code); },
       R"(SELECT "P"."ID" from "PERSON" "P"  ORDER BY "P"."NAME" desc, "P"."CODE" asc)", 0},
      {"automatic GROUP BY", [&](ASProject& p) { p << name << ASExpression(id).Count(); },
       R"(SELECT "P"."NAME", count("P"."ID") from "PERSON" "P"  GROUP BY "P"."NAME")", 0},
      {"GROUP BY in printing order, duplicates and functions included",
       [&](ASProject& p) { p << ASExpression(code).Upper() << ASExpression(id).Sum() << name << code; },
       R"(SELECT upper("P"."CODE"), sum("P"."ID"), "P"."NAME", "P"."CODE" from "PERSON" "P"  )"
       R"(GROUP BY "P"."CODE", "P"."NAME", "P"."CODE")",
       0},
      {"aggregate in HAVING only", [&](ASProject& p) { (p << name).having(ASExpression(id).Count() > five); },
       R"(SELECT "P"."NAME" from "PERSON" "P"  GROUP BY "P"."NAME" HAVING (count("P"."ID")) > (?))", 1},
      {"two aggregates, no GROUP BY", [&](ASProject& p) { p << ASExpression(id).Count() << ASExpression(name).Max(); },
       R"(SELECT count("P"."ID"), max("P"."NAME") from "PERSON" "P" )", 0},
      {"DISTINCT and all columns", [&](ASProject& p) { (p << ASExpression(person)).distinct(); },
       R"(SELECT DISTINCT * from "PERSON" "P" )", 0},
      {"empty select list", [&](ASProject& p) { p.where(id == five); },
       R"(SELECT  from "PERSON" "P"  WHERE ("P"."ID") = (?))", 1},
      {"nothing at all", [](ASProject&) {}, "SELECT ", 0},
  };
  // A fresh ASProject per case keeps earlier where/orderBy calls out of later cases. Note the
  // double space after the FROM item whenever a clause follows.
  for (const auto& c : cases) {
    ASProject p;
    c.build(p);
    const Printed printed = print(p);
    // An empty error means printing ran to the end; otherwise the text would only be the part
    // written before the failure.
    EXPECT_EQ(printed.error, "") << c.what;
    EXPECT_EQ(printed.sql, c.sql) << c.what;
    EXPECT_EQ(printed.params.size(), c.params) << c.what;
  }
}

// Expressions printed on their own, outside any SELECT, so only the node's text is written.
TEST_F(Printing, ExpressionNodes) {
  const ASExpression i(id), n(name), c(code);
  // Two distinct buffers, so the check below can tell that BETWEEN binds the lower bound first.
  IntBuffer low(1), high(9);
  struct Case {
    ASExpression e;
    const char* sql;
  } cases[] = {
      {i.IsNull() && (n.IsNull() || c.IsNull()),
       R"(("P"."ID" is null) and (("P"."NAME" is null) or ("P"."CODE" is null)))"},
      {!i, R"( not "P"."ID")"},
      {i.Between(low, high), R"("P"."ID" between ? and ?)"},
      {n.Upper(), R"(upper("P"."NAME"))"},
      {n.Lower().Like(DBVStr("a%")), R"((lower("P"."NAME")) like (?))"},
      {i.CountDistinct(), R"(count (distinct "P"."ID"))"},
      {(i + five) * i, R"((("P"."ID") + (?)) * ("P"."ID"))"},
      {ASExpression(person), "*"},
      // NOT and IS NULL over a chain of and/or apply to the whole chain.
      {!(i.IsNull() && n.IsNull()), R"( not (("P"."ID" is null) and ("P"."NAME" is null)))"},
      {!(i.IsNull() || n.IsNull()), R"( not (("P"."ID" is null) or ("P"."NAME" is null)))"},
      {(i.IsNull() && n.IsNull()).IsNull(), R"((("P"."ID" is null) and ("P"."NAME" is null)) is null)"},
      {!(i == five), R"( not ("P"."ID") = (?))"},
      {ASExpression(), ""},
  };
  // Only the text is compared here; a default ASExpression prints nothing at all.
  for (const auto& c : cases)
    EXPECT_EQ(print(c.e).sql, c.sql);
  // cases[2] is the BETWEEN case: its markers must bind low, then high.
  EXPECT_TRUE(paramsAre(print(cases[2].e), {low, high}));
}

// Each malformed tree must fail with exactly this message, as thrown by the printer.
TEST_F(Printing, MalformedTreesAreRefused) {
  const ASExpression i(id);
  struct Case {
    ASExpression e;
    const char* error;
  } cases[] = {
      {ASExpression(i, OP_EQ, ASExpression()), "[Error]: binary expression may not contain empty part."},
      {ASExpression(ASExpression(), OP_AND, i), "[Error]: binary expression may not contain empty part."},
      {ASExpression(i, OP_BETWEEN, i), "[Operator::toStream]: unsupported operator code."},
      {ASExpression(i, OP_NONE), "[Operator::toStream]: unsupported operator code."},
      {i == other["ID"].outerJoin(), "[Error]: Orb-specific JOIN expression may not take place here."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(print(c.e).error, c.error);

  // An outer-join comparison in the select list is refused just as it is at the top level of a
  // bare expression.
  ASProject p;
  p << (i == other["ID"].outerJoin());
  EXPECT_EQ(print(p).error, "[Error]: Orb-specific JOIN expression may not take place here.")
      << "outer-join conditions belong in WHERE or HAVING";
}

// A string given to In() is written into the text when it reads as a comma list of numbers or
// single-quoted strings. Otherwise printing fails with a message naming the item. For example,
// "'it's'" ends its literal at the second quote, so "s'" follows item 1 without a comma.
TEST_F(Printing, InlineInListsAcceptOnlyLiterals) {
  struct Case {
    const char* text;
    // When `problem` is set, the expected error is "[Error]: inline IN list " followed by it.
    const char* problem; // null: printed inline
  } cases[] = {
      {"1,2,3", nullptr},
      {" 1 , -2.5 , +3e4 , .5 , 6. ", nullptr},
      {"'a','it''s', 'b c'", nullptr},
      {"'', 7", nullptr},
      {"", "is empty."},
      {"   ", "is empty."},
      {"1) or (1=1", "item 1 is not followed by a comma."},
      {"1; DROP TABLE PERSON", "item 1 is not followed by a comma."},
      {"'a' 'b'", "item 1 is not followed by a comma."},
      {"'a\\', 1", "may not contain a backslash."},
      {"'it's'", "item 1 is not followed by a comma."},
      {"'abc", "has a string literal without its closing quote."},
      {"'abc''", "has a string literal without its closing quote."},
      {"1,,2", "item 2 is neither a number nor a single-quoted string."},
      {"1,2,", "item 3 is neither a number nor a single-quoted string."},
      {"abc", "item 1 is neither a number nor a single-quoted string."},
      {"1e", "item 1 is neither a number nor a single-quoted string."},
      {"\"ID\"", "item 1 is neither a number nor a single-quoted string."},
      {"0x10", "item 1 is not followed by a comma."},
  };
  for (const auto& c : cases) {
    const Printed printed = print(ASExpression(id).In(DBVStr(c.text)));
    // On refusal the text stops right after "in (": no part of the list, not even the items that
    // were well formed, is written.
    if (c.problem) {
      EXPECT_EQ(printed.error, std::string("[Error]: inline IN list ") + c.problem) << c.text;
      EXPECT_EQ(printed.sql, R"(("P"."ID") in ()") << "nothing of the list is written";
    } else {
      EXPECT_EQ(printed.error, "") << c.text;
      EXPECT_EQ(printed.sql, std::string(R"(("P"."ID") in ()") + c.text + ")");
      // An inlined list binds nothing; its items live only in the text.
      EXPECT_TRUE(printed.params.empty());
    }
  }

  // A string buffer given only a size and never assigned text. It is not inlined; it becomes a
  // marker bound to this very buffer.
  DBVStr missing(10);
  const Printed null = print(ASExpression(id).In(missing));
  EXPECT_EQ(null.sql, R"(("P"."ID") in (?))");
  EXPECT_TRUE(paramsAre(null, {missing}));

  // The same text as a refused IN list, used in an ordinary comparison, is only ever a bound
  // value.
  DBVStr text("1; DROP TABLE PERSON");
  const Printed bound = print(name == text);
  EXPECT_EQ(bound.sql, R"(("P"."NAME") = (?))") << "ordinary parameters stay markers, whatever they hold";
  EXPECT_TRUE(paramsAre(bound, {text}));

  // A string that is encrypted through the test encrypter. Its content is a valid list, yet it
  // must still be bound.
  DBVStr secret(16, &schema_test::encrypter());
  secret = "1,2";
  const Printed encrypted = print(ASExpression(id).In(secret));
  EXPECT_EQ(encrypted.sql, R"(("P"."ID") in (?))") << "plaintext of an encrypted value never enters the text";
  EXPECT_TRUE(paramsAre(encrypted, {secret}));

  // A non-string buffer in In() is bound too, even though a number could be written inline.
  const Printed number = print(ASExpression(id).In(five));
  EXPECT_EQ(number.sql, R"(("P"."ID") in (?))") << "only strings are inlined";
}

TEST_F(Printing, SubSelects) {
  ASAttribute otherId = other["ID"];
  IntBuffer limit(3);
  // The sub-select binds `limit`. Its marker is printed inside the outer WHERE before the `id !=
  // five` marker, so the parameters come as limit, then five.
  ASProject sub;
  (sub << otherId).where(otherId > limit);

  ASProject in;
  (in << name).where(ASExpression(id).In(ASExpression(sub)) && id != five);
  const Printed printed = print(in);
  EXPECT_EQ(printed.sql, R"(SELECT "P"."NAME" from "PERSON" "P"  WHERE (("P"."ID") in ()"
                         R"((SELECT "Q"."ID" from "PERSON" "Q"  WHERE ("Q"."ID") > (?)))) and (("P"."ID") <> (?)))");
  EXPECT_TRUE(paramsAre(printed, {limit, five}));

  ASProject exists;
  (exists << name).where(sub.Exists());
  EXPECT_EQ(print(exists).sql, R"(SELECT "P"."NAME" from "PERSON" "P"  WHERE exists ()"
                               R"((SELECT "Q"."ID" from "PERSON" "Q"  WHERE ("Q"."ID") > (?))))");

  // Grouping belongs to the select that holds the aggregate.
  ASProject counted;
  // The aggregate belongs to `counted`, so GROUP BY "Q"."NAME" is printed inside the sub-select.
  // The outer select has no aggregate and gets no GROUP BY.
  counted << other["NAME"] << ASExpression(otherId).Count();
  ASProject outer;
  outer << name << ASExpression(counted).as("c");
  EXPECT_EQ(print(outer).sql, R"(SELECT "P"."NAME", (SELECT "Q"."NAME", count("Q"."ID") from "PERSON" "Q"  )"
                              R"(GROUP BY "Q"."NAME") as c from "PERSON" "P" )");
}

// The lists of a query can be edited directly, past the setters that refuse a
// query referring to itself; printing such a query fails instead of recursing
// for ever, and the query is freed once the loop is taken out again.
TEST_F(Printing, AQueryReachingItselfIsRefused) {
  // The one message expected for every loop, whatever path it takes.
  const std::string refused = "[Error]: a query may not refer to itself (as its own sub-select or derived table, "
                              "directly or through other queries).";
  // `close` builds a loop through direct list edits and returns the expression that, when printed,
  // reaches it. `open` removes that loop again.
  struct Case {
    const char* what;
    // Makes the loop and returns what prints it; `open` takes the loop out again.
    std::function<ASExpression(ASProject& p, ASProject& q)> close;
    std::function<void(ASProject& p, ASProject& q)> open;
  } cases[] = {
      {"its own column in the select list",
       [](ASProject& p, ASProject&) {
         // Puts a column of p's own select list into p's select list, so p is its own derived
         // table.
         p.getSelectList().push_back(p["y"]);
         return ASExpression(p);
       },
       [](ASProject& p, ASProject&) { p.getSelectList().pop_back(); }},
      {"itself as a FROM item",
       [](ASProject& p, ASProject&) {
         // Adds p to its own explicit FROM list.
         p.getExplicitFromList().push_back(JoinedTable(p));
         return ASExpression(p);
       },
       [](ASProject& p, ASProject&) { p.getExplicitFromList().clear(); }},
      {"itself as a sub-select in its ORDER BY",
       [](ASProject& p, ASProject&) {
         p.getOrderByList().emplace_back(ASExpression(p), OrderByExpression::ORDER_ASC);
         return ASExpression(p);
       },
       [](ASProject& p, ASProject&) { p.getOrderByList().clear(); }},
      {"through a derived table",
       [](ASProject& p, ASProject& q) {
         // q takes a column of p and p then selects a column of q, so the loop passes through
         // another query.
         q << p["y"].as("z");
         p.getSelectList().push_back(q["z"]);
         return ASExpression(p);
       },
       [](ASProject& p, ASProject&) { p.getSelectList().pop_back(); }},
      {"a union in the ORDER BY of its first select",
       [&](ASProject& p, ASProject& q) {
         // p is the first select of u, and p's ORDER BY holds an IN over u. Printing u reaches u
         // again through p.
         ASUnionProject u(p);
         u.Union(q);
         p.getOrderByList().emplace_back(ASExpression(id).In(ASExpression(u)), OrderByExpression::ORDER_DESC);
         return ASExpression(u);
       },
       [](ASProject& p, ASProject&) { p.getOrderByList().clear(); }},
  };
  for (const auto& c : cases) {
    // Lives outside the block; p's WHERE holds it too, which raises its reference count while p
    // exists.
    ASExpression witness(id);
    {
      ASProject p, q;
      (p << ASExpression(id).as("y")).where(witness == five);
      q << name;
      // Printing must stop with the refusal instead of recursing.
      const Printed printed = print(c.close(p, q));
      EXPECT_EQ(printed.error, refused) << c.what;
      // After the loop is taken out, the same p must print without error, so a refusal must not
      // leave any state behind.
      c.open(p, q);
      EXPECT_EQ(print(p).error, "") << c.what << ": printing works again";
    }
    // A count of 1 means p was destroyed when the block ended, so the loop did not leave the query
    // holding itself.
    EXPECT_EQ(witness.imp().referenceCount(), 1) << c.what << ": the project was not freed";
  }
}

// The ORDER BY of a sub-select in the select list belongs to that sub-select:
// its columns are not grouped by in the outer statement.
TEST_F(Printing, SubSelectOrderingStaysOutOfTheOuterGroupBy) {
  ASAttribute otherId = other["ID"];
  ASProject ordered;
  (ordered << otherId).orderBy(other["NAME"], OrderByExpression::ORDER_ASC);
  const std::string sub = R"((SELECT "Q"."ID" from "PERSON" "Q"  ORDER BY "Q"."NAME" asc))";

  ASProject outer;
  // The outer GROUP BY lists NAME only. The ID aggregate and the sub-select, including the NAME in
  // its ORDER BY, stay out of it.
  outer << name << ASExpression(id).Count() << ASExpression(ordered).as("s");
  EXPECT_EQ(print(outer).sql,
            R"(SELECT "P"."NAME", count("P"."ID"), )" + sub + R"( as s from "PERSON" "P"  GROUP BY "P"."NAME")");
  // The reorder list gives the select-list indexes in printing order, so item 2, the sub-select,
  // comes first. GROUP BY is unchanged.
  EXPECT_EQ(print(outer, {2, 1, 0}).sql,
            R"(SELECT )" + sub + R"( as s, count("P"."ID"), "P"."NAME" from "PERSON" "P"  GROUP BY "P"."NAME")")
      << "also when the list is reordered";

  ASProject second;
  second << otherId;
  ASUnionProject u(ordered);
  u.Union(second);
  ASProject withUnion;
  // A union used as a select item: its first project's ORDER BY must not reach the outer GROUP BY
  // either.
  withUnion << name << ASExpression(id).Count() << ASExpression(u);
  const std::string text = print(withUnion).sql;
  // Only the tail from " GROUP BY" is pinned; the union's own text is not.
  EXPECT_EQ(text.substr(text.find(" GROUP BY")), R"( GROUP BY "P"."NAME")") << text;
}

TEST_F(Printing, SelectListAliases) {
  ASProject p;
  // Plain identifiers stay bare. A space, a quote (which is doubled) or a leading digit forces
  // double quotes; a leading underscore does not.
  p << ASExpression(id).as("ident_1") << ASExpression(name).as("full name") << ASExpression(code).as("a\"b")
    << ASExpression(id).as("1st") << ASExpression(id).as("_x");
  EXPECT_EQ(print(p).sql, R"(SELECT "P"."ID" as ident_1, "P"."NAME" as "full name", "P"."CODE" as "a""b", )"
                          R"("P"."ID" as "1st", "P"."ID" as _x from "PERSON" "P" )");

  // Reserved words, of standard SQL or of a dialect, in any letter case.
  ASProject reserved;
  // "lines", "Order" and "key" are quoted as reserved words in any case; "total" and "lines_2" are
  // not reserved and stay bare.
  reserved << ASExpression(id).as("lines") << ASExpression(name).as("Order") << ASExpression(code).as("key")
           << ASExpression(id).as("total") << ASExpression(id).as("lines_2");
  EXPECT_EQ(print(reserved).sql, R"(SELECT "P"."ID" as "lines", "P"."NAME" as "Order", "P"."CODE" as "key", )"
                                 R"("P"."ID" as total, "P"."ID" as lines_2 from "PERSON" "P" )");
}

TEST_F(Printing, LimitIsPrintedWithBoundNumbers) {
  ASProject p;
  (p << id).where(id > five).orderBy(id).limit(10);
  Printed printed = print(p);
  EXPECT_EQ(
      printed.sql,
      R"(SELECT "P"."ID" from "PERSON" "P"  WHERE ("P"."ID") > (?) ORDER BY "P"."ID" asc FETCH FIRST ? ROWS ONLY)");
  // limitCount() points at the buffer holding the count, and that buffer is what gets bound.
  EXPECT_TRUE(paramsAre(printed, {five, *p.limitCount()}));
  EXPECT_EQ(DBBigInt(*p.limitCount()).value(), 10);

  // A new count goes into the bound buffer; only adding or removing a number
  // makes the text change.
  p.onExecute();
  // Only the count changes: the value goes into the same bound buffer and the text stays as it
  // was.
  p.limit(20);
  EXPECT_FALSE(p.isChanged());
  // The buffer bound by the earlier print now reads 20, which shows the query kept that buffer.
  EXPECT_EQ(DBBigInt(printed.params.back()).value(), 20);
  // Adding an offset adds a marker, so the text changes and isChanged() is true.
  p.limit(20, 40);
  EXPECT_TRUE(p.isChanged());
  printed = print(p);
  EXPECT_EQ(printed.sql.substr(printed.sql.find(" ORDER BY")),
            R"( ORDER BY "P"."ID" asc OFFSET ? ROWS FETCH FIRST ? ROWS ONLY)");
  // The OFFSET marker comes before the FETCH FIRST marker, so the binding order is five, offset,
  // count.
  EXPECT_TRUE(paramsAre(printed, {five, *p.limitOffset(), *p.limitCount()})) << "the markers' order";
  p.onExecute();
  // Removing the limit drops both markers, so the text must be rebuilt.
  p.noLimit();
  EXPECT_TRUE(p.isChanged());
  EXPECT_EQ(print(p).sql, R"(SELECT "P"."ID" from "PERSON" "P"  WHERE ("P"."ID") > (?) ORDER BY "P"."ID" asc)");

  // A negative count or offset throws, and errorOf returns the message.
  EXPECT_EQ(dorvan_test::errorOf([&] { p.limit(-1); }), "[ASProject]: a LIMIT count may not be negative: -1.");
  EXPECT_EQ(dorvan_test::errorOf([&] { p.limit(1, -2); }), "[ASProject]: a LIMIT offset may not be negative: -2.");
  // After noLimit and two refused calls, no count buffer exists.
  EXPECT_FALSE(p.limitCount()) << "a refused limit changes nothing";

  // A sub-select keeps its limit inside its parentheses.
  ASProject sub;
  (sub << other["ID"]).limit(3);
  ASProject outer;
  (outer << name).where(ASExpression(id).In(ASExpression(sub)));
  // The sub-select's FETCH FIRST is printed inside its own parentheses, not at the end of the
  // outer statement.
  EXPECT_EQ(print(outer).sql, R"(SELECT "P"."NAME" from "PERSON" "P"  WHERE ("P"."ID") in )"
                              R"(((SELECT "Q"."ID" from "PERSON" "Q"  FETCH FIRST ? ROWS ONLY)))");
}

TEST_F(Printing, AUnionIsLimitedByItsFirstProject) {
  ASProject first, second;
  (first << id).orderBy(id).limit(5, 1);
  second << other["ID"];
  ASUnionProject u(first);
  u.Union(second);
  // The first project's ORDER BY and limit are printed after the whole union. The column name is
  // unqualified, since it refers to the union's result.
  EXPECT_EQ(print(u).sql, R"(SELECT "P"."ID" from "PERSON" "P"  UNION SELECT "Q"."ID" from "PERSON" "Q"  )"
                          R"(ORDER BY "ID" asc OFFSET ? ROWS FETCH FIRST ? ROWS ONLY)");
  // A limit on any select but the first makes printing the union fail.
  second.limit(2);
  EXPECT_EQ(print(u).error,
            "[Error]: only the first SELECT of a UNION may have a LIMIT, which limits the whole union.");
}

TEST_F(Printing, CoalesceAndOrderingByAggregatesAndAliases) {
  ASExpression total = ASExpression(code).Sum().Coalesce(five).as("total");
  ASProject p;
  (p << name << total).orderBy(total, OrderByExpression::ORDER_DESC).orderBy(ASExpression(id).Count());
  Printed printed = print(p);
  EXPECT_EQ(printed.sql, R"(SELECT "P"."NAME", coalesce(sum("P"."CODE"), ?) as total from "PERSON" "P"  )"
                         R"(GROUP BY "P"."NAME" ORDER BY total desc, count("P"."ID") asc)");
  EXPECT_TRUE(paramsAre(printed, {five}));

  // Columns of two tables: both join the FROM list, and group by when ungrouped.
  ASProject both;
  // Columns of P and Q put both tables in FROM joined by cross join. The non-aggregate item groups
  // by both columns. "order" is reserved, so its alias is quoted.
  both << ASExpression(name).Coalesce(other["NAME"]).as("order") << ASExpression(id).Max();
  EXPECT_EQ(print(both).sql, R"(SELECT coalesce("P"."NAME", "Q"."NAME") as "order", max("P"."ID") )"
                             R"(from "PERSON" "P" cross join "PERSON" "Q"  GROUP BY "P"."NAME", "Q"."NAME")");

  // An aliased expression that is not a select item is written out.
  ASProject notSelected;
  // The alias is not used, because this expression is not a select item.
  ASExpression upper = ASExpression(name).Upper().as("u");
  (notSelected << id).orderBy(upper);
  EXPECT_EQ(print(notSelected).sql, R"(SELECT "P"."ID" from "PERSON" "P"  ORDER BY upper("P"."NAME") asc)");

  // A union is ordered by its first project's alias.
  ASProject first, second;
  // The union's ORDER BY refers to the first project's alias k, not to the column.
  ASExpression key = ASExpression(id).as("k");
  (first << key).orderBy(key, OrderByExpression::ORDER_DESC);
  second << other["ID"];
  ASUnionProject u(first);
  u.UnionAll(second);
  EXPECT_EQ(print(u).sql, R"(SELECT "P"."ID" as k from "PERSON" "P"  UNION ALL SELECT "Q"."ID" from "PERSON" "Q"  )"
                          R"(ORDER BY k desc)");
}

TEST_F(Printing, SelectAllTakesEveryColumnOfATableValue) {
  ASProject p;
  // selectAll adds one item per column of the table value, here four, in column order.
  p.selectAll(person).where(id == five);
  EXPECT_EQ(print(p).sql, R"(SELECT "P"."ID", "P"."NAME", "P"."CODE", "P"."PHOTO" from "PERSON" "P"  )"
                          R"(WHERE ("P"."ID") = (?))");
  // Rows land in the table value's own buffers.
  const std::list<ASExpression>& items = p.getSelectList();
  ASSERT_EQ(items.size(), 4u);
  // The item's binding is the table value's own buffer, so fetched rows fill the column buffers of
  // `person`.
  EXPECT_EQ(items.front().getBinding().getDataPtr(), person["ID"].getBinding().getDataPtr());
  EXPECT_EQ(items.back().getBinding().getDataPtr(), person["PHOTO"].getBinding().getDataPtr());
}

TEST_F(Printing, IdentifiersCannotLeaveTheirQuotes) {
  const OrbColumnMeta oddRecords[] = {{"c\"1", "c", 0, DB_INTEGER, 0}, {nullptr, nullptr, 0, 0, 0}};
  ASDatabase oddDb(*new dorvan_test::TestDatabaseImp(Config({}, {{"odd\"table", oddRecords}}), nullptr));
  // Both the table name and the alias contain quotes. Each quote is doubled, so the alias text,
  // "cross join" included, stays inside one identifier.
  ASDomain odd = sql_test::table("odd\"table", "x\" cross join \"y", oddDb);
  ASProject p;
  p << odd["c\"1"];
  EXPECT_EQ(print(p).sql, R"(SELECT "x"" cross join ""y"."c""1" from "odd""table" "x"" cross join ""y" )");
}

TEST_F(Printing, ReorderedSelectLists) {
  ASProject p;
  (p << id << name << code).where(ASExpression(id).In(ASExpression(ASProject() << other["ID"])));
  const std::string from = R"( from "PERSON" "P"  WHERE ("P"."ID") in ((SELECT "Q"."ID" from "PERSON" "Q" )))";

  EXPECT_EQ(print(p, {2, 0, 1}).sql, R"(SELECT "P"."CODE", "P"."ID", "P"."NAME")" + from)
      << "the sub-select's own list is printed as built";
  // Indexes may repeat: item 0 printed three times.
  EXPECT_EQ(print(p, {0, 0, 0}).sql, R"(SELECT "P"."ID", "P"."ID", "P"."ID")" + from);

  // A reorder list whose length differs from the select list fails before any item is written,
  // leaving only "SELECT ".
  const Printed shortList = print(p, {2, 0});
  EXPECT_EQ(shortList.error, "[Internal Error]: SELECT list size differs with reodered SELECT list size");
  EXPECT_EQ(shortList.sql, "SELECT ") << "nothing of the list is written";

  // Index 3 is past the three items. The message is not pinned, only that printing fails before
  // any item is written.
  const Printed outside = print(p, {0, 1, 3});
  EXPECT_NE(outside.error, "");
  EXPECT_EQ(outside.sql, "SELECT ");

  ASProject grouped;
  grouped << name << ASExpression(id).Count() << code;
  // GROUP BY follows the printing order: CODE, then NAME.
  EXPECT_EQ(print(grouped, {2, 1, 0}).sql,
            R"(SELECT "P"."CODE", count("P"."ID"), "P"."NAME" from "PERSON" "P"  GROUP BY "P"."CODE", "P"."NAME")");
}

TEST_F(Printing, Unions) {
  ASProject first, second, third;
  (first << id << name).where(id == five).orderBy(name, OrderByExpression::ORDER_DESC);
  second << other["ID"] << other["NAME"];
  third << other["ID"] << other["NAME"];
  ASUnionProject u(first);
  u.Union(second).UnionAll(third);
  // The first select's ORDER BY is printed once, after the last select, with unqualified names.
  // Only the first select binds a parameter.
  const Printed printed = print(u);
  EXPECT_EQ(printed.sql, R"(SELECT "P"."ID", "P"."NAME" from "PERSON" "P"  WHERE ("P"."ID") = (?) UNION )"
                         R"(SELECT "Q"."ID", "Q"."NAME" from "PERSON" "Q"  UNION ALL )"
                         R"(SELECT "Q"."ID", "Q"."NAME" from "PERSON" "Q"  ORDER BY "NAME" desc)");
  EXPECT_TRUE(paramsAre(printed, {five}));

  // The union's own ordering is appended after the first select's ordering.
  u.orderBy(id, OrderByExpression::ORDER_ASC);
  const std::string text = print(u).sql;
  EXPECT_EQ(text.substr(text.find(" ORDER BY")), R"( ORDER BY "NAME" desc, "ID" asc)")
      << "the union's own ordering follows the first select's";

  // A union holding only its first project is refused when printed.
  EXPECT_EQ(print(ASUnionProject(first)).error,
            "[Error]: UNION SELECT expression shall contain at least two SELECT clauses.");

  ASProject plain;
  (plain << id).orderBy(id, OrderByExpression::ORDER_ASC);
  // Outside a union, ORDER BY keeps the table-qualified name.
  EXPECT_EQ(print(plain).sql, R"(SELECT "P"."ID" from "PERSON" "P"  ORDER BY "P"."ID" asc)")
      << "a single select keeps its qualified names";
}

TEST_F(Printing, ExplicitJoins) {
  ASAttribute otherId = other["ID"];
  const std::vector<std::pair<JoinHelper, const char*>> joins = {{innerJoin(person, other), "INNER JOIN"},
                                                                 {crossJoin(person, other), "CROSS JOIN"},
                                                                 {leftJoin(person, other), "LEFT JOIN"},
                                                                 {rightJoin(person, other), "RIGHT JOIN"},
                                                                 {fullJoin(person, other), "FULL JOIN"}};
  for (const auto& j : joins) {
    ASProject p;
    (p << name << other["NAME"]).from(Join(j.first, id == otherId));
    EXPECT_EQ(print(p).sql, std::string(R"(SELECT "P"."NAME", "Q"."NAME" from ("PERSON" "P" )") + j.second +
                                R"( "PERSON" "Q" ON ("P"."ID") = ("Q"."ID")) )");
  }

  // An empty condition means no ON clause is printed.
  ASProject noOn;
  (noOn << name).from(Join(crossJoin(person, other), ASExpression()));
  EXPECT_EQ(print(noOn).sql, R"(SELECT "P"."NAME" from ("PERSON" "P" CROSS JOIN "PERSON" "Q") )");

  ASDomain third = sql_test::table("PERSON", "R", db);
  ASProject nested;
  (nested << name)
      .from(Join(leftJoin(Join(innerJoin(person, other), id == otherId), third), ASExpression(third["ID"]) == five));
  const Printed printed = print(nested);
  EXPECT_EQ(printed.sql, R"(SELECT "P"."NAME" from (("PERSON" "P" INNER JOIN "PERSON" "Q" ON ("P"."ID") = ("Q"."ID")))"
                         R"( LEFT JOIN "PERSON" "R" ON ("R"."ID") = (?)) )");
  EXPECT_TRUE(paramsAre(printed, {five}));

  // Any 32-bit code can be held, so the check reads a defined value.
  static_assert(std::is_same<std::underlying_type_t<JoinHelper::JOIN_TYPE>, int>::value, "join types are 32-bit");
  // Each listed code, including negative and large values, must be refused by its number in the
  // message.
  for (int code : {7, 5, -1, 8, 1000, INT_MIN}) {
    ASProject unsupported;
    unsupported.from(Join(JoinHelper(person, other, static_cast<JoinHelper::JOIN_TYPE>(code)), ASExpression()));
    EXPECT_EQ(print(unsupported).error, "[Error]: unsupported join type \"" + std::to_string(code) + "\"");
  }
}

} // namespace
