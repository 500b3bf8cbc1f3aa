/*
 * Shared bodies of the cursor, plain-SQL, session and statement conformance suites, plus the
 * fixture and row-reading helpers they use. SetUp gives each test a new backend and database and
 * resets conformance_items, so every test starts from IDs 1, 2, 3 named "one", "two", "three".
 * Tests build table values with items(), drive cursors and statements through a session, and check
 * results with rowsOf and idsSeenBy, which only fetch. db() and items() need SetUp to have run
 * first.
 */
#include "tests/support/conformance/Conformance.h"

#include "tests/support/Failure.h"

#include <stdexcept>

using conformance::Row;
using conformance::rowsOf;
using rdbms::ASCursor;
using rdbms::ASExpression;
using rdbms::ASOrder;
using rdbms::ASSession;
using rdbms::base_buffer;
using rdbms::Buffer_t;
using rdbms::DBVStr;
using rdbms::OrderByExpression;
using rdbms::PlainSQLSession;
using Ids = std::vector<int>;
using Rows = std::vector<Row>;

namespace conformance {

// The backend must exist before its database can be made, and the reset runs after the database so
// each test sees the committed initial rows regardless of what earlier tests changed.
void ConformanceTest::SetUp() {
  backend_ = GetParam().make();
  db_.emplace(backend_->database());
  backend_->resetItems(*db_);
}

// Each call builds a fresh table value with its own column metadata from the database, so two
// calls do not share bindings; tests that read a table's buffers keep using the one value they
// projected.
rdbms::ASDomain ConformanceTest::items(const std::string& alias) {
  rdbms::ASDomainMeta meta(itemsTable());
  meta.setOrbMeta(db().imp().columnRecords(itemsTable()), db().imp());
  rdbms::ASDomain table(*new rdbms::ASDomainImp(meta, db()));
  table.Alias(alias);
  return table;
}

// Reads until Fetch returns false, so it returns only the rows not yet fetched. A cursor with one
// column gives rows like {2, ""}. Because Fetch runs a cursor that has no open result, this also
// works on a cursor never executed.
std::vector<Row> rowsOf(rdbms::ASCursor& cursor) {
  std::vector<Row> rows;
  while (cursor.Fetch()) {
    Row row(Buffer_t<int, int>(cursor[0]).value(), "");
    if (cursor.columns() > 1)
      row.second = DBVStr(cursor[1]).value();
    rows.push_back(row);
  }
  return rows;
}

// Takes the session by value and runs the parameterless all-IDs text query in it, so it sees that
// session's uncommitted changes.
std::vector<int> idsSeenBy(rdbms::PlainSQLSession session) {
  ASCursor cursor = session.cursor(sql::allIds(), {});
  std::vector<int> ids;
  for (const Row& row : rowsOf(cursor))
    ids.push_back(row.first);
  return ids;
}

} // namespace conformance

namespace {

// ID of the current row, read from the cursor's first output buffer.
int idAt(const ASCursor& cursor) { return Buffer_t<int, int>(cursor[0]).value(); }

// Error text the tests expect when a cursor is indexed past its columns.
const char* const outOfRange = "Cursor output buffer index is out of range.";

// A query cursor over ID and NAME from the parameter on, by ID, or the same as
// plain SQL text: the Fetch rules hold for both.
struct Kind {
  const char* name;
  std::function<ASCursor(ASSession&, const rdbms::ASDomain&, const Buffer_t<int, int>&)> make;
};

// Both makers give rows with ID at least `from`, ascending, so the same expectations check either
// kind.
const Kind kinds[] = {
    {"query cursor",
     [](ASSession& session, const rdbms::ASDomain& items, const Buffer_t<int, int>& from) {
       ASCursor cursor = session.cursor();
       cursor.Project() << items["ID"] << items["NAME"];
       // The condition refers to the caller's `from` buffer, so changing it and executing again
       // selects other rows.
       cursor.Set(items["ID"] >= from).Order(ASOrder(items["ID"], OrderByExpression::ORDER_ASC));
       return cursor;
     }},
    {"text cursor",
     [](ASSession& session, const rdbms::ASDomain&, const Buffer_t<int, int>& from) {
       // `from` is passed as the single parameter of the text query.
       return session.toPlain().cursor(conformance::sql::itemsFrom(), {from});
     }},
};

} // namespace

TEST_P(CursorConformance, AQueryCursorHasNoOutputBuffersBeforeItRuns) {
  ASSession session = db().session();
  ASCursor cursor = session.cursor();
  EXPECT_EQ(cursor.columns(), 0u);
  // Before execution a query cursor has no columns, so even index 0 throws.
  EXPECT_EQ(dorvan_test::errorOf([&] { cursor[0]; }), outOfRange);
}

TEST_P(CursorConformance, RowsLandInTheBuffersOfTheSelectItems) {
  ASSession session = db().session();
  rdbms::ASDomain table = items();
  Buffer_t<int, int> from(2);
  ASCursor cursor = session.cursor();
  cursor.Project() << table["ID"] << table["NAME"];
  cursor.Set(table["ID"] >= from).Order(ASOrder(table["ID"], OrderByExpression::ORDER_ASC));
  cursor.execute();
  ASSERT_EQ(cursor.columns(), 2u);
  // With two select items, index 2 is one past the end.
  EXPECT_EQ(dorvan_test::errorOf([&] { cursor[2]; }), outOfRange);
  Rows rows;
  while (cursor.Fetch()) {
    // The table value's own buffers hold the row; the cursor's are the same.
    rows.emplace_back(Buffer_t<int, int>(table["ID"].getBinding()).value(), DBVStr(table["NAME"].getBinding()).value());
    // The cursor's first buffer must agree with the table value's ID buffer on every row.
    EXPECT_EQ(idAt(cursor), rows.back().first);
  }
  // With from = 2 only rows 2 and 3 qualify, in ascending order.
  EXPECT_EQ(rows, (Rows{{2, "two"}, {3, "three"}}));
}

// Fetch on a new or closed cursor executes it: with from = 1 the first fetches give 1 then 2, and
// after close() the next Fetch starts again at 1.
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

// Once rows are exhausted Fetch stays false, while execute() makes the same rows available again.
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

TEST_P(CursorConformance, ExecutingAgainReadsTheParametersAnew) {
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSession session = db().session();
    Buffer_t<int, int> from(1);
    ASCursor cursor = kind.make(session, items(), from);
    cursor.execute();
    EXPECT_EQ(rowsOf(cursor).size(), 3u);
    // Raising the bound to 3 leaves only row 3 on the next execution.
    from = 3;
    cursor.execute();
    EXPECT_EQ(rowsOf(cursor), (Rows{{3, "three"}}));
    // Executing while rows are still pending closes that result first.
    from = 1;
    cursor.execute();
    ASSERT_TRUE(cursor.Fetch());
    // One row of the from = 1 result is still pending here; the new execution must still return
    // all three rows.
    cursor.execute();
    EXPECT_EQ(rowsOf(cursor).size(), 3u);
  }
}

TEST_P(CursorConformance, AConditionChangedAfterAnExecutionApplies) {
  ASSession session = db().session();
  rdbms::ASDomain table = items();
  Buffer_t<int, int> from(1);
  Buffer_t<int, int> only(2);
  ASCursor cursor = session.cursor();
  cursor.Project() << table["ID"] << table["NAME"];
  cursor.Set(table["ID"] >= from);
  cursor.execute();
  EXPECT_EQ(rowsOf(cursor).size(), 3u);
  // Set replaces the earlier condition rather than adding to it, so only ID 2 comes back.
  cursor.Set(table["ID"] == only);
  cursor.execute();
  EXPECT_EQ(rowsOf(cursor), (Rows{{2, "two"}}));
  cursor.Set(table["ID"] >= from).Order(ASOrder(table["ID"], OrderByExpression::ORDER_DESC));
  cursor.execute();
  // The restored ID >= 1 condition with descending order returns all three rows from 3 down.
  EXPECT_EQ(rowsOf(cursor), (Rows{{3, "three"}, {2, "two"}, {1, "one"}}));
}

TEST_P(CursorConformance, ASelectItemAddedAfterAnExecutionIsFetched) {
  ASSession session = db().session();
  rdbms::ASDomain table = items();
  Buffer_t<int, int> only(2);
  ASCursor cursor = session.cursor();
  cursor.Project() << table["ID"];
  cursor.Set(table["ID"] == only);
  cursor.execute();
  EXPECT_EQ(cursor.columns(), 1u);
  // Only ID is projected, so rowsOf leaves the name empty.
  EXPECT_EQ(rowsOf(cursor), (Rows{{2, ""}}));
  // Project appends, so the next execution has both ID and NAME.
  cursor.Project() << table["NAME"];
  cursor.execute();
  EXPECT_EQ(cursor.columns(), 2u);
  EXPECT_EQ(rowsOf(cursor), (Rows{{2, "two"}}));
  // The fetched name also lands in the table value's NAME buffer.
  EXPECT_EQ(DBVStr(table["NAME"].getBinding()).value(), "two");
}

// The session goes out of scope before any fetch, yet the cursor still returns all three rows.
TEST_P(CursorConformance, ACursorKeepsItsSessionAlive) {
  std::optional<ASCursor> cursor;
  {
    ASSession session = db().session();
    cursor.emplace(session.toPlain().cursor(conformance::sql::allIds(), {}));
  }
  EXPECT_EQ(rowsOf(*cursor).size(), 3u);
}

// Unlike a query cursor, a text cursor knows its columns and their types before execution.
TEST_P(PlainSQLConformance, ATextCursorHasItsOutputBuffersBeforeItRuns) {
  PlainSQLSession plain = db().plainSQLSession();
  Buffer_t<int, int> from(3);
  ASCursor cursor = plain.cursor(conformance::sql::itemsFrom(), {from});
  ASSERT_EQ(cursor.columns(), 2u);
  EXPECT_EQ(cursor[0].getRDBMSType(), rdbms::DB_INTEGER);
  EXPECT_EQ(cursor[1].getRDBMSType(), rdbms::DB_VARCHAR);
  EXPECT_EQ(dorvan_test::errorOf([&] { cursor[2]; }), outOfRange);
  base_buffer name = cursor[1];
  cursor.execute();
  EXPECT_EQ(rowsOf(cursor), (Rows{{3, "three"}}));
  // The buffer copied before execute shows the fetched value, so it shares the cursor's storage.
  EXPECT_EQ(DBVStr(name).value(), "three") << "a buffer taken before the execution shows the rows";
}

// Both plain views share the session's implementation, so commit, rollback and the read-only state
// done through one apply to all.
TEST_P(PlainSQLConformance, PlainViewsOfASessionShareItsTransaction) {
  ASSession session = db().session();
  session.setAutoCommit(false);
  PlainSQLSession first = session.toPlain();
  PlainSQLSession second = session.toPlain();
  EXPECT_EQ(&first.implementation(), &session.implementation());

  session.Execute(conformance::sql::deleteItem(3));
  EXPECT_EQ(conformance::idsSeenBy(first), (Ids{1, 2}));
  second.Rollback();
  EXPECT_EQ(conformance::idsSeenBy(first), (Ids{1, 2, 3})) << "rolled back through the other view";

  session.Execute(conformance::sql::deleteItem(2));
  second.Commit();
  first.Rollback();
  EXPECT_EQ(conformance::idsSeenBy(first), (Ids{1, 3})) << "committed through the other view";
  // A separate plain session sees the commit, so it reached the database.
  EXPECT_EQ(conformance::idsSeenBy(db().plainSQLSession()), (Ids{1, 3}));

  // The read-only state pushed through one view is visible through the session and the other view,
  // and popping it through the other view clears it.
  first.PushReadOnly();
  EXPECT_TRUE(session.IsReadOnly());
  EXPECT_TRUE(second.IsReadOnly());
  second.PopReadOnly();
  EXPECT_FALSE(first.IsReadOnly());
}

// Sessions obtained from the database each get their own implementation, so the uncommitted delete
// of ID 1 stays hidden from the second one until the first commits.
TEST_P(PlainSQLConformance, PlainSessionsOfTheDatabaseHaveTransactionsOfTheirOwn) {
  PlainSQLSession first = db().plainSQLSession();
  PlainSQLSession second = db().plainSQLSession();
  ASSERT_NE(&first.implementation(), &second.implementation());
  first.setAutoCommit(false);
  // Each read of the second session sees what is committed at that moment.
  second.setAutoCommit(true);
  first.implementation().execute(conformance::sql::deleteItem(1));
  EXPECT_EQ(conformance::idsSeenBy(first), (Ids{2, 3}));
  EXPECT_EQ(conformance::idsSeenBy(second), (Ids{1, 2, 3})) << "not committed yet";
  first.Commit();
  EXPECT_EQ(conformance::idsSeenBy(second), (Ids{2, 3}));
}

TEST_P(SessionConformance, ExecuteReturnsZeroAlsoWhenRowsChange) {
  ASSession session = db().session();
  session.setAutoCommit(true);
  // The delete removes row 3, yet Execute returns 0.
  EXPECT_EQ(session.Execute(conformance::sql::deleteItem(3)), 0);
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2}));
}

TEST_P(SessionConformance, RollbackDiscardsAndCommitKeepsTheTransaction) {
  ASSession session = db().session();
  session.setAutoCommit(false);
  session.Execute(conformance::sql::deleteItem(1));
  session.Rollback();
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
  session.Execute(conformance::sql::deleteItem(1));
  session.Commit();
  // The second delete is committed, so a separate session sees only 2 and 3.
  EXPECT_EQ(conformance::idsSeenBy(db().plainSQLSession()), (Ids{2, 3}));
}

// Cursors built before reinit() keep working afterwards and read the current value of `from` when
// executed again.
TEST_P(SessionConformance, AfterReinitTheSessionAndItsCursorsWork) {
  ASSession session = db().session();
  Buffer_t<int, int> from(2);
  ASCursor text = session.toPlain().cursor(conformance::sql::itemsFrom(), {from});
  rdbms::ASDomain table = items();
  ASCursor query = session.cursor();
  query.Project() << table["ID"];
  query.Set(table["ID"] >= from).Order(ASOrder(table["ID"], OrderByExpression::ORDER_ASC));
  EXPECT_EQ(rowsOf(text).size(), 2u);
  EXPECT_EQ(rowsOf(query).size(), 2u);

  session.reinit();
  EXPECT_TRUE(session.isValid());
  from = 3;
  text.execute();
  EXPECT_EQ(rowsOf(text), (Rows{{3, "three"}}));
  query.execute();
  // The query cursor projects only ID, hence the empty name.
  EXPECT_EQ(rowsOf(query), (Rows{{3, ""}}));
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
}

namespace {

// conformance_items with names, as `session` sees it.
Rows itemsSeenBy(rdbms::PlainSQLSession session) {
  // A lower bound of 0 takes every row with an ID of at least 0, which covers every ID these tests
  // insert.
  Buffer_t<int, int> from(0);
  ASCursor cursor = session.cursor(conformance::sql::itemsFrom(), {from});
  return rowsOf(cursor);
}

} // namespace

TEST_P(StatementConformance, AnInserterRunsAgainWithTheBuffersNewValues) {
  ASSession session = db().session();
  session.setAutoCommit(true);
  rdbms::ASDomain table = items();
  // `id` and `name` wrap the table value's own bindings, so assigning to them sets what the
  // inserter writes.
  Buffer_t<int, int> id(table["ID"].getBinding());
  DBVStr name(table["NAME"].getBinding());
  rdbms::ASInserter inserter = table.inserter();
  // Streaming the whole table value inserts every column.
  inserter << table;
  for (const Row& row : {Row{4, "four"}, Row{5, "five"}}) {
    id = row.first;
    name = row.second;
    EXPECT_EQ(inserter.execute(session), 1) << row.first;
  }
  EXPECT_EQ(itemsSeenBy(session.toPlain()), (Rows{{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}, {5, "five"}}));
}

TEST_P(StatementConformance, UpdatersAndDeletersReturnTheRowsTheyChanged) {
  ASSession session = db().session();
  session.setAutoCommit(true);
  rdbms::ASDomain table = items();
  DBVStr name(20);
  Buffer_t<int, int> from(2);
  rdbms::ASUpdater updater = table.updater();
  (updater << table["NAME"].assign(name)).where(table["ID"] >= from);
  // Set after building the updater; the value in the buffer at Execute is what gets written.
  name = "late";
  EXPECT_EQ(updater.Execute(session), 2);
  from = 9;
  name = "never";
  // No row has ID >= 9, so nothing changes and "never" is not written.
  EXPECT_EQ(updater.Execute(session), 0);
  EXPECT_EQ(itemsSeenBy(session.toPlain()), (Rows{{1, "one"}, {2, "late"}, {3, "late"}}));
  rdbms::ASUpdater everyRow = table.updater();
  everyRow << table["NAME"].assign(name);
  // `name` still holds "never" and there is no where clause, so all three rows get it.
  EXPECT_EQ(everyRow.Execute(session), 3);

  Buffer_t<int, int> key(1);
  rdbms::ASDeleter deleter = table.deleter();
  deleter.where(table["ID"] == key);
  EXPECT_EQ(deleter.Execute(session), 1);
  // Row 1 is already gone, so the second run deletes nothing.
  EXPECT_EQ(deleter.Execute(session), 0);
  EXPECT_EQ(itemsSeenBy(session.toPlain()), (Rows{{2, "never"}, {3, "never"}}));
  rdbms::ASDeleter all = table.deleter();
  EXPECT_EQ(all.Execute(session), 2);
  EXPECT_TRUE(itemsSeenBy(session.toPlain()).empty());
}

// Insert and the deleter run inside the session's open transaction: visible to its own plain view,
// hidden from a separate session, and undone by rollback.
TEST_P(StatementConformance, StatementsRunInTheSessionsTransaction) {
  ASSession session = db().session();
  session.setAutoCommit(false);
  rdbms::ASDomain table = items();
  Buffer_t<int, int> id(table["ID"].getBinding());
  DBVStr name(table["NAME"].getBinding());
  id = 7;
  name = "seven";
  EXPECT_EQ(session.Insert(table), 1);
  rdbms::ASDeleter deleter = table.deleter();
  Buffer_t<int, int> key(2);
  deleter.where(table["ID"] == key);
  EXPECT_EQ(deleter.Execute(session), 1);
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 3, 7}));
  EXPECT_EQ(conformance::idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3})) << "not committed yet";
  session.Rollback();
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
  // The buffers still hold 7 and "seven", so the same row is inserted again and then committed.
  EXPECT_EQ(session.Insert(table), 1);
  session.Commit();
  EXPECT_EQ(conformance::idsSeenBy(db().plainSQLSession()), (Ids{1, 2, 3, 7}));
}

TEST_P(StatementConformance, AnUpdaterWithoutSettersFailsWhenItRuns) {
  ASSession session = db().session();
  rdbms::ASDomain table = items();
  rdbms::ASUpdater updater = table.updater();
  // A new updater starts with an empty where clause.
  EXPECT_TRUE(updater.where().isEmpty());
  Buffer_t<int, int> key(1);
  updater.where(table["ID"] == key);
  // Building the updater with no assignments is allowed; only Execute throws, and the table is
  // left unchanged.
  EXPECT_EQ(dorvan_test::errorOf([&] { updater.Execute(session); }), "UPDATE query shall contain attributes.");
  EXPECT_EQ(conformance::idsSeenBy(session.toPlain()), (Ids{1, 2, 3}));
}
