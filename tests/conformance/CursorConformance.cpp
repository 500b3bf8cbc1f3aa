// Query and text cursors: their buffers, executions, parameters and rows.

#include "tests/conformance/Conformance.h"

#include "tests/support/Failure.h"

using conformance::idAt;
using conformance::outOfRange;
using conformance::Row;
using conformance::rowsOf;
using rdbms::ASCursor;
using rdbms::ASOrder;
using rdbms::ASSession;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using rdbms::OrderByExpression;
using Rows = std::vector<Row>;

namespace {

// A query cursor over ID and NAME from the parameter on, by ID, or the same as
// plain SQL text: the Fetch rules hold for both.
struct Kind {
  const char* name;
  // The cursor is given the buffer itself rather than its value, so assigning to `from` later
  // changes what the next execution reads.
  std::function<ASCursor(ASSession&, const rdbms::ASDomain&, const Buffer_t<int, int>&)> make;
};

// The tests loop over both kinds, so each Fetch and execute rule is checked on a built query and
// on SQL text alike. The text cursor ignores the table value.
const Kind kinds[] = {
    {"query cursor",
     [](ASSession& session, const rdbms::ASDomain& items, const Buffer_t<int, int>& from) {
       ASCursor cursor = session.cursor();
       cursor.Project() << items["id"] << items["name"];
       // Ascending order fixes the rows as 1, 2, 3, which the tests compare in sequence.
       cursor.Set(items["id"] >= from).Order(ASOrder(items["id"], OrderByExpression::ORDER_ASC));
       return cursor;
     }},
    {"text cursor",
     [](ASSession& session, const rdbms::ASDomain&, const Buffer_t<int, int>& from) {
       return session.toPlain().cursor(conformance::sql::itemsFrom(), {from});
     }},
};

} // namespace

TEST_P(CursorConformance, AQueryCursorHasNoOutputBuffersBeforeItRuns) {
  ASSession session = db().session();
  ASCursor cursor = session.cursor();
  EXPECT_EQ(cursor.columns(), 0u);
  // Before any execution no output buffers exist, so even index 0 fails with outOfRange.
  EXPECT_EQ(dorvan_test::errorOf([&] { cursor[0]; }), outOfRange);
}

TEST_P(CursorConformance, RowsLandInTheBuffersOfTheSelectItems) {
  ASSession session = db().session();
  rdbms::ASDomain table = items();
  Buffer_t<int, int> from(2);
  ASCursor cursor = session.cursor();
  cursor.Project() << table["id"] << table["name"];
  cursor.Set(table["id"] >= from).Order(ASOrder(table["id"], OrderByExpression::ORDER_ASC));
  cursor.execute();
  ASSERT_EQ(cursor.columns(), 2u);
  // With two columns only indices 0 and 1 exist, so index 2 fails.
  EXPECT_EQ(dorvan_test::errorOf([&] { cursor[2]; }), outOfRange);
  Rows rows;
  while (cursor.Fetch()) {
    // The table value's own buffers hold the row; the cursor's are the same.
    rows.emplace_back(Buffer_t<int, int>(table["id"].getBinding()).value(), DBVStr(table["name"].getBinding()).value());
    EXPECT_EQ(idAt(cursor), rows.back().first);
  }
  EXPECT_EQ(rows, (Rows{{2, "two"}, {3, "three"}}));
}

// Fetch executes a cursor that has no open result, either because it never ran or because it was
// closed. After close the rows restart at ID 1 rather than continuing at 3.
TEST_P(CursorConformance, FetchRunsACursorThatHasNoOpenResult) {
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSession session = db().session();
    Buffer_t<int, int> from(1);
    ASCursor cursor = kind.make(session, items(), from);
    ASSERT_TRUE(cursor.Fetch()) << "never executed";
    EXPECT_EQ(idAt(cursor), 1);
    ASSERT_TRUE(cursor.Fetch());
    EXPECT_EQ(idAt(cursor), 2);
    cursor.close();
    ASSERT_TRUE(cursor.Fetch()) << "closed";
    EXPECT_EQ(idAt(cursor), 1) << "runs again from the first row";
  }
}

// With `from` at 2, the rows are 2 and 3. Once they are used up, Fetch returns false again and
// again until the next execute starts over.
TEST_P(CursorConformance, AfterTheLastRowFetchKeepsReturningFalse) {
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSession session = db().session();
    Buffer_t<int, int> from(2);
    ASCursor cursor = kind.make(session, items(), from);
    cursor.execute();
    EXPECT_EQ(rowsOf(cursor), (Rows{{2, "two"}, {3, "three"}}));
    EXPECT_FALSE(cursor.Fetch());
    EXPECT_FALSE(cursor.Fetch());
    cursor.execute();
    EXPECT_EQ(rowsOf(cursor), (Rows{{2, "two"}, {3, "three"}})) << "executing again starts over";
  }
}

// With `from` at 1, three rows come back. Setting it to 3 and executing again yields only row 3,
// because the parameter is read at each execution.
TEST_P(CursorConformance, ExecutingAgainReadsTheParametersAnew) {
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSession session = db().session();
    Buffer_t<int, int> from(1);
    ASCursor cursor = kind.make(session, items(), from);
    cursor.execute();
    EXPECT_EQ(rowsOf(cursor).size(), 3u);
    from = 3;
    cursor.execute();
    EXPECT_EQ(rowsOf(cursor), (Rows{{3, "three"}}));
    // Executing while rows are still pending closes that result first.
    from = 1;
    cursor.execute();
    ASSERT_TRUE(cursor.Fetch());
    // Only one row was fetched, but this execution still returns all three rows from the start.
    cursor.execute();
    EXPECT_EQ(rowsOf(cursor).size(), 3u);
  }
}

// Set replaces the earlier condition instead of adding to it: `== only` alone yields only row 2.
// The last Set brings back `>= from` with a descending order, giving 3, 2, 1.
TEST_P(CursorConformance, AConditionChangedAfterAnExecutionApplies) {
  ASSession session = db().session();
  rdbms::ASDomain table = items();
  Buffer_t<int, int> from(1);
  Buffer_t<int, int> only(2);
  ASCursor cursor = session.cursor();
  cursor.Project() << table["id"] << table["name"];
  cursor.Set(table["id"] >= from);
  cursor.execute();
  EXPECT_EQ(rowsOf(cursor).size(), 3u);
  cursor.Set(table["id"] == only);
  cursor.execute();
  EXPECT_EQ(rowsOf(cursor), (Rows{{2, "two"}}));
  cursor.Set(table["id"] >= from).Order(ASOrder(table["id"], OrderByExpression::ORDER_DESC));
  cursor.execute();
  EXPECT_EQ(rowsOf(cursor), (Rows{{3, "three"}, {2, "two"}, {1, "one"}}));
}

// Project adds to the select items already there, so after the second Project the cursor has 2
// columns. The table value's name buffer then holds the fetched "two".
TEST_P(CursorConformance, ASelectItemAddedAfterAnExecutionIsFetched) {
  ASSession session = db().session();
  rdbms::ASDomain table = items();
  Buffer_t<int, int> only(2);
  ASCursor cursor = session.cursor();
  cursor.Project() << table["id"];
  cursor.Set(table["id"] == only);
  cursor.execute();
  EXPECT_EQ(cursor.columns(), 1u);
  EXPECT_EQ(rowsOf(cursor), (Rows{{2, ""}}));
  cursor.Project() << table["name"];
  cursor.execute();
  EXPECT_EQ(cursor.columns(), 2u);
  EXPECT_EQ(rowsOf(cursor), (Rows{{2, "two"}}));
  EXPECT_EQ(DBVStr(table["name"].getBinding()).value(), "two");
}

// The session goes out of scope before any fetch, yet the cursor still reads all three IDs.
TEST_P(CursorConformance, ACursorKeepsItsSessionAlive) {
  std::optional<ASCursor> cursor;
  {
    ASSession session = db().session();
    cursor.emplace(session.toPlain().cursor(conformance::sql::allIds(), {}));
  }
  EXPECT_EQ(rowsOf(*cursor).size(), 3u);
}
