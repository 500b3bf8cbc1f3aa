/*
 * Checks the query expression tree: how operator codes print, which node class each constructor,
 * member function or operator builds, and how handles share their nodes. An ASExpression handle
 * reaches its ExpressionImp node through imp(), and copies of a handle reach the same node, so
 * alias, binding and doNotQuote set through one copy are seen through the others. clone() and
 * autoFromOff() build new nodes that still share buffers, attributes and FROM items. The
 * Expressions fixture builds two table values of PERSON from a test database, and the visitor test
 * checks that each node reaches the overload for its own class.
 */
#include "tests/schema/SchemaTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <typeinfo>
#include <vector>

using namespace rdbms;
using schema_test::errorOf;

namespace {

using IntBuffer = Buffer_t<int, int>;

// Buffers with buffers keep comparing as values; one side must be an expression or a column.
static_assert(std::is_same<decltype(IntBuffer() != IntBuffer()), bool>::value, "buffer comparison stays a value");
static_assert(std::is_same<decltype(IntBuffer() == IntBuffer()), bool>::value, "buffer comparison stays a value");
// Adding two buffers yields a plain int, so no expression node is built.
static_assert(std::is_same<decltype(IntBuffer() + IntBuffer()), int>::value, "buffer arithmetic stays a value");

// person and other are two separate table values of PERSON. otherId, from the second, is the other
// operand in comparisons and the optional column in the outer-join tests.
class Expressions : public ::testing::Test {
protected:
  ASDatabase db = schema_test::database();
  ASDomain person = schema_test::tableValue("PERSON", db);
  ASDomain other = schema_test::tableValue("PERSON", db);
  ASAttribute id = person["ID"];
  ASAttribute name = person["NAME"];
  ASAttribute otherId = other["ID"];
};

// Returns the node behind a handle as Node*, or nullptr when the node is of another class, so one
// call both checks the class and reaches its members.
template <class Node> Node* as(const ASExpression& e) { return dynamic_cast<Node*>(&e.imp()); }

// Streams one operator code; codes with no text make the stream operator throw.
std::string text(Operator op) {
  std::ostringstream out;
  out << op;
  return out.str();
}

TEST(Operator, WritesItsText) {
  const std::vector<std::pair<Operator, std::string>> texts = {
      {OP_AND, "and"},         {OP_OR, "or"},   {OP_LT, "<"},     {OP_LE, "<="},    {OP_GT, ">"},
      {OP_GE, ">="},           {OP_EQ, "="},    {OP_NE, "<>"},    {OP_MUL, "*"},    {OP_DIV, "/"},
      {OP_ADD, "+"},           {OP_SUB, "-"},   {OP_BITAND, "&"}, {OP_BITXOR, "^"}, {OP_BITOR, "|"},
      {OP_IS_NULL, "is null"}, {OP_NOT, "not"}, {OP_IN, "in"},    {OP_LIKE, "like"}};
  for (const auto& t : texts)
    EXPECT_EQ(text(t.first), t.second) << t.first;
}

// Any 32-bit code can be held, so the check on unknown codes reads a defined value.
static_assert(std::is_same<std::underlying_type_t<Operator>, int>::value, "operator codes are 32-bit integers");

TEST(Operator, CodesWithoutTextAreRefused) {
  // Codes before, between and past the listed operators, including the int extremes, all raise the
  // same error instead of printing.
  for (int code : {9, 21, 0, 22, 23, -1, 32, 1000, INT_MIN, INT_MAX})
    EXPECT_EQ(errorOf([&] { text(static_cast<Operator>(code)); }), "[Operator::toStream]: unsupported operator code.")
        << code;
}

TEST_F(Expressions, OnlyTheEmptyExpressionIsEmpty) {
  // Only a default handle is empty. Nodes built from operands are not empty, even when every
  // operand is empty.
  EXPECT_TRUE(ASExpression().isEmpty());
  EXPECT_TRUE(as<EmptyExpressionImp>(ASExpression()));
  for (const ASExpression& e :
       {ASExpression(ASExpression(), OP_AND, ASExpression()), ASExpression(ASExpression(), OP_NOT),
        ASExpression(IntBuffer(1)), ASExpression(id), ASExpression(person)})
    EXPECT_FALSE(e.isEmpty());
}

TEST_F(Expressions, LeavesHoldWhatTheyStandFor) {
  IntBuffer five(5);
  ASExpression parameter(five);
  ASSERT_TRUE(as<BufferExpressionImp>(parameter));
  // The buffer leaf refers to the caller's buffer rather than a copy, so this later assignment is
  // seen through getBinding.
  five = 6;
  EXPECT_EQ(IntBuffer(parameter.getBinding()).value(), 6) << "the parameter shares the buffer";
  EXPECT_FALSE(parameter.imp().autoFrom());

  ASExpression column(id);
  ASSERT_TRUE(as<ColumnExpressionImp>(column));
  EXPECT_TRUE(isEqual(as<ColumnExpressionImp>(column)->attribute(), id));
  // Writing through the attribute's binding is seen through the column leaf, which binds to the
  // same buffer and has autoFrom set.
  IntBuffer(id.getBinding()) = 3;
  EXPECT_EQ(IntBuffer(column.getBinding()).value(), 3) << "a column fetches into the column handle's buffer";
  EXPECT_TRUE(column.imp().autoFrom());
  EXPECT_EQ(column.imp().op(), OP_NONE);

  ASExpression table(person);
  ASSERT_TRUE(as<TableExpressionImp>(table));
  EXPECT_EQ(&as<TableExpressionImp>(table)->table().imp(), &person.imp());
  // A table leaf has no value; its binding is the shared dummyBuffer.
  EXPECT_EQ(table.getBinding().getDataPtr(), dummyBuffer.getDataPtr()) << "no value of its own";

  EXPECT_EQ(ASExpression().imp().op(), OP_EMPTY);
  EXPECT_FALSE(ASExpression().imp().autoFrom());
}

// Each member call wraps the receiver in a new node of the listed class, and every such node has
// autoFrom set. Function and aggregate nodes hold the SQL text that goes before the argument, for
// example "count (distinct ".
TEST_F(Expressions, MembersBuildTheirNodes) {
  const ASExpression e(id);
  struct Case {
    ASExpression built;
    const std::type_info& type;
    Operator op;
    const char* name; // functions only
  } cases[] = {
      {e.Between(IntBuffer(1), IntBuffer(9)), typeid(BetweenExpressionImp), OP_BETWEEN, nullptr},
      {e.Like(DBVStr("A%")), typeid(BinaryExpressionImp), OP_LIKE, nullptr},
      {e.In(DBVStr("1,2")), typeid(BinaryExpressionImp), OP_IN, nullptr},
      {e.IsNull(), typeid(IsNullExpressionImp), OP_IS_NULL, nullptr},
      {e.Upper(), typeid(FunctionExpression1Imp), OP_NONE, "upper("},
      {e.Lower(), typeid(FunctionExpression1Imp), OP_NONE, "lower("},
      {e.Count(), typeid(AggregateFunctionExpression1Imp), OP_NONE, "count("},
      {e.CountDistinct(), typeid(AggregateFunctionExpression1Imp), OP_NONE, "count (distinct "},
      {e.Sum(), typeid(AggregateFunctionExpression1Imp), OP_NONE, "sum("},
      {e.Min(), typeid(AggregateFunctionExpression1Imp), OP_NONE, "min("},
      {e.Max(), typeid(AggregateFunctionExpression1Imp), OP_NONE, "max("},
      {e.Average(), typeid(AggregateFunctionExpression1Imp), OP_NONE, "avg("},
  };
  for (const auto& c : cases) {
    ExpressionImp& node = c.built.imp();
    EXPECT_EQ(typeid(node), c.type) << c.type.name();
    EXPECT_EQ(node.op(), c.op) << c.type.name();
    EXPECT_TRUE(node.autoFrom());
    if (c.name) {
      auto* f = dynamic_cast<FunctionExpression1Imp*>(&node);
      EXPECT_EQ(f->name(), c.name);
      EXPECT_EQ(&f->argument().imp(), &e.imp()) << "the receiver is the argument, shared";
    }
  }
  // Between keeps low and high as separate buffer leaves, which read back as 1 and 9.
  auto* between = as<BetweenExpressionImp>(cases[0].built);
  EXPECT_EQ(IntBuffer(between->low().getBinding()).value(), 1);
  EXPECT_EQ(IntBuffer(between->high().getBinding()).value(), 9);
}

// In sets doNotQuote on the list's own node, so copy, which shares that node, sees the flag. Like
// leaves its operand's flag off.
TEST_F(Expressions, InMarksTheCallersList) {
  ASExpression list(DBVStr("1,2,3"));
  ASExpression copy = list;
  ASExpression in = ASExpression(id).In(list);
  EXPECT_TRUE(copy.imp().doNotQuote()) << "set on the shared node, seen through every handle";
  EXPECT_EQ(&as<BinaryExpressionImp>(in)->right().imp(), &list.imp());
  EXPECT_FALSE(ASExpression(id).Like(ASExpression(DBVStr("x"))).imp().doNotQuote());
}

TEST_F(Expressions, SettersChangeTheSharedNode) {
  ASExpression e(id);
  ASExpression copy = e;
  IntBuffer target;
  // as and bind return the same handle, so calls can be chained. Both change the shared node, so
  // copy sees the alias "total" and the binding to target.
  EXPECT_EQ(&e.as("total").bind(target), &e);
  EXPECT_EQ(copy.alias(), "total");
  EXPECT_EQ(copy.getBinding().getDataPtr(), target.getDataPtr());
  e.doNotQuote(true);
  EXPECT_TRUE(copy.imp().doNotQuote());
}

// With a column or an expression on at least one side, each operator builds a BinaryExpressionImp
// with the matching code; a buffer may stand on either side. && and || combine comparison nodes
// into OP_AND and OP_OR.
TEST_F(Expressions, ApplicationOperatorsMapToTheirCodes) {
  const ASExpression e(id);
  const IntBuffer five(5);
  struct Case {
    ASExpression built;
    Operator op;
  } cases[] = {{id == otherId, OP_EQ},
               {id != five, OP_NE},
               {e < five, OP_LT},
               {five <= id, OP_LE},
               {id > e, OP_GT},
               {e >= e, OP_GE},
               {id * otherId, OP_MUL},
               {e / five, OP_DIV},
               {e + id, OP_ADD},
               {id - e, OP_SUB},
               {id & five, OP_BITAND},
               {id ^ five, OP_BITXOR},
               {five | id, OP_BITOR},
               {(id == five) && (e > five), OP_AND},
               {(e < five) || e.IsNull(), OP_OR}};
  for (const auto& c : cases) {
    ASSERT_TRUE(as<BinaryExpressionImp>(c.built)) << c.op;
    EXPECT_EQ(c.built.imp().op(), c.op);
  }
  // Operands keep their side: the buffer of five <= id is on the left.
  auto* le = as<BinaryExpressionImp>(cases[3].built);
  EXPECT_TRUE(as<BufferExpressionImp>(le->left()));
  EXPECT_TRUE(as<ColumnExpressionImp>(le->right()));

  // ! builds a plain UnaryExpressionImp with OP_NOT, not an is-null node, both for an expression
  // and for an attribute.
  for (const ASExpression& negated : {!e, !id}) {
    ASSERT_TRUE(as<UnaryExpressionImp>(negated));
    EXPECT_FALSE(as<IsNullExpressionImp>(negated));
    EXPECT_EQ(negated.imp().op(), OP_NOT);
  }
}

// The source nests Upper over an AND of a BETWEEN and a negated IS NULL. autoFromOff copies the
// whole tree, and compare walks both trees in step. Each copied node must be new, yet match its
// original's class, operator and alias, share its buffer and have autoFrom off.
TEST_F(Expressions, CloneCopiesNodesAndSharesWhatTheyReferTo) {
  IntBuffer low(1);
  ASExpression source =
      ((ASExpression(id) + otherId).Between(low, IntBuffer(9)) && !ASExpression(name).IsNull()).Upper().as("x");
  ASExpression copy = source.autoFromOff();

  std::function<void(const ASExpression&, const ASExpression&)> compare = [&](const ASExpression& a,
                                                                              const ASExpression& b) {
    ExpressionImp& x = a.imp();
    ExpressionImp& y = b.imp();
    EXPECT_NE(&x, &y) << "every node is new";
    EXPECT_EQ(typeid(x), typeid(y));
    EXPECT_EQ(x.op(), y.op());
    EXPECT_EQ(x.alias(), y.alias());
    EXPECT_EQ(x.binding().getDataPtr(), y.binding().getDataPtr()) << "buffers are shared";
    EXPECT_FALSE(y.autoFrom()) << typeid(y).name();
    if (auto* s = dynamic_cast<BinaryExpressionImp*>(&x)) {
      auto* t = dynamic_cast<BinaryExpressionImp*>(&y);
      compare(s->left(), t->left());
      compare(s->right(), t->right());
    } else if (auto* s = dynamic_cast<UnaryExpressionImp*>(&x)) {
      compare(s->operand(), dynamic_cast<UnaryExpressionImp*>(&y)->operand());
    } else if (auto* s = dynamic_cast<BetweenExpressionImp*>(&x)) {
      auto* t = dynamic_cast<BetweenExpressionImp*>(&y);
      compare(s->subject(), t->subject());
      compare(s->low(), t->low());
      compare(s->high(), t->high());
    } else if (auto* s = dynamic_cast<FunctionExpression1Imp*>(&x)) {
      EXPECT_EQ(s->name(), dynamic_cast<FunctionExpression1Imp*>(&y)->name());
      compare(s->argument(), dynamic_cast<FunctionExpression1Imp*>(&y)->argument());
    } else if (auto* s = dynamic_cast<ColumnExpressionImp*>(&x)) {
      EXPECT_EQ(s->attribute().getBinding().getDataPtr(),
                dynamic_cast<ColumnExpressionImp*>(&y)->attribute().getBinding().getDataPtr());
    }
  };
  compare(source, copy);

  // Copying leaves the source unchanged: its root and the deep id leaf still have autoFrom set.
  EXPECT_TRUE(source.imp().autoFrom()) << "the source keeps its flag";
  // Walks from Upper to its AND argument, then to the BETWEEN on the left, then to its subject id
  // + otherId, whose left operand is the id column.
  auto* column = as<ColumnExpressionImp>(
      as<BinaryExpressionImp>(
          as<BetweenExpressionImp>(as<BinaryExpressionImp>(as<FunctionExpression1Imp>(source)->argument())->left())
              ->subject())
          ->left());
  ASSERT_TRUE(column);
  EXPECT_TRUE(column->autoFrom());

  // Renaming the copy leaves the source alias "x", so each node holds its own alias string.
  copy.as("y");
  EXPECT_EQ(source.alias(), "x") << "strings are copied";
  low = 2;
  // clone(true) sets autoFrom on the new root, unlike autoFromOff.
  EXPECT_TRUE(source.clone(true).imp().autoFrom());
}

// A FROM item whose only purpose is to be shared or copied.
class NamedItem : public JoinedTableImp {
public:
  // Gives an empty expression for any column name, and does nothing when asked to remove its table
  // sources or to accept a visitor.
  ASExpression operator[](const std::string&) override { return ASExpression(); }
  void removeMyTableSources(std::map<std::string, JoinedTable>&) const override {}
  void visit(ExpressionVisitor&, bool) override {}
};

TEST_F(Expressions, ColumnNameNodesShareTheirSource) {
  // A FROM item for the column-name node to refer to; only its identity is checked.
  JoinedTable source(*new NamedItem);
  ASExpression e(*new ColumnNameExpressionImp("D", "total", source));
  // The copy keeps the table alias and column name and refers to the same JoinedTable item; only
  // its autoFrom flag is cleared.
  ASExpression copy = e.autoFromOff();
  auto* node = as<ColumnNameExpressionImp>(copy);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->tableAlias(), "D");
  EXPECT_EQ(node->columnName(), "total");
  EXPECT_EQ(&node->source().imp(), &source.imp());
  EXPECT_FALSE(node->autoFrom());
}

// Comparing an outerJoin() attribute builds an OrbSpecificJoinExpressionImp whose condition has
// the other expression on the left and the optional column on the right. When the optional column
// was written on the left, the operator is mirrored: h < e is held as e > h, which is OP_GT.
// Equality and inequality are kept as written.
TEST_F(Expressions, OuterJoinOperatorsStateTheComparisonFromTheExpression) {
  const auto h = otherId.outerJoin();
  const ASExpression e(id);
  struct Case {
    const char* written;
    ASExpression built;
    Operator op;
  } cases[] = {{"h == e", h == e, OP_EQ}, {"e == h", e == h, OP_EQ}, {"h != e", h != e, OP_NE},
               {"e != h", e != h, OP_NE}, {"h < e", h < e, OP_GT},   {"e < h", e < h, OP_LT},
               {"h <= e", h <= e, OP_GE}, {"e <= h", e <= h, OP_LE}, {"h > e", h > e, OP_LT},
               {"e > h", e > h, OP_GT},   {"h >= e", h >= e, OP_LE}, {"e >= h", e >= h, OP_GE}};
  for (const auto& c : cases) {
    auto* join = as<OrbSpecificJoinExpressionImp>(c.built);
    ASSERT_TRUE(join) << c.written;
    EXPECT_TRUE(isEqual(join->attribute(), otherId));
    EXPECT_TRUE(join->condTables().empty());
    auto* condition = as<BinaryExpressionImp>(join->condition());
    ASSERT_TRUE(condition) << c.written;
    EXPECT_EQ(condition->op(), c.op) << c.written;
    EXPECT_EQ(&condition->left().imp(), &e.imp()) << c.written << ": the expression is on the left";
    auto* column = as<ColumnExpressionImp>(condition->right());
    ASSERT_TRUE(column) << c.written;
    EXPECT_TRUE(isEqual(column->attribute(), otherId)) << c.written << ": the optional column is on the right";
  }
  // Columns and buffers take the expression's place.
  EXPECT_EQ(as<OrbSpecificJoinExpressionImp>(id == h)->condition().imp().op(), OP_EQ);
  // h >= 1 is held as 1 <= h, so its condition is OP_LE.
  EXPECT_EQ(as<OrbSpecificJoinExpressionImp>(h >= IntBuffer(1))->condition().imp().op(), OP_LE);
}

// clone(true) builds a new condition node but shares the JoinedTable items listed in condTables.
TEST_F(Expressions, OuterJoinCloneCopiesConditionAndTables) {
  ASExpression join = id == otherId.outerJoin();
  auto* node = as<OrbSpecificJoinExpressionImp>(join);
  node->condTables().emplace("A", JoinedTable(*new NamedItem));
  ASExpression copy = join.clone(true);
  auto* cloned = as<OrbSpecificJoinExpressionImp>(copy);
  ASSERT_TRUE(cloned);
  EXPECT_NE(&cloned->condition().imp(), &node->condition().imp());
  EXPECT_EQ(cloned->condition().imp().op(), OP_EQ);
  EXPECT_TRUE(isEqual(cloned->attribute(), otherId));
  ASSERT_EQ(cloned->condTables().size(), 1u);
  EXPECT_EQ(&cloned->condTables().at("A").imp(), &node->condTables().at("A").imp());
  // The clone's map is a copy, so clearing the source map leaves one entry in the clone.
  node->condTables().clear();
  EXPECT_EQ(cloned->condTables().size(), 1u) << "the map is a copy";

  // OrbJoinExpression wraps the cloned node, and -> reaches that same node's condition.
  OrbJoinExpression handle(*cloned);
  EXPECT_EQ(&handle->condition().imp(), &cloned->condition().imp());
}

// Records which overload each node reaches.
class RecordingVisitor : public ExpressionVisitor {
public:
  // Name of the last overload reached; empty until a node is visited.
  std::string seen;

  ASExpression operator()(BetweenExpressionImp& n) override { return note("between", n); }
  ASExpression operator()(BinaryExpressionImp& n) override { return note("binary", n); }
  ASExpression operator()(UnaryExpressionImp& n) override { return note("unary", n); }
  ASExpression operator()(IsNullExpressionImp& n) override { return note("is null", n); }
  ASExpression operator()(TableExpressionImp& n) override { return note("table", n); }
  ASExpression operator()(ColumnExpressionImp& n) override { return note("column", n); }
  ASExpression operator()(ColumnNameExpressionImp& n) override { return note("column name", n); }
  ASExpression operator()(BufferExpressionImp& n) override { return note("buffer", n); }
  ASExpression operator()(EmptyExpressionImp& n) override { return note("empty", n); }
  // Selector nodes are not built in these tests; these overloads record nothing and return an
  // empty expression.
  ASExpression operator()(SelectorExpressionImp&) override { return ASExpression(); }
  ASExpression operator()(UnionSelectorExpressionImp&) override { return ASExpression(); }
  ASExpression operator()(FunctionExpression1Imp& n) override { return note("function", n); }
  ASExpression operator()(AggregateFunctionExpression1Imp& n) override { return note("aggregate", n); }
  ASExpression operator()(OrbSpecificJoinExpressionImp& n) override { return note("outer join", n); }
  void operator()(OrderByExpression&) override {}
  void operator()(TableJoinedTableImp&, bool) override {}
  void operator()(SelectorJoinedTableImp&, bool) override {}
  void operator()(JoinJoinedTableImp&, bool) override {}
  void operator()(JoinImp&, bool) override {}

private:
  // Records the overload and returns a new handle to the visited node, so the test can check that
  // visit passes back the visitor's result.
  ASExpression note(const char* what, ExpressionImp& node) {
    seen = what;
    return ASExpression(node);
  }
};

// Each case builds one node class, and visit must dispatch on the node's own class. An aggregate,
// which is also a FunctionExpression1Imp, must reach the aggregate overload rather than the
// function overload.
TEST_F(Expressions, VisitReachesTheOverloadOfTheNodesOwnClass) {
  const ASExpression e(id);
  struct Case {
    ASExpression node;
    const char* overload;
  } cases[] = {{e.Between(e, e), "between"},
               {e == e, "binary"},
               {!e, "unary"},
               {e.IsNull(), "is null"},
               {ASExpression(person), "table"},
               {e, "column"},
               {ASExpression(*new ColumnNameExpressionImp("D", "c", JoinedTable(*new NamedItem))), "column name"},
               {ASExpression(IntBuffer(1)), "buffer"},
               {ASExpression(), "empty"},
               {e.Upper(), "function"},
               {e.Max(), "aggregate"},
               {e == otherId.outerJoin(), "outer join"}};
  for (auto& c : cases) {
    RecordingVisitor v;
    // visit must return what the visitor returned, here a handle to the same node.
    ASExpression result = c.node.visit(v);
    EXPECT_EQ(v.seen, c.overload);
    EXPECT_EQ(&result.imp(), &c.node.imp()) << "the visitor's result is returned";
  }
}

} // namespace
