/*
 * Tests query projects (ASProject) and union projects, orderings, joins and the lookup of
 * derived-table columns, against the PERSON and ACCOUNT tables from the schema test support. Most
 * checks compare implementation pointers to tell a shared part from a copied one. The changed flag
 * is read after onExecute has reset it. Errors are compared by their message text through errorOf.
 * The self-reference test also reads reference counts, to show that a refused setter leaves no
 * loop that would keep the project alive.
 */
#include "tests/schema/SchemaTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <vector>

using namespace rdbms;
using schema_test::errorOf;

namespace {

using Direction = OrderByExpression::OrderDirection_t;

// Each test gets a new fixture: one database, one PERSON and one ACCOUNT table value, and three
// PERSON column handles that the tests reuse.
class Projects : public ::testing::Test {
protected:
  ASDatabase db = schema_test::database();
  ASDomain person = schema_test::tableValue("PERSON", db);
  ASDomain account = schema_test::tableValue("ACCOUNT", db);
  ASAttribute id = person["ID"];
  ASAttribute name = person["NAME"];
  ASAttribute code = person["CODE"];
};

// (column name, direction) of each item, for comparing orderings.
std::vector<std::pair<std::string, Direction>> itemsOf(const std::list<OrderByExpression>& items) {
  // One (name, direction) pair per item, in list order, so two orderings compare as plain vectors.
  std::vector<std::pair<std::string, Direction>> result;
  for (const auto& item : items) {
    // The cast yields null for an item that is not a plain column; such an item is recorded as "?"
    // so that any mismatch shows in the output.
    auto* column = dynamic_cast<ColumnExpressionImp*>(&item.expression().imp());
    result.emplace_back(column ? column->attribute().Name() : "?", item.direction());
  }
  return result;
}

// Generated aliases are "T" followed by digits, and each project or union object gets its own.
TEST_F(Projects, AliasesAreGeneratedPerObject) {
  ASProject a, b;
  ASUnionProject u(a);
  const std::regex generated("T[0-9]+");
  for (const std::string& alias : {a.Alias(), b.Alias(), u.Alias()})
    EXPECT_TRUE(std::regex_match(alias, generated)) << alias;
  EXPECT_NE(a.Alias(), b.Alias());
  EXPECT_NE(a.Alias(), u.Alias());
  // Copying a handle shares the project, so the alias is the same and not newly generated.
  ASProject copy = a;
  EXPECT_EQ(copy.Alias(), a.Alias()) << "copies share the project";
}

// Each step runs on its own project whose flag onExecute has just reset, so the flag shows only
// that step's effect: true means the statement's text may differ from the one last run.
TEST_F(Projects, ChangedFlagFollowsTheStatementsText) {
  struct Step {
    const char* what;
    std::function<void(ASProject&)> change;
    bool changes;
  } steps[] = {
      // A cursor would otherwise run the statement without the new item.
      {"select item", [&](ASProject& p) { p << ASExpression(id); }, true},
      {"explicit FROM item", [&](ASProject& p) { p.from(Join(innerJoin(person, account), ASExpression())); }, true},
      {"explicit FROM table", [&](ASProject& p) { p.from(person); }, true},
      {"same forUpdate", [](ASProject& p) { p.forUpdate(false); }, false},
      {"empty ordering", [&](ASProject& p) { p.orderBy(ASOrder(id, OrderByExpression::ORDER_ASC)); }, true},
      {"other forUpdate", [](ASProject& p) { p.forUpdate(true); }, true},
      {"where", [&](ASProject& p) { p.where(id == ASExpression(name)); }, true},
      {"having", [&](ASProject& p) { p.having(ASExpression(id).Count() > ASExpression(id)); }, true},
      {"distinct", [](ASProject& p) { p.distinct(); }, true},
      {"order by column", [&](ASProject& p) { p.orderBy(name, OrderByExpression::ORDER_DESC); }, true},
      // The lists handed out for changing them directly.
      {"select list taken", [&](ASProject& p) { p.getSelectList().push_back(ASExpression(id)); }, true},
      {"FROM list taken", [&](ASProject& p) { p.getExplicitFromList().push_back(JoinedTable(person)); }, true},
      {"ordering taken", [](ASProject& p) { p.getOrderByList().clear(); }, true},
      {"lists read",
       [](ASProject& p) {
         // Reading through a const reference picks the const accessors, which hand out no list to
         // change and so must leave the flag alone.
         const ASProject& read = p;
         read.getSelectList();
         read.getExplicitFromList();
         read.getOrderByList();
       },
       false},
  };
  // A new project starts changed, and a forUpdate call that leaves the value as it was does not
  // clear the flag.
  ASProject fresh;
  EXPECT_TRUE(fresh.isChanged()) << "a project is created changed";
  fresh.forUpdate(false);
  EXPECT_TRUE(fresh.isChanged());
  for (const auto& step : steps) {
    ASProject p;
    // Resets the flag so that the step alone decides the result.
    p.onExecute();
    step.change(p);
    EXPECT_EQ(p.isChanged(), step.changes) << step.what;
  }
}

// Unary minus gives a descending item, "+" appends an ascending one and "-" appends a descending
// one; a column on the left starts the list ascending.
TEST_F(Projects, OrderingsFromColumns) {
  using O = OrderByExpression;
  // decltype(itemsOf({})) names the vector type, so the expected value can be written as a braced
  // list.
  EXPECT_EQ(itemsOf((-id).gerOrderByList()), (decltype(itemsOf({})){{"ID", O::ORDER_DESC}}));
  EXPECT_EQ(itemsOf((id + name).gerOrderByList()),
            (decltype(itemsOf({})){{"ID", O::ORDER_ASC}, {"NAME", O::ORDER_ASC}}));
  EXPECT_EQ(itemsOf((id - name).gerOrderByList()),
            (decltype(itemsOf({})){{"ID", O::ORDER_ASC}, {"NAME", O::ORDER_DESC}}));
  // Traced: ID ascending, then "+ name" adds NAME ascending, then "- code" adds CODE descending.
  ASOrder chain = ASOrder(id, O::ORDER_ASC) + name - code;
  EXPECT_EQ(itemsOf(chain.gerOrderByList()),
            (decltype(itemsOf({})){{"ID", O::ORDER_ASC}, {"NAME", O::ORDER_ASC}, {"CODE", O::ORDER_DESC}}));
  ASOrder copy = chain;
  // The result is discarded: the append goes to the list that copy and chain share, which grows
  // from 3 to 4 items.
  copy + id;
  EXPECT_EQ(chain.gerOrderByList().size(), 4u) << "copies share the list";

  ASProject p;
  p.onExecute();
  ASOrder order = ASOrder(id, O::ORDER_ASC) - name;
  p.orderBy(order);
  EXPECT_TRUE(p.isChanged());
  EXPECT_EQ(itemsOf(p.getOrderByList()), (decltype(itemsOf({})){{"ID", O::ORDER_ASC}, {"NAME", O::ORDER_DESC}}));
  // orderBy copies the OrderByExpression items into the project's list, yet both items point to
  // the same expression implementation.
  EXPECT_EQ(&p.getOrderByList().front().expression().imp(), &order.gerOrderByList().front().expression().imp())
      << "items are copied, their expressions shared";
}

// The select list, WHERE and HAVING hold the very expression they are given; one condition can
// serve as both WHERE and HAVING.
TEST_F(Projects, ConditionsAndItemsAreSharedNotCopied) {
  ASProject p;
  ASExpression item(id);
  ASExpression condition = id == ASExpression(name);
  p << item;
  p.where(condition).having(condition);
  EXPECT_EQ(&p.getSelectList().front().imp(), &item.imp());
  EXPECT_EQ(&p.where().imp(), &condition.imp());
  EXPECT_EQ(&p.having().imp(), &condition.imp());
  // With no condition set, WHERE and HAVING are empty expressions, not missing ones.
  EXPECT_TRUE(ASProject().where().isEmpty());
  EXPECT_TRUE(ASProject().having().isEmpty());
}

// p["x"] finds a select item by its alias, or by the column name of an unaliased bare column. The
// match is case-sensitive ("name" does not find NAME), and an unaliased computed item such as
// Upper(CODE) has no name to find.
TEST_F(Projects, DerivedTableColumnsAreFoundByAliasOrColumnName) {
  ASProject p;
  p << ASExpression(id).as("y") << ASExpression(name) << ASExpression(id).Count().as("total")
    << ASExpression(code).Upper();
  EXPECT_EQ(errorOf([&] { (void)p["ID"]; }), "[Error]: the project does not have column \"ID\"")
      << "an aliased column is known by its alias only";
  EXPECT_EQ(errorOf([&] { (void)p["CODE"]; }), "[Error]: the project does not have column \"CODE\"")
      << "an unaliased non-column is never found";
  EXPECT_EQ(errorOf([&] { (void)p["name"]; }), "[Error]: the project does not have column \"name\"");
  for (const char* found : {"y", "NAME", "total"}) {
    // Each hit is a column-name node tagged with the project's alias and marked autoFrom, whose
    // source is a joined-table item wrapping this same project.
    ASExpression column = p[found];
    auto* node = dynamic_cast<ColumnNameExpressionImp*>(&column.imp());
    ASSERT_TRUE(node) << found;
    EXPECT_EQ(node->tableAlias(), p.Alias());
    EXPECT_EQ(node->columnName(), found);
    EXPECT_TRUE(node->autoFrom());
    auto* source = dynamic_cast<SelectorJoinedTableImp*>(&node->source().imp());
    ASSERT_TRUE(source);
    EXPECT_EQ(&source->project().imp(), &p.imp());
  }
}

// A project turns into a sub-select expression that holds the project itself, and a clone of that
// expression shares it too.
TEST_F(Projects, SubSelectsAndExists) {
  ASProject p;
  ASExpression sub(p);
  auto* selector = dynamic_cast<SelectorExpressionImp*>(&sub.imp());
  ASSERT_TRUE(selector);
  EXPECT_EQ(&selector->project().imp(), &p.imp());
  EXPECT_EQ(&dynamic_cast<SelectorExpressionImp&>(sub.clone(false).imp()).project().imp(), &p.imp())
      << "a copy shares the project";

  // Exists wraps the sub-select in a one-argument function that is not an aggregate, so it does
  // not take part in grouping.
  ASExpression exists = p.Exists();
  auto* function = dynamic_cast<FunctionExpression1Imp*>(&exists.imp());
  ASSERT_TRUE(function);
  EXPECT_FALSE(dynamic_cast<AggregateFunctionExpression1Imp*>(function));
  EXPECT_EQ(function->name(), "exists (");
  auto* argument = dynamic_cast<SelectorExpressionImp*>(&function->argument().imp());
  ASSERT_TRUE(argument);
  EXPECT_EQ(&argument->project().imp(), &p.imp());

  // A union project likewise turns into its own kind of selector expression that holds the union.
  ASUnionProject u(p);
  const ASExpression unionExpression(u);
  auto* unionNode = dynamic_cast<UnionSelectorExpressionImp*>(&unionExpression.imp());
  ASSERT_TRUE(unionNode);
  EXPECT_EQ(&unionNode->unionProject().imp(), &u.imp());
}

// Each selector is kept with a flag: false for the first project and for Union, true for UnionAll.
// The ordering set on the union stays on the union.
TEST_F(Projects, UnionsKeepTheirSelectorsInOrder) {
  ASProject p1, p2, p3;
  ASUnionProject u(p1);
  u.Union(p2).UnionAll(p3).orderBy(name, OrderByExpression::ORDER_DESC);
  std::vector<std::pair<const ASProjectImp*, bool>> selectors;
  for (const auto& s : u.getSelectors())
    selectors.emplace_back(&s.first.imp(), s.second);
  EXPECT_EQ(selectors, (decltype(selectors){{&p1.imp(), false}, {&p2.imp(), false}, {&p3.imp(), true}}));
  EXPECT_EQ(itemsOf(u.getOrderByList()), (decltype(itemsOf({})){{"NAME", OrderByExpression::ORDER_DESC}}));
  EXPECT_TRUE(p1.getOrderByList().empty()) << "the union's ordering is its own";
}

// Each helper records its join type and wraps both table values as table items, left and right in
// the order given.
TEST_F(Projects, JoinHelpersNameBothItemsAndTheType) {
  const std::vector<std::pair<JoinHelper, JoinHelper::JOIN_TYPE>> helpers = {
      {innerJoin(person, account), JoinHelper::JOIN_INNER},
      {crossJoin(person, account), JoinHelper::JOIN_CROSS},
      {leftJoin(person, account), JoinHelper::JOIN_LEFT},
      {rightJoin(person, account), JoinHelper::JOIN_RIGHT},
      {fullJoin(person, account), JoinHelper::JOIN_FULL}};
  for (const auto& h : helpers) {
    EXPECT_EQ(h.first.type, h.second);
    EXPECT_EQ(&dynamic_cast<TableJoinedTableImp&>(h.first.left.imp()).table().imp(), &person.imp());
    EXPECT_EQ(&dynamic_cast<TableJoinedTableImp&>(h.first.right.imp()).table().imp(), &account.imp());
  }
  // Join takes its type and sides from the helper and shares the ON condition.
  ASExpression on = id == ASExpression(account["NO"]);
  Join join(leftJoin(person, account), on);
  EXPECT_EQ(join.joinType(), JoinHelper::JOIN_LEFT);
  EXPECT_EQ(&join.on().imp(), &on.imp());
  EXPECT_EQ(&dynamic_cast<TableJoinedTableImp&>(join.left().imp()).table().imp(), &person.imp());
  EXPECT_EQ(&dynamic_cast<TableJoinedTableImp&>(join.right().imp()).table().imp(), &account.imp());
}

// removeMyTableSources erases from a map, keyed by alias, every alias that the item supplies. Keys
// it does not supply stay, whatever item they map to.
TEST_F(Projects, ItemsRemoveTheAliasesTheyProvide) {
  // A second PERSON table value, with an alias of its own.
  ASDomain third = schema_test::tableValue("PERSON", db);
  ASProject derived;
  auto known = [&] {
    std::map<std::string, JoinedTable> tables;
    for (const ASDomain& t : {person, account, third})
      tables.emplace(t.Alias(), JoinedTable(t));
    tables.emplace(derived.Alias(), JoinedTable(derived));
    // The key is not an alias of any item, so no removal touches it, although its value is built
    // from person.
    tables.emplace("unrelated", JoinedTable(person));
    return tables;
  };
  auto remaining = [](const std::map<std::string, JoinedTable>& tables) {
    std::set<std::string> aliases;
    for (const auto& t : tables)
      aliases.insert(t.first);
    return aliases;
  };

  // The map is built anew before each case, because every removal changes it.
  auto tables = known();
  // A nested join supplies the tables of both of its sides, so all three table aliases go.
  JoinedTable(Join(innerJoin(Join(leftJoin(person, account), ASExpression()), third), ASExpression()))
      .removeMyTableSources(tables);
  EXPECT_EQ(remaining(tables), (std::set<std::string>{derived.Alias(), "unrelated"}))
      << "a join of a join and a table provides all three tables";

  tables = known();
  // A derived table supplies only its own alias, not the aliases of the tables inside it: 5
  // entries minus 1 leave 4.
  JoinedTable(derived).removeMyTableSources(tables);
  EXPECT_EQ(tables.count(derived.Alias()), 0u);
  EXPECT_EQ(tables.size(), 4u);

  // Both items carry person's alias, so once the first has removed it, the second finds nothing to
  // remove.
  JoinedTable one(person), two(person);
  EXPECT_NE(&one.imp(), &two.imp()) << "each handle made from a table value is an item of its own";
  tables = known();
  one.removeMyTableSources(tables);
  EXPECT_EQ(tables.count(person.Alias()), 0u);
  two.removeMyTableSources(tables); // an alias no longer there: nothing happens
  EXPECT_EQ(tables.size(), 4u);
}

// A query that reached itself would never be freed (its parts hold it) and
// would print without end; every setter that could close such a loop refuses.
TEST_F(Projects, AQueryCannotReferToItself) {
  // The message every refused case must raise.
  const std::string refused = "[Error]: a query may not refer to itself (as its own sub-select or derived table, "
                              "directly or through other queries).";
  struct Case {
    const char* what;
    std::function<void(ASProject& p)> close;
  } cases[] = {
      {"its own column in WHERE", [](ASProject& p) { p.where(p["y"] == ASExpression(p["y"])); }},
      {"its own column in HAVING", [](ASProject& p) { p.having(p["y"].Count() > ASExpression(p["y"])); }},
      {"its own column in the select list", [](ASProject& p) { p << p["y"].as("again"); }},
      {"itself as a sub-select", [&](ASProject& p) { p.where(ASExpression(id).In(ASExpression(p))); }},
      {"itself in exists", [](ASProject& p) { p.where(p.Exists()); }},
      {"itself as a FROM item", [](ASProject& p) { p.from(JoinedTable(p)); }},
      {"itself in an explicit join", [&](ASProject& p) { p.from(Join(innerJoin(person, p), ASExpression())); }},
      {"its column in a join's ON", [&](ASProject& p) { p.from(Join(innerJoin(person, account), id == p["y"])); }},
      {"through a derived table",
       [](ASProject& p) {
         ASProject q;
         q << p["y"].as("z");
         p.where(q["z"] == ASExpression(q["z"]));
       }},
      {"through two nested derived tables",
       [](ASProject& p) {
         ASProject q, r;
         q << p["y"].as("z");
         r << q["z"].as("w");
         p << r["w"];
       }},
      {"through a sub-select of another project",
       [&](ASProject& p) {
         ASProject q;
         q.where(ASExpression(name).In(ASExpression(p)));
         p.having(q.Exists());
       }},
      {"through an outer-join condition",
       [&](ASProject& p) {
         ASProject q;
         q << p["y"].as("z");
         p.where(q["z"] == account["NO"].outerJoin());
       }},
      {"through a union", [&](ASProject& p) { p.where(ASExpression(id).In(ASExpression(ASUnionProject(p)))); }},
  };
  // Each case starts from a project with one select item aliased "y", a WHERE whose left side is
  // witness, an empty HAVING and a reset flag, so the checks below can tell that the refused call
  // stored nothing.
  for (const auto& c : cases) {
    ASExpression witness(id);
    {
      ASProject p;
      p << ASExpression(id).as("y");
      // An empty expression sets HAVING to empty.
      p.where(witness == ASExpression(name)).having(ASExpression());
      p.onExecute();
      EXPECT_EQ(errorOf([&] { c.close(p); }), refused) << c.what;
      // Nothing was stored.
      const ASProject& stored = p;
      EXPECT_EQ(stored.getSelectList().size(), 1u) << c.what;
      EXPECT_EQ(&dynamic_cast<BinaryExpressionImp&>(p.where().imp()).left().imp(), &witness.imp()) << c.what;
      EXPECT_TRUE(p.having().isEmpty()) << c.what;
      EXPECT_TRUE(stored.getExplicitFromList().empty()) << c.what;
      EXPECT_FALSE(p.isChanged()) << c.what;
    }
    // Once p is out of scope, witness is back to one reference only if the project was freed, that
    // is, only if the refused call left no loop behind.
    EXPECT_EQ(witness.imp().referenceCount(), 1) << c.what << ": the project was not freed";
  }

  // A union that would hold a project reaching the union.
  ASExpression witness(id);
  {
    // next reaches u through a sub-select, so adding next to u would let u reach itself; both
    // Union and UnionAll refuse, and u keeps only its first selector.
    ASProject first, next;
    first.where(witness == ASExpression(name));
    ASUnionProject u(first);
    next.where(ASExpression(id).In(ASExpression(u)));
    EXPECT_EQ(errorOf([&] { u.Union(next); }), refused);
    EXPECT_EQ(errorOf([&] { u.UnionAll(next); }), refused);
    EXPECT_EQ(u.getSelectors().size(), 1u);
  }
  EXPECT_EQ(witness.imp().referenceCount(), 1) << "the union was not freed";
}

// Sharing is not referring to oneself: one project in several places of another,
// one condition in two projects.
TEST_F(Projects, SharedPartsAreNoSelfReference) {
  // Using one project many times inside another, or one condition in several projects, forms no
  // loop, so every setter here succeeds.
  ASProject p, q, r;
  p << ASExpression(id).as("y");
  const ASExpression shared = ASExpression(id) == ASExpression(p["y"]);
  (q << p["y"].as("qy") << ASExpression(p).as("sub")).where(shared && p.Exists()).having(shared).from(JoinedTable(p));
  r.where(shared).from(Join(innerJoin(person, p), shared));
  ASUnionProject u(q);
  // q may appear twice among the union's selectors; that gives three selectors.
  u.Union(r).UnionAll(q);
  ASProject outer;
  outer.where(ASExpression(id).In(ASExpression(u)) && q["qy"] == ASExpression(r.Exists()));
  EXPECT_EQ(q.getSelectList().size(), 2u);
  EXPECT_EQ(u.getSelectors().size(), 3u);
}

// On a table value, operator[] gives a column of the table and raises the table's error for an
// unknown name.
TEST_F(Projects, ColumnsOfItems) {
  const ASExpression item = JoinedTable(person)["NAME"];
  auto* column = dynamic_cast<ColumnExpressionImp*>(&item.imp());
  ASSERT_TRUE(column);
  EXPECT_TRUE(isEqual(column->attribute(), name));
  EXPECT_EQ(errorOf([&] { (void)JoinedTable(person)["AGE"]; }), "Table \"PERSON\" does not have attribute \"AGE\".");

  // On a derived table it gives a column-name node and uses the project's own lookup, error
  // included.
  ASProject derived;
  derived << ASExpression(name);
  EXPECT_TRUE(dynamic_cast<ColumnNameExpressionImp*>(&JoinedTable(derived)["NAME"].imp()));
  EXPECT_EQ(errorOf([&] { (void)JoinedTable(derived)["ID"]; }), "[Error]: the project does not have column \"ID\"");

  // operator[] on a join is refused.
  EXPECT_EQ(errorOf([&] { JoinedTable(Join(crossJoin(person, account), ASExpression()))["ID"]; }),
            "[Error]: it is incorrect to use operator[] on joins.");
}

} // namespace
