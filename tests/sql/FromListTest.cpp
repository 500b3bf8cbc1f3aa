/*
 * Checks the SQL text that sql_test::print makes from an ASProject, above all its FROM list.
 * Tables come from columns in SELECT, WHERE and HAVING, from explicit from items and joins, and
 * from derived projects. Conditions marked with outerJoin() are turned into left joins ordered by
 * what they depend on. Printed carries the SQL text, the bound buffers in text order and any
 * error. Further tests check that printing leaves the project's tree as it was, and how
 * ODBCFromTablesCollectorVisitor collects tables and takes outer-join conditions out of a tree.
 */
#include "tests/sql/SqlTestSupport.h"

#include <gtest/gtest.h>

using namespace rdbms;
using sql_test::print;
using sql_test::Printed;

namespace {

using IntBuffer = Buffer_t<int, int>;

// Three tables, TA, TB and TC, print under the aliases A, B and C. Each has column k plus one more
// (x, y or z), which the join conditions pair on.
class FromList : public ::testing::Test {
protected:
  ASDatabase db = sql_test::database();
  ASDomain ta = sql_test::table("TA", "A", db);
  ASDomain tb = sql_test::table("TB", "B", db);
  ASDomain tc = sql_test::table("TC", "C", db);
  ASAttribute ak = ta["k"], ax = ta["x"];
  ASAttribute bk = tb["k"], by = tb["y"];
  ASAttribute ck = tc["k"], cz = tc["z"];
};

// With no columns there is no FROM, and a bound value prints as "?". Tables are otherwise listed
// in alias order whatever the column order. Explicit from items come first, in call order. A table
// already named by a join or an explicit item is not repeated. A column with autoFromOff adds no
// table, and a whole table prints as "*".
TEST_F(FromList, TablesComeFromTheColumnsInAliasOrder) {
  IntBuffer one(1);
  struct Case {
    const char* what;
    ASProject p;
    const char* sql;
  } cases[] = {
      {"no table at all", ASProject() << ASExpression(one), "SELECT ?"},
      {"alias order, whatever the column order", ASProject() << by << ax,
       R"(SELECT "B"."y", "A"."x" from "TA" "A" cross join "TB" "B" )"},
      {"tables of WHERE and HAVING too", (ASProject() << by).where(ax == one).having(ASExpression(cz).Count() > one),
       R"(SELECT "B"."y" from "TA" "A" cross join "TB" "B" cross join "TC" "C"  WHERE ("A"."x") = (?) )"
       R"(GROUP BY "B"."y" HAVING (count("C"."z")) > (?))"},
      {"a table named by a column and an explicit item is written once", (ASProject() << ax << by).from(ta),
       R"(SELECT "A"."x", "B"."y" from "TA" "A" cross join "TB" "B" )"},
      {"explicit items first", (ASProject() << ax).from(tc).from(tb),
       R"(SELECT "A"."x" from "TC" "C" cross join "TB" "B" cross join "TA" "A" )"},
      {"tables of a join are written once", (ASProject() << ax << by << cz).from(Join(innerJoin(tb, ta), ak == bk)),
       R"(SELECT "A"."x", "B"."y", "C"."z" from ("TB" "B" INNER JOIN "TA" "A" ON ("A"."k") = ("B"."k")))"
       R"( cross join "TC" "C" )"},
      {"columns copied with autoFrom off do not name their tables", ASProject() << ASExpression(ax).autoFromOff() << by,
       R"(SELECT "A"."x", "B"."y" from "TB" "B" )"},
      {"all columns of a table", ASProject() << ASExpression(tc), R"(SELECT * from "TC" "C" )"},
  };
  for (auto& c : cases)
    EXPECT_EQ(print(c.p).sql, c.sql) << c.what;
}

// The derived project's alias is generated, so the expected text is built from Alias(). Its WHERE
// value low is printed inside FROM, so it binds before high from the outer WHERE.
TEST_F(FromList, DerivedTables) {
  IntBuffer low(1), high(9);
  ASProject derived;
  (derived << ASExpression(bk).as("key") << by).where(by > low);
  ASProject p;
  (p << ax << derived["y"]).where(ak == derived["key"] && ax < high);
  const Printed printed = print(p);
  const std::string d = derived.Alias();
  EXPECT_EQ(printed.sql, R"(SELECT "A"."x", ")" + d +
                             R"("."y" from "TA" "A" cross join )"
                             R"((SELECT "B"."k" as "key", "B"."y" from "TB" "B"  WHERE ("B"."y") > (?)) ")" +
                             d + R"("  WHERE (("A"."k") = (")" + d + R"("."key")) and (("A"."x") < (?)))");
  ASSERT_EQ(printed.params.size(), 2u);
  EXPECT_EQ(printed.params.front().getDataPtr(), low.getDataPtr());
  EXPECT_EQ(printed.params.back().getDataPtr(), high.getDataPtr());
}

// Each optional table from outerJoin() becomes a left join, with its conditions as the ON clause.
// The comparison is turned so the outer side is on the left: B.k >= A.k prints as A.k <= B.k.
// Conditions on one table are anded, and the remaining condition stays in WHERE. A join is written
// after the tables its condition names: in the "C before B" case, B's condition names C. Joins
// that are ready together go in alias order.
TEST_F(FromList, OuterJoinsBecomeLeftJoins) {
  struct Case {
    const char* what;
    ASProject p;
    const char* sql;
  } cases[] = {
      {"the full example", (ASProject() << ax << by).where(ASExpression(ak) == bk.outerJoin()),
       R"(SELECT "A"."x", "B"."y" from "TA" "A"  left join "TB" "B" on ("A"."k") = ("B"."k"))"},
      {"the comparison keeps its meaning", (ASProject() << ax).where(bk.outerJoin() >= ASExpression(ak)),
       R"(SELECT "A"."x" from "TA" "A"  left join "TB" "B" on ("A"."k") <= ("B"."k"))"},
      {"two conditions on one table",
       (ASProject() << ax).where((ASExpression(ak) == bk.outerJoin()) && (ASExpression(ax) == by.outerJoin())),
       R"(SELECT "A"."x" from "TA" "A"  left join "TB" "B" on (("A"."k") = ("B"."k")) and (("A"."x") = ("B"."y")))"},
      {"the rest of the condition stays in WHERE",
       (ASProject() << ax << by).where(ASExpression(ax).IsNull() && (ASExpression(ak) == bk.outerJoin())),
       R"(SELECT "A"."x", "B"."y" from "TA" "A"  left join "TB" "B" on ("A"."k") = ("B"."k") WHERE "A"."x" is null)"},
      {"dependency order: B before C",
       (ASProject() << ax << by << cz)
           .where((ASExpression(bk) == ck.outerJoin()) && (ASExpression(ak) == bk.outerJoin())),
       R"(SELECT "A"."x", "B"."y", "C"."z" from "TA" "A"  left join "TB" "B" on ("A"."k") = ("B"."k"))"
       R"( left join "TC" "C" on ("B"."k") = ("C"."k"))"},
      {"dependency before alias order: C before B",
       (ASProject() << ax).where((ASExpression(ck) == bk.outerJoin()) || (ASExpression(ak) == ck.outerJoin())),
       R"(SELECT "A"."x" from "TA" "A"  left join "TC" "C" on ("A"."k") = ("C"."k"))"
       R"( left join "TB" "B" on ("C"."k") = ("B"."k"))"},
      {"ready at once: alias order",
       (ASProject() << ax).where((ASExpression(ak) == ck.outerJoin()) && (ASExpression(ak) == bk.outerJoin())),
       R"(SELECT "A"."x" from "TA" "A"  left join "TB" "B" on ("A"."k") = ("B"."k"))"
       R"( left join "TC" "C" on ("A"."k") = ("C"."k"))"},
      {"in HAVING", (ASProject() << ax).having(ASExpression(ak) == bk.outerJoin()),
       R"(SELECT "A"."x" from "TA" "A"  left join "TB" "B" on ("A"."k") = ("B"."k"))"},
  };
  for (auto& c : cases) {
    const Printed printed = print(c.p);
    EXPECT_EQ(printed.error, "") << c.what;
    EXPECT_EQ(printed.sql, c.sql) << c.what;
  }
}

// A project whose only tables are optional has nothing to join onto. Two joins that name each
// other are refused, and so is a join on a table that is not otherwise written (C), with the same
// cyclical message.
TEST_F(FromList, OuterJoinsThatCannotBeWritten) {
  IntBuffer one(1);
  struct Case {
    const char* what;
    ASProject p;
    const char* error;
  } cases[] = {
      {"only optional tables", (ASProject() << by).where(ASExpression(one) == bk.outerJoin()),
       "[Error]: your Orb-specific LEFT JOIN expression has some error(s). The lest part of JOIN was cut off."},
      {"conditions on each other",
       (ASProject() << ax).where((ASExpression(ck) == bk.outerJoin()) && (ASExpression(bk) == ck.outerJoin())),
       "[Error]: you have cyclical dependencies in Orb-specific LEFT JOINs."},
      {"a condition on a table that is not written", (ASProject() << ax).where(ASExpression(cz) == bk.outerJoin()),
       "[Error]: you have cyclical dependencies in Orb-specific LEFT JOINs."},
      {"an empty side of a comparison", (ASProject() << ax).where(ASExpression(ASExpression(), OP_EQ, ax)),
       "[Error]: a binary non-logical expression may not contain empty part."},
  };
  for (auto& c : cases)
    EXPECT_EQ(print(c.p).error, c.error) << c.what;
}

// Parameters bind in the order they appear in the text: p1 in SELECT, p2 inside the derived table
// in FROM, p3 in the left join's ON clause, p4 in WHERE and p5 in HAVING. p3 comes before p4 even
// though the WHERE condition names p4 first.
TEST_F(FromList, ParametersFollowTheText) {
  IntBuffer p1(1), p2(2), p3(3), p4(4), p5(5);
  ASProject derived;
  (derived << ASExpression(ck).as("ck")).where(cz == p2);
  ASProject p;
  (p << ASExpression(p1) << ax << derived["ck"])
      .where((ASExpression(p4) < ax) && (ASExpression(p3) == by.outerJoin()))
      .having(ASExpression(ax).Max() > p5);
  const Printed printed = print(p);
  EXPECT_EQ(printed.error, "");
  std::vector<const void*> order;
  for (const auto& b : printed.params)
    order.push_back(b.getDataPtr());
  EXPECT_EQ(order, (std::vector<const void*>{p1.getDataPtr(), p2.getDataPtr(), p3.getDataPtr(), p4.getDataPtr(),
                                             p5.getDataPtr()}))
      << printed.sql;
}

// Printing works on copies, so the WHERE and HAVING trees keep their own nodes and the join node's
// condTables stays empty. Printing twice gives the same text and is not counted as a change. A
// later orderBy just appends to the same text.
TEST_F(FromList, PrintingLeavesTheQueryAsItWas) {
  ASExpression join = ASExpression(ak) == bk.outerJoin();
  ASExpression condition = ASExpression(ax).IsNull() && join;
  ASProject p;
  (p << ax << by).where(condition).having(ASExpression(by) == ck.outerJoin());
  // onExecute runs before printing, so the isChanged check below sees only what printing does.
  p.onExecute();

  const Printed first = print(p);
  EXPECT_EQ(first.sql, R"(SELECT "A"."x", "B"."y" from "TA" "A"  left join "TB" "B" on ("A"."k") = ("B"."k"))"
                       R"( left join "TC" "C" on ("B"."y") = ("C"."k") WHERE "A"."x" is null)");
  EXPECT_EQ(print(p).sql, first.sql) << "printing twice gives the same text";
  EXPECT_FALSE(p.isChanged()) << "printing is not a change";

  EXPECT_EQ(&p.where().imp(), &condition.imp());
  auto& root = dynamic_cast<BinaryExpressionImp&>(p.where().imp());
  EXPECT_EQ(&root.right().imp(), &join.imp()) << "the outer-join condition is still in the tree";
  EXPECT_TRUE(dynamic_cast<OrbSpecificJoinExpressionImp&>(join.imp()).condTables().empty());
  EXPECT_TRUE(dynamic_cast<OrbSpecificJoinExpressionImp*>(&p.having().imp()));

  // What a cursor does after a new ORDER BY item: print the changed project again.
  p.orderBy(ax, OrderByExpression::ORDER_DESC);
  EXPECT_EQ(print(p).sql, first.sql + R"( ORDER BY "A"."x" desc)");
}

// The collector adds each table it meets to the map. A tree without outer-join conditions comes
// back as itself. Otherwise it returns a copy without the join nodes, sharing untouched subtrees:
// (kept && join) || (join && nested) becomes kept || nested. For each optional table it records
// one copied condition, keyed by alias, that ands the table's conditions; here condTables holds A
// and B.
TEST_F(FromList, CollectorReturnsTheTreeOrARewrittenCopy) {
  std::map<std::string, JoinedTable> tables;
  ODBCFromTablesCollectorVisitor collector(tables);
  ASExpression plain = (ASExpression(ax) == ASExpression(by)) || ASExpression(ak).Upper().IsNull();
  // ax and ak both name TA, and by names TB, so two tables are collected; Upper and IsNull add
  // none.
  EXPECT_EQ(&plain.visit(collector).imp(), &plain.imp()) << "nothing taken out: the tree itself";
  EXPECT_EQ(tables.size(), 2u);
  EXPECT_FALSE(collector.aggregateSeen());
  EXPECT_TRUE(collector.orbJoins().empty());

  ASExpression join = ASExpression(ak) == bk.outerJoin();
  ASExpression kept = !ASExpression(ax).IsNull();
  ASExpression nested = ASExpression(by).Count() > ASExpression(IntBuffer(1));
  ASExpression tree = (kept && join) || (join && nested);
  ASExpression rewritten = tree.visit(collector);
  EXPECT_NE(&rewritten.imp(), &tree.imp());
  auto& copy = dynamic_cast<BinaryExpressionImp&>(rewritten.imp());
  EXPECT_EQ(copy.op(), OP_OR);
  EXPECT_EQ(&copy.left().imp(), &kept.imp()) << "untouched subtrees are shared";
  EXPECT_EQ(&copy.right().imp(), &nested.imp());
  auto& original = dynamic_cast<BinaryExpressionImp&>(tree.imp());
  EXPECT_EQ(&dynamic_cast<BinaryExpressionImp&>(original.left().imp()).right().imp(), &join.imp())
      << "the visited tree is unchanged";
  EXPECT_TRUE(collector.aggregateSeen());
  ASSERT_EQ(collector.orbJoins().count("B"), 1u);
  const OrbSpecificJoinExpressionImp& recorded = collector.orbJoins().at("B").imp();
  EXPECT_NE(&recorded, &join.imp()) << "a copy is recorded";
  EXPECT_EQ(recorded.condTables().size(), 2u) << "A and B";
  EXPECT_EQ(recorded.condition().imp().op(), OP_AND) << "the same table's conditions are joined";

  // A lone join condition has nothing left once it is taken out, so the result is empty.
  EXPECT_TRUE(ASExpression(join).visit(collector).isEmpty());
  EXPECT_FALSE(collector.isForUpdate());
}

} // namespace
