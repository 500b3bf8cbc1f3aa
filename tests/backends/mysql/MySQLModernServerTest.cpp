// The short road through the library against the fixture's MariaDB: typed
// reads and writes, rows by range-for and as tuples, one-call statements
// prepared once per text, LIMIT, COALESCE and ordering by aliases, the
// statement text in errors, and the failure of a driver that is not registered.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::LogCapture;
using dorvan_test::number;
using std::chrono::microseconds;
using Micros = std::chrono::time_point<std::chrono::system_clock, microseconds>;

namespace {

// The log lines at level 40 that start with `start` and end with `sql`.
int statementLines(const LogCapture& log, const std::string& start, const std::string& sql) {
  int n = 0;
  for (const auto& line : log.lines())
    if (line.level == 40 && line.text.rfind(start, 0) == 0 && line.text.size() >= sql.size() &&
        line.text.compare(line.text.size() - sql.size(), sql.size(), sql) == 0)
      ++n;
  return n;
}

class MySQLModernServer : public testing::Test {
protected:
  void SetUp() override {
    session.setAutoCommit(true);
    for (const char* sql : {"DROP TABLE IF EXISTS mod_lines", "DROP TABLE IF EXISTS mod_items",
                            "CREATE TABLE mod_items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL "
                            "UNIQUE, qty INT NULL, price DECIMAL(10,2) NULL, total DECIMAL(30,2) NULL, "
                            "made DATETIME(6) NULL, span TIME(6) NULL, photo BLOB NULL)",
                            "CREATE TABLE mod_lines (id INT AUTO_INCREMENT PRIMARY KEY, item INT NOT NULL, "
                            "qty INT NOT NULL)"})
      session.Execute(sql);
  }

  ASDatabase db{Config(dorvan_test::server().config("libkelmor.so"), {})};
  ASSession session = db.session();
};

// Values of every kind go in as C++ values and come back as the type asked
// for, through a table value's columns and through a cursor's columns by name
// and by position; a NULL is an empty optional; a conversion that would not
// keep the value fails naming the column.
TEST_F(MySQLModernServer, TypedValuesThroughTableValuesAndCursors) {
  const Micros made{microseconds(1709208000250001)}; // 2024-02-29 12:00:00.250001 UTC
  const auto span = -(std::chrono::hours(100) + microseconds(5));
  EXPECT_EQ(session.execute("INSERT INTO mod_items (name, qty, price, total, made, span) VALUES (?, ?, ?, ?, ?, ?)",
                            std::string_view("bolt"), 12, Decimal("0.25"), Decimal("12345678901234567890.25"), made,
                            span),
            1);
  EXPECT_EQ(session.execute("INSERT INTO mod_items (name, qty, price) VALUES (?, ?, ?)", "nut", std::optional<int>(),
                            std::nullopt),
            1);

  // A table value, written through its columns and an inserter.
  ASDomain items = session.domain("mod_items");
  items.SetNull();
  items["name"].set("washer");
  items["qty"].set(7LL);
  items["made"].set(made + microseconds(1));
  items["span"].set(std::chrono::seconds(90));
  ASInserter add = items.inserter();
  add << items;
  EXPECT_EQ(add.execute(session), 1);
  EXPECT_EQ(number(session, "SELECT COUNT(*) FROM mod_items WHERE name = 'washer' AND span = '00:01:30' AND "
                            "made = '2024-02-29 12:00:00.250002'"),
            1);

  ASCursor byQuery = session.cursor();
  byQuery.Project().selectAll(items).orderBy(items["id"]);
  ASSERT_TRUE(byQuery.Fetch());
  EXPECT_EQ(items["name"].get<std::string>(), "bolt");
  EXPECT_EQ(items["qty"].as<long long>(), 12);
  EXPECT_EQ(items["price"].as<Decimal>(), Decimal("0.25"));
  EXPECT_EQ(items["total"].as<Decimal>().text(), "12345678901234567890.25");
  EXPECT_EQ(items["made"].as<Micros>(), made);
  EXPECT_EQ(items["span"].as<microseconds>(), span);
  EXPECT_FALSE(items["photo"].get<std::vector<unsigned char>>());
  EXPECT_EQ(errorOf([&] { items["total"].get<long long>(); }),
            "[TypedValue]: column \"total\" (DECIMAL) cannot be read as long long: the value has a fraction.");
  ASSERT_TRUE(byQuery.Fetch());
  EXPECT_FALSE(items["qty"].get<int>()) << "NULL";
  EXPECT_EQ(items["price"].as<double>(-1), -1) << "a fallback for NULL";

  // A cursor over SQL text: columns by name and by position, whatever buffer
  // the driver's description gave them.
  ASCursor summary = session.query("SELECT COUNT(*) AS n, SUM(qty) AS qty, AVG(price) AS price, MAX(span) AS "
                                   "longest, MIN(name) AS first FROM mod_items");
  ASSERT_TRUE(summary.Fetch());
  EXPECT_EQ(summary["n"].as<int>(), 3) << "COUNT(*) is a BIGINT";
  EXPECT_EQ(summary["qty"].as<int>(), 19) << "SUM of an INT is a DECIMAL";
  EXPECT_EQ(summary["PRICE"].as<double>(), 0.25) << "a name in another letter case";
  EXPECT_EQ(summary["longest"].as<std::chrono::seconds>(), std::chrono::seconds(90));
  EXPECT_EQ(summary[4].as<std::string_view>(), "bolt");
  EXPECT_EQ(summary.field(4).name(), "first");
  EXPECT_EQ(errorOf([&] { summary["first"].as<int>(); }),
            "[TypedValue]: column \"first\" (text) cannot be read as int: the value is not a number.");
  EXPECT_EQ(errorOf([&] { summary["last"]; }),
            "[ASCursor]: the result has no column \"last\"; its columns: n, qty, price, longest, first.");
}

// Range-for runs the query on its first step, as Fetch() does; an empty result
// runs no iteration; a failure leaves the loop, and the cursor runs again.
TEST_F(MySQLModernServer, RowsByRangeFor) {
  ASCursor empty = session.query("SELECT id, name FROM mod_items");
  int iterations = 0;
  for (ASRow& row : empty) {
    (void)row;
    ++iterations;
  }
  EXPECT_EQ(iterations, 0);

  for (const char* name : {"a", "b", "c"})
    session.execute("INSERT INTO mod_items (name, qty) VALUES (?, ?)", name, name[0] == 'b' ? 2 : 1);
  std::vector<std::string> names;
  for (auto& row : session.query("SELECT id, name, qty FROM mod_items ORDER BY name"))
    names.push_back(row["name"].as<std::string>() + std::to_string(row[2].as<int>()));
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "b2", "c1"}));

  // Typed tuples and aggregates; a NULL goes only into an optional.
  session.execute("INSERT INTO mod_items (name) VALUES ('d')");
  std::vector<std::tuple<std::string, std::optional<int>>> tuples;
  for (auto [name, qty] : rows<std::string, std::optional<int>>(session.query("SELECT name, qty FROM mod_items "
                                                                              "ORDER BY name")))
    tuples.emplace_back(name, qty);
  ASSERT_EQ(tuples.size(), 4u);
  EXPECT_EQ(tuples[1], std::make_tuple(std::string("b"), std::optional<int>(2)));
  EXPECT_EQ(tuples[3], std::make_tuple(std::string("d"), std::optional<int>()));
  struct Item {
    std::string name;
    long long qty;
  };
  std::vector<Item> found;
  for (const Item& item : rowsAs<Item, std::string, long long>(session.query("SELECT name, qty FROM mod_items "
                                                                             "WHERE qty IS NOT NULL ORDER BY qty DESC, "
                                                                             "name")))
    found.push_back(item);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name + std::to_string(found[0].qty), "b2");
  EXPECT_EQ(errorOf([&] {
              for (auto [name, qty] : rows<std::string, int>(session.query("SELECT name, qty FROM mod_items "
                                                                           "ORDER BY name")))
                (void)name, (void)qty;
            }),
            "[TypedValue]: column \"qty\" is NULL, which int cannot hold; read it as an optional (get) or with a "
            "fallback (as).");
  EXPECT_EQ(errorOf([&] {
              for (auto row : rows<std::string>(session.query("SELECT name, qty FROM mod_items")))
                (void)row;
            }),
            "[rows]: the result has 2 columns, but 1 types were given for them.");

  // A query cursor that fails in the middle of the loop, and runs again.
  ASDomain items = session.domain("mod_items");
  ASCursor cursor = session.cursor();
  cursor.Project() << items["name"] << items["qty"];
  cursor.Project().orderBy(items["name"]);
  std::vector<std::string> seen;
  EXPECT_EQ(errorOf([&] {
              for (ASRow& row : cursor)
                seen.push_back(row["name"].as<std::string>() + std::to_string(row["qty"].as<int>()));
            }),
            "[TypedValue]: column \"qty\" is NULL, which int cannot hold; read it as an optional (get) or with a "
            "fallback (as).");
  EXPECT_EQ(seen.size(), 3u);
  cursor.execute();
  seen.clear();
  for (ASRow& row : cursor)
    seen.push_back(row["name"].as<std::string>() + std::to_string(row["qty"].as<int>(0)));
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b2", "c1", "d0"}));

  // A query that fails on the server leaves the loop with the failure; once
  // the cause is gone the same cursor runs.
  session.Execute("DROP TABLE mod_items");
  ASCursor failing = session.cursor();
  failing.Project() << items["name"];
  ASError failure(RDBMS_GENERAL_ERROR, "none");
  try {
    for (ASRow& row : failing)
      (void)row;
  } catch (const ASError& e) {
    failure = e;
  }
  EXPECT_NE(std::string(failure.what()).find("doesn't exist"), std::string::npos) << failure.what();
  EXPECT_EQ(failure.statement().rfind("SELECT `", 0), 0u) << failure.statement();
  session.Execute("CREATE TABLE mod_items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL)");
  session.execute("INSERT INTO mod_items (name) VALUES (?)", "again");
  seen.clear();
  for (ASRow& row : failing)
    seen.push_back(row["name"].as<std::string>());
  EXPECT_EQ(seen, std::vector<std::string>{"again"});
}

// Each text is prepared once per session: a loop of one-call statements
// prepares it on the first call only and then executes it, as a statement kept
// by hand would, also when its values change type or grow.
TEST_F(MySQLModernServer, OneCallStatementsArePreparedOncePerText) {
  const std::string insert = "INSERT INTO mod_items (name, qty) VALUES (?, ?)";
  const std::string select = "SELECT qty FROM mod_items WHERE name = ?";
  const std::string count = "SELECT COUNT(*) FROM mod_items WHERE qty >= ?";
  LogCapture log(40);
  for (int i = 0; i < 40; ++i) {
    // Names grow past the room of the first one; every fifth quantity is NULL.
    const std::string name = std::string(static_cast<std::size_t>(i + 1), 'n');
    EXPECT_EQ(session.execute(insert, name, i % 5 == 0 ? std::optional<long long>() : std::optional<long long>(i)), 1);
    EXPECT_EQ(session.queryValue<std::optional<int>>(select, name), i % 5 == 0 ? std::nullopt : std::optional<int>(i));
    int rows = 0;
    for (ASRow& row : session.query(select, name)) {
      EXPECT_EQ(row[0].get<long long>(), i % 5 == 0 ? std::nullopt : std::optional<long long>(i));
      ++rows;
    }
    EXPECT_EQ(rows, 1);
  }
  EXPECT_EQ(session.queryValue<long long>(count, 20), 16);
  EXPECT_EQ(session.queryValue<long long>(count, 20.0), 16) << "a parameter of another type";
  for (const std::string& sql : {insert, select, count}) {
    EXPECT_EQ(statementLines(log, "Prepare [", sql), 1) << sql;
  }
  EXPECT_EQ(statementLines(log, "Execute [", ""), 40 * 3 + 2);

  // The rows changed.
  EXPECT_EQ(session.execute("UPDATE mod_items SET qty = qty + ? WHERE qty < ?", 1, 10), 8);
  EXPECT_EQ(session.execute("DELETE FROM mod_items WHERE qty IS NULL"), 8);
  EXPECT_EQ(session.execute("DELETE FROM mod_items WHERE qty IS NULL"), 0);

  // A cursor of a text still being read: the same text gets a statement of its own.
  session.execute("DELETE FROM mod_items");
  for (const char* name : {"x", "y"})
    session.execute(insert, name, 1);
  std::vector<std::string> pairs;
  for (ASRow& outer : session.query("SELECT name FROM mod_items ORDER BY name"))
    for (ASRow& inner : session.query("SELECT name FROM mod_items ORDER BY name"))
      pairs.push_back(outer[0].as<std::string>() + inner[0].as<std::string>());
  EXPECT_EQ(pairs, (std::vector<std::string>{"xx", "xy", "yx", "yy"}));
  // A view read while such a cursor lives stays valid until the text runs
  // again (AddressSanitizer reads it), and the text's new statement is the
  // one kept from then on.
  const std::string first = "SELECT name FROM mod_items ORDER BY name LIMIT 1";
  log.clear();
  {
    ASCursor open = session.query(first);
    ASSERT_TRUE(open.Fetch());
    const std::string_view view = session.queryValue<std::string_view>(first);
    EXPECT_EQ(std::string(view), "x");
  }
  EXPECT_EQ(session.queryValue<std::string>(first), "x");
  EXPECT_EQ(statementLines(log, "Prepare [", first), 2);

  // After a re-initialisation the statements are prepared on the new connection.
  log.clear();
  session.reinit();
  EXPECT_EQ(session.queryValue<int>(count, 0), 2);
  EXPECT_EQ(session.queryValue<int>(count, 0), 2);
  EXPECT_EQ(statementLines(log, "Prepare [", count), 1);

  // A value refused before the execution leaves the text usable with the next values.
  const std::string stamped = "INSERT INTO mod_items (name, made) VALUES (?, ?)";
  const Micros later{microseconds(1000000)};
  session.execute(stamped, "first", later);
  EXPECT_NE(errorOf([&] {
              session.execute(stamped, "far", Micros(std::chrono::hours(24 * 366 * 20000)));
            }).find("out of the range of a timestamp"),
            std::string::npos);
  EXPECT_EQ(session.execute(stamped, "second", later + microseconds(1)), 1);
  EXPECT_EQ(session.queryValue<Micros>("SELECT made FROM mod_items WHERE name = ?", "second"), later + microseconds(1));
  EXPECT_EQ(errorOf([&] { session.execute(stamped, "third"); }),
            "[ASSession]: 1 parameters given for \"" + stamped + "\", which was first run with 2.");

  EXPECT_EQ(errorOf([&] { session.queryValue<int>(select, "nobody"); }),
            "[ASSession]: queryValue: the query gave no row.");
  EXPECT_FALSE(session.queryValue<std::optional<int>>(select, "nobody"));
  EXPECT_EQ(errorOf([&] { session.queryValue<int>("SELECT name, qty FROM mod_items"); }),
            "[ASSession]: queryValue needs a result of one column; this one has 2.");
}

// Failures of a statement carry its text and its parameters as the log shows them.
TEST_F(MySQLModernServer, StatementFailuresCarryTheirStatement) {
  const std::string insert = "INSERT INTO mod_items (name, qty) VALUES (?, ?)";
  session.execute(insert, "bolt", 1);
  try {
    session.execute(insert, "bolt", 2);
    FAIL() << "a duplicate name";
  } catch (const ASError& e) {
    EXPECT_TRUE(e.isDuplicateKey()) << e.what();
    EXPECT_EQ(e.statement(), insert);
    EXPECT_EQ(e.statementParameters(), "'bolt', 2");
  }
  EXPECT_EQ(session.execute(insert, "nut", 2), 1) << "the statement serves the next call";

  try {
    session.Execute("SELEC 1");
    FAIL() << "a syntax error";
  } catch (const ASError& e) {
    EXPECT_TRUE(e.isSyntaxError()) << e.what();
    EXPECT_EQ(e.statement(), "SELEC 1");
  }
  try {
    session.queryValue<int>("SELECT nothing FROM mod_items WHERE id = ?", 1);
    FAIL() << "an unknown column";
  } catch (const ASError& e) {
    EXPECT_EQ(e.statement(), "SELECT nothing FROM mod_items WHERE id = ?");
  }
  const ASError copy = [&] {
    try {
      session.execute(insert, "bolt", 3);
    } catch (const ASError& e) {
      return e;
    }
    return ASError(RDBMS_GENERAL_ERROR, "none");
  }();
  EXPECT_EQ(copy.statement(), insert) << "a copy keeps it";
}

// LIMIT and OFFSET reach the server as parameters; new numbers run the
// prepared statement again without preparing it.
TEST_F(MySQLModernServer, LimitAgainstTheServer) {
  for (int i = 1; i <= 10; ++i)
    session.execute("INSERT INTO mod_items (name, qty) VALUES (?, ?)", "item" + std::to_string(i), i);
  ASDomain items = session.domain("mod_items");
  ASCursor cursor = session.cursor();
  cursor.Project() << items["qty"];
  cursor.Project().orderBy(items["qty"], OrderByExpression::ORDER_DESC).limit(3);
  const auto quantities = [&] {
    std::vector<int> q;
    for (auto [qty] : rows<int>(cursor))
      q.push_back(qty);
    return q;
  };
  EXPECT_EQ(quantities(), (std::vector<int>{10, 9, 8}));

  LogCapture log(40);
  cursor.Project().limit(2, 5);
  cursor.execute();
  EXPECT_EQ(quantities(), (std::vector<int>{5, 4}));
  cursor.Project().limit(4, 8);
  cursor.execute();
  EXPECT_EQ(quantities(), (std::vector<int>{2, 1})) << "fewer rows than the limit";
  EXPECT_EQ(statementLines(log, "Prepare [", ""), 1) << "the offset is added once, then only the numbers change";
  cursor.Project().limit(0);
  cursor.execute();
  EXPECT_EQ(quantities(), std::vector<int>());

  // A union is limited as a whole, by its first project's LIMIT.
  ASDomain more = session.domain("mod_items");
  ASProject second;
  (second << more["qty"]).where(more["qty"] > DBInt(8));
  ASCursor both = session.cursor();
  both.Project() << items["qty"];
  both.Project().orderBy(items["qty"]).limit(3, 8);
  both.UnionAll(second);
  std::vector<int> unioned;
  for (auto [qty] : rows<int>(both))
    unioned.push_back(qty);
  EXPECT_EQ(unioned, (std::vector<int>{9, 9, 10})) << "rows 9 to 11 of 1..10, 9, 10";
}

// An inventory summary: a join with GROUP BY, COALESCE over an aggregate,
// an alias that is a reserved word, and ORDER BY that alias.
TEST_F(MySQLModernServer, CoalesceAndOrderingByAnAlias) {
  const std::string insert = "INSERT INTO mod_items (name) VALUES (?)";
  for (const char* name : {"bolt", "nut", "gear"})
    session.execute(insert, name);
  const std::vector<std::pair<const char*, int>> sold = {{"bolt", 5}, {"bolt", 7}, {"gear", 1}};
  for (const auto& [item, qty] : sold)
    session.execute("INSERT INTO mod_lines (item, qty) SELECT id, ? FROM mod_items WHERE name = ?", qty, item);

  ASDomain items = session.domain("mod_items");
  ASDomain lines = session.domain("mod_lines");
  ASExpression ordered = ASExpression(lines["qty"]).Sum().Coalesce(DBInt(0)).as("lines");
  ASCursor cursor = session.cursor();
  cursor.Project() << items["name"] << ordered;
  cursor.Project()
      .where(ASExpression(items["id"]) == lines["item"].outerJoin())
      .orderBy(ordered, OrderByExpression::ORDER_DESC)
      .orderBy(items["name"]);
  std::vector<std::string> got;
  for (auto [name, total] : rows<std::string, long long>(cursor))
    got.push_back(name + "=" + std::to_string(total));
  EXPECT_EQ(got, (std::vector<std::string>{"bolt=12", "gear=1", "nut=0"}));
  EXPECT_EQ(cursor.describedColumns().at(1).name, "lines");
}

TEST(MySQLModernConnect, AnUnregisteredDriverIsNamedWithItsKey) {
  auto config = dorvan_test::server().config("libkelmor.so");
  config["Driver"] = "No Such Driver";
  ASDatabase db{Config(config, {})};
  const std::string error = errorOf([&] { db.session(); });
  EXPECT_NE(error.find("(the ODBC driver \"No Such Driver\", given by the key \"Driver\", is not registered with the "
                       "driver manager: set \"Driver\" to one of "),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("MySQL"), std::string::npos) << "the registered drivers are listed: " << error;
}

} // namespace
