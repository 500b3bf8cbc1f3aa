// The table registry against the fixture's MariaDB: tables discovered from the
// catalogue (columns, types, keys, the auto-increment column), tables built
// from the application's column records, what is kept once a name is
// registered, and the failures of discovery and reseed.

#include "backends/mysql/MySQLDatabase.h"
#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::LogCapture;

namespace {

const OrbColumnMeta ghostRecords[] = {
    {"ID", "Id", 0, DB_INTEGER, ATTR_KEY}, {"NAME", "Name", 12, DB_VARCHAR, 0}, {nullptr, nullptr, 0, 0, 0}};
// Names a column that the discovered tables lack.
const OrbColumnMeta strayRecords[] = {{"nope", "Nope", 5, DB_VARCHAR, 0}, {nullptr, nullptr, 0, 0, 0}};

std::vector<std::string> columnNames(const ASDomainMeta& meta) {
  std::vector<std::string> names;
  for (int i = 0; i < meta.attributesAmount(); ++i)
    names.push_back(meta[static_cast<unsigned int>(i)].name());
  return names;
}

std::vector<std::string> keyNames(const ASDomainMeta& meta) {
  std::vector<std::string> names;
  for (int i = 0; i < meta.getKeyAttributesAmount(); ++i)
    names.push_back(meta.getKeyMeta(static_cast<unsigned int>(i)).name());
  return names;
}

bool logged(const LogCapture& log, const std::string& prefix) {
  for (const auto& line : log.texts())
    if (line.compare(0, prefix.size(), prefix) == 0)
      return true;
  return false;
}

class TableRegistry : public testing::Test {
protected:
  void SetUp() override {
    session.setAutoCommit(true);
    for (const char* sql : {
             "DROP VIEW IF EXISTS reg_view",
             "DROP TABLE IF EXISTS reg_auto, reg_pair, reg_nokey, casetab, CASETAB, a_b, axb, `tick``tab`, "
             "late_tab, ghost",
             "CREATE TABLE reg_auto (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NULL, code CHAR(3) NOT NULL, "
             "amount DECIMAL(10,2), whole DECIMAL(12,0), body LONGTEXT, doc JSON, at DATETIME)",
             "CREATE TABLE reg_pair (b INT NOT NULL, v VARCHAR(5), a INT NOT NULL, PRIMARY KEY (a, b))",
             "CREATE TABLE reg_nokey (x INT, y VARCHAR(3))",
             "CREATE TABLE casetab (lower_col INT)",
             "CREATE TABLE CASETAB (UPPER_COL INT, OTHER_COL INT)",
             "CREATE TABLE a_b (p INT)",
             "CREATE TABLE axb (q INT)",
             "CREATE TABLE `tick``tab` (t INT PRIMARY KEY)",
             "CREATE VIEW reg_view AS SELECT name, id FROM reg_auto",
         })
      session.Execute(sql);
  }

  ASDatabase db{Config(dorvan_test::server().config("libkelmor.so"), {})};
  ASSession session = db.session();
};

TEST_F(TableRegistry, DiscoveryDescribesEachColumnInCatalogueOrder) {
  const ASDomainMeta meta = session.domain("reg_auto").getMeta();
  struct Column {
    const char* name;
    DBType type;
    int precision;
    int scale;
    bool nullable;
    int flags;
  } expected[] = {
      // The driver counts an auto-increment column nullable: NULL given to it makes a value.
      {"id", DB_INTEGER, 10, 0, true, ATTR_KEY | ATTR_IDENTITY},
      {"name", DB_VARCHAR, 20, 0, true, 0},
      {"code", DB_CHAR, 3, 0, false, 0},
      {"amount", DB_DOUBLE, 10, 2, true, 0},
      {"whole", DB_BIGINT, 12, 0, true, 0},
      // The catalogue gives no size for these: long text, read in pieces.
      {"body", DB_VARCHAR, 1073741823, 0, true, 0},
      {"doc", DB_VARCHAR, 1073741823, 0, true, 0},
      {"at", DB_TIMESTAMP, 19, 0, true, 0},
  };
  ASSERT_EQ(meta.attributesAmount(), static_cast<int>(std::size(expected)));
  for (unsigned int i = 0; i < std::size(expected); ++i) {
    const Column& c = expected[i];
    const ASAttributeMeta column = meta[i];
    EXPECT_EQ(column.name(), c.name);
    EXPECT_EQ(column.dbType(), c.type) << c.name;
    EXPECT_EQ(column.precision(), c.precision) << c.name;
    EXPECT_EQ(column.scale(), c.scale) << c.name;
    EXPECT_EQ(column.isNullable(), c.nullable) << c.name;
    EXPECT_EQ(column.flags(), c.flags) << c.name;
  }
  EXPECT_EQ(keyNames(meta), std::vector<std::string>{"id"});

  // A table value gets a buffer per column; the long text takes a value.
  ASDomain row = session.domain("reg_auto");
  DBVStr(row["body"].getBinding()) = std::string(100000, 'x');
  EXPECT_EQ(DBVStr(row["body"].getBinding()).value().size(), 100000u);
}

TEST_F(TableRegistry, KeysFollowTheKeySequenceAndOrderRows) {
  struct Case {
    const char* table;
    std::vector<std::string> keys;
    std::vector<std::string> keyFlagged;
  } cases[] = {
      {"reg_pair", {"a", "b"}, {"b", "a"}},
      {"reg_nokey", {}, {}},
  };
  for (const auto& c : cases) {
    const ASDomainMeta meta = session.domain(c.table).getMeta();
    EXPECT_EQ(keyNames(meta), c.keys) << c.table;
    std::vector<std::string> flagged;
    for (int i = 0; i < meta.attributesAmount(); ++i)
      if (meta[static_cast<unsigned int>(i)].IsKey())
        flagged.push_back(meta[static_cast<unsigned int>(i)].name());
    EXPECT_EQ(flagged, c.keyFlagged) << c.table;
    for (int i = 0; i < meta.attributesAmount(); ++i)
      EXPECT_FALSE(meta[static_cast<unsigned int>(i)].isIdentity()) << c.table;
  }

  // Rows of a discovered table order by key: a first, then b; v does not count.
  auto row = [&](int a, int b, const char* v) {
    ASDomain value = session.domain("reg_pair");
    Buffer_t<int, int>(value["a"].getBinding()) = a;
    Buffer_t<int, int>(value["b"].getBinding()) = b;
    DBVStr(value["v"].getBinding()) = std::string(v);
    return value;
  };
  EXPECT_TRUE(row(1, 9, "z") < row(2, 0, "a"));
  EXPECT_TRUE(row(1, 1, "z") < row(1, 2, "a"));
  EXPECT_FALSE(row(2, 0, "a") < row(1, 9, "z"));
  EXPECT_FALSE(row(1, 1, "a") < row(1, 1, "z"));
  EXPECT_FALSE(row(1, 1, "z") < row(1, 1, "a"));
}

TEST_F(TableRegistry, DiscoveryDescribesExactlyTheNamedTable) {
  struct Case {
    const char* table;
    std::vector<std::string> columns;
  } cases[] = {
      {"casetab", {"lower_col"}},
      {"CASETAB", {"UPPER_COL", "OTHER_COL"}},
      {"a_b", {"p"}},
      {"axb", {"q"}},
      {"tick`tab", {"t"}},
      {"reg_view", {"name", "id"}},
  };
  for (const auto& c : cases) {
    const ASDomainMeta meta = session.domain(c.table).getMeta();
    EXPECT_EQ(meta.name(), c.table);
    EXPECT_EQ(columnNames(meta), c.columns) << c.table;
  }
  EXPECT_EQ(keyNames(session.domain("tick`tab").getMeta()), std::vector<std::string>{"t"});
  // A view has no key.
  EXPECT_EQ(keyNames(session.domain("reg_view").getMeta()), std::vector<std::string>{});
  // Names differing in case are two entries.
  EXPECT_NE(&session.domain("casetab").getMeta().imp(), &session.domain("CASETAB").getMeta().imp());
}

TEST_F(TableRegistry, ANameCannotLeaveItsQuotes) {
  const std::string name = "reg_nokey`; DROP TABLE reg_auto; --";
  EXPECT_NE(errorOf([&] { session.domain(name); }), "no error");
  // The statement was one DESCRIBE of one (missing) table: reg_auto is still there.
  EXPECT_EQ(columnNames(session.domain("reg_auto").getMeta()).size(), 8u);
  EXPECT_EQ(describeStatement("a`b"), "DESCRIBE `a``b`;");
}

TEST_F(TableRegistry, CallsShareOneDescriptionPerName) {
  ASDomain first = session.domain("reg_auto");
  ASDomain second = session.domain("reg_auto");
  ASDomain third = db.domain("reg_auto");
  ASDomain fourth = db.domain("reg_auto", session);
  EXPECT_NE(first.Alias(), second.Alias());
  for (const ASDomain* other : {&second, &third, &fourth})
    EXPECT_EQ(&first.getMeta().imp(), &other->getMeta().imp());
  // Separate buffers: a value written into one row is not in the other.
  Buffer_t<int, int>(first["id"].getBinding()) = 5;
  EXPECT_TRUE(second["id"].getBinding().IsNull());
}

TEST_F(TableRegistry, RecordsCountOnlyBeforeTheFirstUse) {
  // "ghost" is on no server: the records describe it and the backend is never asked.
  db.addMeta("ghost", ghostRecords);
  {
    LogCapture log(Platform::Logger::Debug);
    const ASDomainMeta meta = session.domain("ghost").getMeta();
    EXPECT_EQ(columnNames(meta), (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(keyNames(meta), std::vector<std::string>{"ID"});
    EXPECT_EQ(meta["NAME"].precision(), 12);
    EXPECT_FALSE(logged(log, "SQLColumns ["));
    EXPECT_FALSE(logged(log, "SQLPrimaryKeys ["));
  }

  // Records given after the first use change nothing, neither the description
  // nor table values made later.
  const ASDomainMeta before = session.domain("reg_auto").getMeta();
  db.addMeta("reg_auto", strayRecords);
  db.addMeta("ghost", strayRecords);
  for (const char* table : {"reg_auto", "ghost"})
    EXPECT_EQ(errorOf([&] { session.domain(table); }), "no error") << table;
  EXPECT_EQ(&session.domain("reg_auto").getMeta().imp(), &before.imp());
  EXPECT_EQ(session.domain("reg_auto")["name"].getBinding().columnSize(), 20);
  EXPECT_EQ(session.domain("ghost")["NAME"].getBinding().columnSize(), 12);
  EXPECT_EQ(db.imp().columnRecords("ghost"), ghostRecords);
  EXPECT_EQ(db.imp().columnRecords("reg_auto"), nullptr);
}

TEST_F(TableRegistry, AFailedDiscoveryIsTriedAgain) {
  const std::string missing = errorOf([&] { session.domain("late_tab"); });
  EXPECT_NE(missing.find("late_tab"), std::string::npos) << missing;
  EXPECT_NE(missing.find("doesn't exist"), std::string::npos) << missing;
  session.Execute("CREATE TABLE late_tab (k INT PRIMARY KEY)");
  EXPECT_EQ(columnNames(session.domain("late_tab").getMeta()), std::vector<std::string>{"k"});
}

TEST_F(TableRegistry, FailuresOfDiscoveryNameTheTable) {
  // A temporary table is known to DESCRIBE in its session, but not to the catalogue.
  session.Execute("CREATE TEMPORARY TABLE reg_temp (x INT)");
  const std::string longName(65, 'n');
  struct Case {
    std::string table;
    std::string message;
  } cases[] = {
      {"reg_temp", "There is no table \"reg_temp\" in the database."},
      {"", "There is no table \"\" in the database."},
      {longName, "Table name \"" + std::string(64, 'n') + "...\" is longer than 64 characters."},
      {std::string(32767, 'x'), "Table name \"" + std::string(64, 'x') + "...\" is longer than 64 characters."},
  };
  for (const auto& c : cases) {
    dorvan_test::ReportedCodes codes;
    EXPECT_EQ(errorOf([&] { session.domain(c.table); }), c.message) << c.table.size();
    EXPECT_EQ(codes.last(), RDBMS_GENERAL_ERROR);
  }
  session.Execute("DROP TEMPORARY TABLE reg_temp");
}

TEST_F(TableRegistry, ReseedIsRefused) {
  struct Case {
    const char* table;
    std::string message;
  } cases[] = {
      {"reg_auto", "Table identity reseed is not supported in MySQL."},
      {"reg_nokey", "Cannot reseed table 'reg_nokey' because it does not have identity field."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOf([&] { db.reseedTableIdentity(session, c.table, 100); }), c.message);
}

// The template's own discovery, which asks slot 15 for the identity column.
class DefaultDiscovery : public MySQLDatabaseImp {
public:
  using MySQLDatabaseImp::MySQLDatabaseImp;
  ASDomainMeta do_registerTable(const std::string& table, ASSession session) override {
    return ODBCDatabaseImp::do_registerTable(table, session);
  }
  bool registerIdentity(const std::string& table, ASCursor& columns) override {
    asked.push_back(table + "." + DBVStr(columns[3]).value());
    return DBVStr(columns[3]).value() == "v";
  }
  using MySQLDatabaseImp::registerIdentity;
  std::vector<std::string> asked;
};

TEST_F(TableRegistry, TheTemplateAsksTheBackendForTheIdentityColumn) {
  auto* backend = new DefaultDiscovery(Config(dorvan_test::server().config("libkelmor.so"), {}), nullptr);
  ASDatabase other(*backend);
  ASSession otherSession = other.session();
  const ASDomainMeta meta = otherSession.domain("reg_pair").getMeta();
  EXPECT_EQ(backend->asked, (std::vector<std::string>{"reg_pair.b", "reg_pair.v", "reg_pair.a"}));
  EXPECT_EQ(meta["v"].flags(), ATTR_IDENTITY);
  EXPECT_EQ(meta["a"].flags(), ATTR_KEY);
  // The template orders keys by the catalogue's KEY_SEQ, which this driver
  // gives as the column's position in the table.
  EXPECT_EQ(keyNames(meta), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(columnNames(otherSession.domain("a_b").getMeta()), std::vector<std::string>{"p"});
  EXPECT_EQ(errorOf([&] { otherSession.domain("late_tab"); }), "There is no table \"late_tab\" in the database.");
}

} // namespace
