// The MySQL backend against the fixture's MariaDB: connection strings and what
// is logged of them, the session's server operations, re-initialisation after
// a lost connection, and how the ODBC cursor prepares, executes and fetches.
// Statements are counted by their "Prepare [" and "Execute [" log lines.

#include "backends/mysql/MySQLSession.h"
#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::LogCapture;
using dorvan_test::ReportedCodes;

namespace {

// Runs the MySQL backend against the live server fixture, using client-side column records that
// match the `widgets` table SetUp creates. Each test starts from a dropped and recreated table
// holding rows 1, 2 and 3. `configWith` derives every configuration from the server's own, and
// `widgets()` turns the registered records into a queryable domain. Tests open a LogCapture at a
// chosen level before the step they watch, so only later lines are counted. `idsOf` drains a
// cursor into its first column's integers.
const OrbColumnMeta widgetRecords[] = {
    {"ID", "Id", 0, DB_INTEGER, ATTR_KEY}, {"NAME", "Name", 20, DB_VARCHAR, 0}, {nullptr, nullptr, 0, 0, 0}};

// The test server's configuration with some keys changed and some removed.
Config configWith(const Config::Params& changes, const std::vector<std::string>& removed = {}) {
  // Keys are removed before changes are applied, so a key that is both removed and changed ends up
  // with its new value.
  Config::Params params = dorvan_test::server().config("libkelmor.so");
  for (const auto& key : removed)
    params.erase(key);
  for (const auto& change : changes)
    params[change.first] = change.second;
  // The records are registered under `widgets`, which is the name `widgets()` looks up in
  // `columnRecords`.
  return Config(params, {{"widgets", widgetRecords}});
}

using dorvan_test::number;

// `compare` with the prefix length matches only lines that begin with `prefix`, and a line shorter
// than the prefix never matches.
std::size_t linesStartingWith(const LogCapture& log, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& line : log.texts())
    if (line.compare(0, prefix.size(), prefix) == 0)
      ++n;
  return n;
}

std::vector<std::string> linesStartingWithText(const LogCapture& log, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const auto& line : log.texts())
    if (line.compare(0, prefix.size(), prefix) == 0)
      lines.push_back(line);
  return lines;
}

// Fetches until `Fetch` returns false and reads column 0 of each row as an int.
std::vector<int> idsOf(ASCursor& cursor) {
  std::vector<int> ids;
  while (cursor.Fetch())
    ids.push_back(Buffer_t<int, int>(cursor[0]).value());
  return ids;
}

class MySQLServer : public testing::Test {
protected:
  void SetUp() override {
    // Autocommit makes the DDL and the inserted rows visible to the other connections the tests
    // open.
    ASSession session = db.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS widgets");
    session.Execute("CREATE TABLE widgets (ID INT PRIMARY KEY, NAME VARCHAR(20)) ENGINE=InnoDB");
    session.Execute("INSERT INTO widgets VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  }

  // Builds a table value from the records registered with `db` and gives it an alias, `W` by
  // default, which appears in the printed SQL.
  ASDomain widgets(const std::string& alias = "W") {
    ASDomainMeta meta("widgets");
    meta.setOrbMeta(db.imp().columnRecords("widgets"), db.imp());
    ASDomain table(*new ASDomainImp(meta, db));
    table.Alias(alias);
    return table;
  }

  ASDatabase db{configWith({})};
};

TEST_F(MySQLServer, ConnectsFromEachFormOfTheConfiguration) {
  const auto& server = dorvan_test::server();
  // The port comes last in every logged string, while the user, the masked password and the
  // default time-outs sit in the middle.
  const std::string port = "PORT=" + server.port;
  const std::string user =
      ";user=" + server.user + ";password=********;CONN_TIMEOUT=10;READ_TIMEOUT=60;WRITE_TIMEOUT=60;";
  struct Case {
    const char* what;
    Config config;
    std::string logged;
  } cases[] = {
      {"Host without Driver: the backend's driver name", configWith({}),
       "Database=" + server.database + ";Server=" + server.host + ";Driver=MySQL" + user + port},
      {"Driver without Host: no driver entry",
       configWith({{"Driver", "NoSuchDriver"}, {"ConnStr", "DRIVER={MySQL};SERVER=" + server.host + ";" + port}},
                  {"Host"}),
       "Database=" + server.database + user + "DRIVER={MySQL};SERVER=" + server.host + ";" + port},
      {"an empty Database: the entry with an empty value", configWith({{"Database", ""}}),
       "Database=;Server=" + server.host + ";Driver=MySQL" + user + port},
      {"ConnStr only: the default time-outs, then exactly its value",
       configWith({{"ConnStr", server.connectionString()}}, {"Host", "Database", "UserName", "Password"}),
       "CONN_TIMEOUT=10;READ_TIMEOUT=60;WRITE_TIMEOUT=60;" + maskConnectionStringPasswords(server.connectionString())},
  };
  // Each case connects once, so exactly one connection-string line is expected. No captured line
  // may contain the real password.
  for (const auto& c : cases) {
    LogCapture log(Platform::Logger::Debug);
    ASDatabase database(c.config);
    PlainSQLSession session = database.plainSQLSession();
    EXPECT_EQ(number(session, "SELECT 1"), 1) << c.what;
    const auto lines = linesStartingWithText(log, "Connection string: ");
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0], "Connection string: " + c.logged) << c.what;
    for (const auto& line : log.texts())
      EXPECT_EQ(line.find(server.password), std::string::npos) << c.what << ": " << line;
  }
}

// The error quotes the whole value, semicolon included, as one database name.
TEST_F(MySQLServer, TheDatabaseNameCannotAddAnEntry) {
  // Unbraced, the second DATABASE entry would pick another database.
  ASDatabase database(configWith({{"Database", "nowhere;DATABASE=information_schema"}}));
  // The whole value is the name the server is asked for.
  EXPECT_NE(errorOf([&] { database.session(); }).find("to database 'nowhere;DATABASE=information_schema'"),
            std::string::npos);
}

// Cut at the NUL byte, the connection string would lose every entry after the
// password (here the test server's port).
TEST_F(MySQLServer, AValueWithANulByteIsRefusedRatherThanCut) {
  const auto& server = dorvan_test::server();
  // The two-argument `std::string` constructor keeps the NUL, where a plain literal would end at
  // it.
  ASDatabase database(configWith({{"Password", server.password + std::string("\0", 1) + "ignored"}}));
  EXPECT_EQ(errorOf([&] { database.session(); }),
            "[ODBCSessionImp]: the configuration value \"Password\" holds a NUL byte, which would end the connection "
            "string.");
}

TEST_F(MySQLServer, NoLogLineShowsThePassword) {
  const auto& server = dorvan_test::server();
  LogCapture log(Platform::Logger::Debug);
  {
    // There are four connects here: the session, its `reinit`, the ConnStr database and the
    // failing wrong password. Each one logs a connection string.
    ASDatabase viaKey(configWith({}));
    ASSession session = viaKey.session();
    session.Commit();
    session.reinit();
    EXPECT_TRUE(session.isValid());
    // The password sits in braces under `Pwd`, and the logged ConnStr must still hide it.
    ASDatabase viaConnStr(configWith(
        {{"ConnStr", "DRIVER={MySQL};SERVER=" + server.host + ";PORT=" + server.port + ";DATABASE=" + server.database +
                         ";UID=" + server.user + ";Pwd={" + server.password + "}"}},
        {"Host", "Database", "UserName", "Password"}));
    EXPECT_TRUE(viaConnStr.session().isValid());
    ASDatabase wrong(configWith({{"Password", server.password + "x"}}));
    EXPECT_NE(errorOf([&] { wrong.session(); }), "no error");
  }
  EXPECT_EQ(linesStartingWith(log, "Connection string: "), 4u);
  for (const auto& line : log.texts())
    EXPECT_EQ(line.find(server.password), std::string::npos) << line;
}

TEST_F(MySQLServer, ThePasswordCanComeFromAFileTheConfigurationNames) {
  const auto& server = dorvan_test::server();
  const std::string dir = testing::TempDir();
  auto write = [&](const std::string& name, const std::string& content) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  LogCapture log(Platform::Logger::Debug);
  // A trailing newline, no newline, or CRLF followed by a second line all connect. Only the file's
  // first line, without its line ending, is used as the password.
  for (const std::string& content : {server.password + "\n", server.password, server.password + "\r\nsecond line"}) {
    ASDatabase database(configWith({{"PasswordFile", write("password", content)}}, {"Password"}));
    EXPECT_EQ(number(database.session(), "SELECT 1"), 1);
  }
  // There are three databases with one session each, so three connection-string lines.
  EXPECT_EQ(linesStartingWith(log, "Connection string: "), 3u);
  for (const auto& line : log.texts())
    EXPECT_EQ(line.find(server.password), std::string::npos) << line;

  // Read at each connect: a new password in the file counts for the next session.
  const std::string changing = write("changing", server.password + "x\n");
  ASDatabase database(configWith({{"PasswordFile", changing}}, {"Password"}));
  EXPECT_NE(errorOf([&] { database.session(); }).find("Access denied"), std::string::npos);
  write("changing", server.password + "\n");
  EXPECT_TRUE(database.session().isValid());

  const std::string missing = dir + "/no-such-password-file";
  const std::string named = "[RDBMS]: the password file \"";
  // Refused when the database is made, before any connect.
  const struct {
    std::string file;
    std::string error;
  } refused[] = {
      {missing, named + missing + "\" named by \"PasswordFile\" cannot be read: No such file or directory."},
      {write("empty", ""), named + dir + "/empty\" named by \"PasswordFile\" is empty."},
      {write("nul", std::string("pass\0word\n", 10)),
       named + dir + "/nul\" named by \"PasswordFile\" holds a NUL byte."},
  };
  for (const auto& r : refused)
    EXPECT_EQ(errorOf([&] { ASDatabase(configWith({{"PasswordFile", r.file}}, {"Password"})); }), r.error);
  // `Password` is not removed here, so both keys are present.
  EXPECT_EQ(errorOf([&] {
              ASDatabase(configWith({{"PasswordFile", changing}}));
            }),
            "[RDBMS]: \"Password\" and \"PasswordFile\" are both given; give one of them.");
}

TEST_F(MySQLServer, SessionOperationsReachTheServer) {
  ASSession session = db.session();
  MySQLSessionImp& imp = session.imp<MySQLSessionImp>();
  EXPECT_TRUE(session.isValid());
  // The session id is the server's CONNECTION_ID as text.
  EXPECT_EQ(session.id(), std::to_string(number(session.toPlain(), "SELECT CONNECTION_ID()")));

  LogCapture log(Platform::Logger::Info);
  // The first call prepares one statement. The second call must not, because the version is kept.
  const ServerVersion version = imp.getServerVersion();
  EXPECT_EQ(version, ServerVersion(10, 11)) << "the fixture runs MariaDB 10.11";
  EXPECT_EQ(linesStartingWith(log, "Prepare ["), 1u);
  EXPECT_EQ(imp.getServerVersion(), version);
  EXPECT_EQ(linesStartingWith(log, "Prepare ["), 1u) << "the version is read once";

  struct Case {
    unsigned int milliseconds;
    long long seconds;
  } cases[] = {{30000, 30}, {500, 1}, {1, 1}, {1999, 2}, {0, 0}, {120500, 121}};
  for (const auto& c : cases) {
    session.setLockTimeout(c.milliseconds);
    EXPECT_EQ(number(session.toPlain(), "SELECT @@SESSION.innodb_lock_wait_timeout"), c.seconds);
  }
  // The last SET comes from the 120500 case, which gives 121.
  const std::string lastSet = linesStartingWithText(log, "Direct execute [").back();
  EXPECT_EQ(lastSet.substr(lastSet.find("]: ")), "]: SET SESSION innodb_lock_wait_timeout=121;");

  // The log is cleared so that only the COMMIT and ROLLBACK direct executions are counted.
  log.clear();
  session.Commit();
  session.Rollback();
  const auto executed = linesStartingWithText(log, "Direct execute [");
  ASSERT_EQ(executed.size(), 2u);
  EXPECT_NE(executed[0].find("]: COMMIT"), std::string::npos);
  EXPECT_NE(executed[1].find("]: ROLLBACK"), std::string::npos);

  EXPECT_EQ(errorOf([&] { db.imp().do_reseedTableIdentity(session, "widgets", 1); }),
            "Table identity reseed is not supported in MySQL.");
}

TEST_F(MySQLServer, ALostConnectionFailsWithTheConnectionCodeAndReinitRecovers) {
  ASSession session = db.session();
  // The text cursor is made on the session that is about to be killed, to show it survives
  // `reinit`.
  ASCursor cursor = session.toPlain().cursor("SELECT ID FROM widgets ORDER BY ID", {});
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{1, 2, 3}));
  const std::string victim = session.id();

  PlainSQLSession other = db.plainSQLSession();
  other.setAutoCommit(true);
  // The KILL is sent from a second connection, since the victim cannot run anything once it is
  // gone.
  other.implementation().execute("KILL " + victim);
  // The server drops the connection soon after KILL returns; poll until it has.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A busy loop bounded by the 20-second deadline. The ASSERT after it fails if the connection is
  // still listed.
  while (number(other, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + victim) != 0 &&
         std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_EQ(number(other, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + victim), 0);

  {
    // `ReportedCodes` records the error codes reported while it is in scope.
    ReportedCodes codes;
    EXPECT_NE(errorOf([&] { session.Execute("SELECT 1"); }), "no error");
    EXPECT_EQ(codes.last(), RDBMS_CONNECTION_ERROR) << "the driver reports SQLSTATE 08S01";
  }
  EXPECT_FALSE(session.isValid());

  // `reinit` opens a new connection with a new id, and the old cursor executes on it without being
  // remade.
  session.reinit();
  EXPECT_TRUE(session.isValid());
  EXPECT_NE(session.id(), victim);
  cursor.execute();
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{1, 2, 3})) << "a cursor made before runs on the new connection";
}

TEST_F(MySQLServer, PlainSessionsOfTheDatabaseUseTwoConnections) {
  PlainSQLSession first = db.plainSQLSession();
  PlainSQLSession second = db.plainSQLSession();
  // Two plain sessions made one after the other do not share a connection.
  EXPECT_NE(number(first, "SELECT CONNECTION_ID()"), number(second, "SELECT CONNECTION_ID()"));
}

TEST_F(MySQLServer, AnUnchangedQueryIsPreparedOnce) {
  ASSession session = db.session();
  ASDomain w = widgets();
  Buffer_t<int, int> from(1);
  ASCursor cursor = session.cursor();
  cursor.Project() << w["ID"] << w["NAME"];
  cursor.Set(w["ID"] >= from);

  LogCapture log(Platform::Logger::Info);
  cursor.execute();
  EXPECT_EQ(idsOf(cursor).size(), 3u);
  // Changing the buffer after the first execute changes the result, 3 rows then 2, without a new
  // prepare. The cursor reads the buffer's current value at each execute.
  from = 2;
  cursor.execute();
  EXPECT_EQ(idsOf(cursor).size(), 2u);
  EXPECT_EQ(linesStartingWith(log, "Prepare ["), 1u);
  EXPECT_EQ(linesStartingWith(log, "Execute ["), 2u);
  const auto prepared = linesStartingWithText(log, "Prepare [");
  EXPECT_EQ(prepared[0].substr(prepared[0].find("]: ")),
            "]: SELECT `W`.`ID`, `W`.`NAME` from `widgets` `W`  WHERE (`W`.`ID`) >= (?)");

  // A changed query is printed and prepared again.
  cursor.Order(ASOrder(w["ID"], OrderByExpression::ORDER_DESC));
  cursor.execute();
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{3, 2}));
  const auto again = linesStartingWithText(log, "Prepare [");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].substr(again[1].find("]: ")),
            "]: SELECT `W`.`ID`, `W`.`NAME` from `widgets` `W`  WHERE (`W`.`ID`) >= (?) ORDER BY `W`.`ID` desc");
}

TEST_F(MySQLServer, ATextCursorIsPreparedWhenItIsMade) {
  ASSession session = db.session();
  Buffer_t<int, int> from(2);
  LogCapture log(Platform::Logger::Info);
  ASCursor cursor = session.toPlain().cursor("SELECT ID, NAME FROM widgets WHERE ID >= ? ORDER BY ID", {from});
  EXPECT_EQ(linesStartingWith(log, "Prepare ["), 1u);
  // The column count is known before any execute because preparing happens when the cursor is
  // made.
  EXPECT_EQ(cursor.columns(), 2u);
  cursor.execute();
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{2, 3}));
  cursor.execute();
  EXPECT_EQ(linesStartingWith(log, "Prepare ["), 1u) << "executing only executes";
  EXPECT_EQ(linesStartingWith(log, "Execute ["), 2u);
}

TEST_F(MySQLServer, WithForcedPreparationEveryExecutionPreparesItsOwnStatement) {
  ASDatabase forcing(configWith({{"ForcePrepareOnExec", "on"}}));
  ASSession session = forcing.session();
  Buffer_t<int, int> from(2);
  ASCursor text = session.toPlain().cursor("SELECT ID, NAME FROM widgets WHERE ID >= ? ORDER BY ID", {from});
  ASDomain w = widgets();
  ASCursor query = session.cursor();
  query.Project() << w["ID"];
  query.Set(w["ID"] >= from).Order(ASOrder(w["ID"], OrderByExpression::ORDER_ASC));

  LogCapture log(Platform::Logger::Info);
  // Two runs of two cursors make four prepares. They alternate text, query, text, query, so entry
  // 2 is the text cursor's second run.
  for (int run = 0; run < 2; ++run) {
    text.execute();
    EXPECT_EQ(idsOf(text), (std::vector<int>{2, 3})) << "the text cursor runs its own text";
    query.execute();
    EXPECT_EQ(idsOf(query), (std::vector<int>{2, 3}));
  }
  const auto prepared = linesStartingWithText(log, "Prepare [");
  ASSERT_EQ(prepared.size(), 4u);
  EXPECT_EQ(prepared[2].substr(prepared[2].find("]: ")), "]: SELECT ID, NAME FROM widgets WHERE ID >= ? ORDER BY ID");
}

TEST_F(MySQLServer, FetchLogsEachRowAndTheEnd) {
  ASSession session = db.session();
  Buffer_t<int, int> from(3);
  ASCursor cursor = session.toPlain().cursor("SELECT ID, NAME FROM widgets WHERE ID >= ?", {from});
  LogCapture log(Platform::Logger::Debug);
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{3}));
  const auto fetched = linesStartingWithText(log, "Fetch [");
  ASSERT_EQ(fetched.size(), 2u);
  // The handle prefix runs through `]: `. It must be the same on the row line and on the end line.
  const std::string handle = fetched[0].substr(0, fetched[0].find("]: ") + 3);
  EXPECT_EQ(fetched[0], handle + "3, 'three'");
  EXPECT_EQ(fetched[1], handle + "End of fetch.");
}

TEST_F(MySQLServer, CatalogueResultsLandInTheCursorsOwnBuffers) {
  ASSession session = db.session();
  ASDomain w = widgets();
  ASCursor cursor = session.cursor();
  cursor.Project() << w["ID"];
  cursor.Set(w["ID"] >= Buffer_t<int, int>(2)).Order(ASOrder(w["ID"], OrderByExpression::ORDER_ASC));
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{2, 3}));

  // The catalogue call reuses the cursor. Zero-based column 3 of the ODBC SQLColumns and
  // SQLPrimaryKeys results is COLUMN_NAME.
  cursor.sqlColumns("", "", "widgets", "");
  ASSERT_EQ(cursor.columns(), 18u) << "the ODBC column catalogue";
  std::vector<std::string> names;
  while (cursor.Fetch())
    names.push_back(DBVStr(cursor[3]).value());
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "NAME"}));

  cursor.sqlPrimaryKeys("", "", "widgets");
  ASSERT_EQ(cursor.columns(), 6u);
  ASSERT_TRUE(cursor.Fetch());
  EXPECT_EQ(DBVStr(cursor[3]).value(), "ID");
  EXPECT_FALSE(cursor.Fetch());

  // The query runs again, into the table value's buffers.
  cursor.execute();
  EXPECT_EQ(cursor.columns(), 1u);
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{2, 3}));
}

TEST_F(MySQLServer, FromItemsAndUnionsAddedAfterAnExecutionAreRun) {
  ASSession session = db.session();
  ASDomain w = widgets();
  ASDomain v = widgets("V");
  Buffer_t<int, int> two(2);
  ASCursor cursor = session.cursor();
  cursor.Project() << w["ID"];
  cursor.Set(w["ID"] == two);
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{2}));

  // The empty condition leaves a cross join. `V` has three rows, so `W`.ID 2 appears three times.
  cursor.Project().from(Join(crossJoin(w, v), ASExpression()));
  cursor.execute();
  EXPECT_EQ(idsOf(cursor), (std::vector<int>{2, 2, 2})) << "one row per row of the joined table";

  ASDomain u = widgets("U");
  ASProject others;
  others << u["ID"];
  others.where(u["ID"] > two);
  // With the union, the three 2s from the cross join reach the result as one 2 beside the 3. The
  // ids are sorted because no ORDER BY fixes their order.
  cursor.Union(others);
  cursor.execute();
  std::vector<int> ids = idsOf(cursor);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{2, 3}));
}

TEST_F(MySQLServer, AFullJoinIsRefusedBeforeAnythingRuns) {
  ASSession session = db.session();
  ASDomain w = widgets();
  ASDomain v = widgets("V");
  ASCursor cursor = session.cursor();
  cursor.Project() << w["ID"];
  cursor.Project().from(Join(fullJoin(w, v), ASExpression(w["ID"]) == v["ID"]));
  // The printer's refusal surfaces from `execute` before any statement is prepared.
  EXPECT_EQ(errorOf([&] { cursor.execute(); }), "FULL JOIN is not supported by MySQL server.");
}

} // namespace
