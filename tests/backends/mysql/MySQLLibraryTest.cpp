// The backend library as the core loads it (by its bare file name, without a
// server), what it exports, and the rules of its session that need no server.

#include "backends/mysql/MySQLSession.h"
#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LibrarySymbols.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <functional>
#include <list>
#include <sstream>
#include <string>

using namespace rdbms;

namespace {

TEST(MySQLLibrary, ExportsOnlyItsFactory) {
  const std::string symbols = dorvan_test::definedDynamicSymbols(KELMOR_PATH);
  // "<address> T LibFactoryFunction": the one defined dynamic symbol, unmangled.
  ASSERT_EQ(symbols.size() > 20 ? symbols.substr(symbols.size() - 21) : symbols, "T LibFactoryFunction\n");
  // A first newline that is also the last character means the listing has exactly one line, so no
  // symbol besides the factory is defined.
  EXPECT_EQ(symbols.find('\n'), symbols.size() - 1) << symbols;
}

TEST(MySQLLibrary, LoadsByItsBareNameBesideTheCore) {
  ASDatabase db(Config({{"DriverLibrary", "libkelmor.so"}}, {}));
  EXPECT_EQ(db.DBMSName(), "MySQL");
  EXPECT_EQ(db.getStringsBindingType(), STR_BINDING_UTF8);
  // A DECIMAL of precision 15 and scale 2 is mapped to a double rather than to a decimal type,
  // checked here without any server.
  EXPECT_EQ(db.getDBTypePair(SQL_DECIMAL, 15, 2).type, DB_DOUBLE);
  EXPECT_EQ(db.getDBTypePair(DB_TIMESTAMP).sqlType, SQL_TYPE_TIMESTAMP);
  // The backend answers false when asked to register an identity column for table T.
  EXPECT_FALSE(db.imp().registerIdentity("T", "ID"));
}

TEST(MySQLLibrary, StatementSlotsMakeTheBackendsStatementObjects) {
  const OrbColumnMeta records[] = {{"ID", "Id", 0, DB_INTEGER, ATTR_KEY}, {nullptr, nullptr, 0, 0, 0}};
  // The second Config argument maps table "T" to these column records, which columnRecords reads
  // back for the domain's meta.
  ASDatabase db(Config({{"DriverLibrary", "libkelmor.so"}}, {{"T", records}}));
  ASDomainMeta meta("T");
  meta.setOrbMeta(db.imp().columnRecords("T"), db.imp());
  ASDomain table(*new ASDomainImp(meta, db));
  table.Alias("A");
  // Runs one printer into a fresh stream and parameter list and returns only the text; the bound
  // parameters are dropped.
  auto text = [&](const std::function<void(std::ostream&, std::list<base_buffer>&)>& print) {
    std::ostringstream out;
    std::list<base_buffer> params;
    print(out, params);
    return out.str();
  };
  ASInserter inserter = table.inserter();
  // With no values set, the inserter still prints an empty VALUES list, and the table appears by
  // its backquoted name, not by alias A.
  EXPECT_EQ(text([&](std::ostream& o, std::list<base_buffer>& p) { inserter.imp().toStream(o, p); }),
            "INSERT INTO `T`  VALUES () ;\n");
  ASProject source;
  source << table["ID"];
  // Built from a project, the inserter copies by INSERT ... SELECT, and the alias A shows up only
  // inside the SELECT.
  ASInserter copier = table.inserter(source);
  EXPECT_EQ(text([&](std::ostream& o, std::list<base_buffer>& p) { copier.imp().toStream(o, p); }),
            "INSERT INTO `T` SELECT `A`.`ID` from `T` `A` ;\n");
  ASDeleter deleter = table.deleter();
  // Nothing restricts the deleter, so no WHERE clause is printed.
  EXPECT_EQ(text([&](std::ostream& o, std::list<base_buffer>& p) { deleter.imp().toStream(o, db, p); }),
            "DELETE FROM `T`");
  ASUpdater updater = table.updater();
  // The statements name the table by its name; the table value keeps its alias.
  EXPECT_EQ(table.Alias(), "A");
  // An updater with no attributes set throws from toStream instead of printing a bare UPDATE.
  EXPECT_EQ(dorvan_test::errorOf(
                [&] { text([&](std::ostream& o, std::list<base_buffer>& p) { updater.imp().toStream(o, db, p); }); }),
            "UPDATE query shall contain attributes.");
}

TEST(MySQLSession, LockTimeoutFollowsTheServerVersion) {
  struct Case {
    const char* text;
    ServerVersion version;
    bool applies;
  } cases[] = {
      {"4.1.22", {4, 1}, false},
      {"5.0.95", {5, 0}, false},
      {"5.1.73-log", {5, 1}, true},
      {"5.5.62", {5, 5}, true},
      {"5.7.44-log", {5, 7}, true},
      {"6.0.11-alpha", {6, 0}, true},
      {"8.0.33", {8, 0}, true},
      {"10.0.38-MariaDB", {10, 0}, true},
      {"10.11.6-MariaDB-0+deb12u1", {10, 11}, true},
      {"11.0.2-MariaDB", {11, 0}, true},
      {"8", {8, 0}, true},
      // Unreadable versions apply nothing.
      {"", {-1, -1}, false},
      {"MariaDB", {-1, -1}, false},
      {"5.", {-1, -1}, false},
      {"5.x", {-1, -1}, false},
      {"-5.1", {-1, -1}, false},
      {"5.-1", {-1, -1}, false},
  };
  for (const auto& c : cases) {
    // Only major and minor are kept: "10.11.6-MariaDB-0+deb12u1" gives {10, 11}, and "8" alone
    // gives {8, 0}. The lock timeout applies from 5.1 on, so 5.0.95 is false and 5.1.73-log is
    // true; {-1, -1} never applies.
    EXPECT_EQ(parseServerVersion(c.text), c.version) << c.text;
    EXPECT_EQ(supportsLockTimeout(parseServerVersion(c.text)), c.applies) << c.text;
  }
}

TEST(MySQLSession, ConnectionStringEntries) {
  const std::string port = "PORT=3306;OPTION=3";
  // Without time-out keys, the defaults; they come before "ConnStr", whose own entries win.
  const std::string timeouts = "CONN_TIMEOUT=10;READ_TIMEOUT=60;WRITE_TIMEOUT=60;";
  // Driver is written only together with Server, falling back to MySQL when it is missing or
  // empty. Values holding ";" or "}" or edge blanks are braced, with "}" doubled, as "a}b" becomes
  // "{a}}b}".
  struct Case {
    const char* what;
    Config::Params params;
    std::string text;
    // The logged form masks every password, including pwd, PassWord and TLSKEYPWD inside ConnStr,
    // as "********". TLSKEY stays visible, and "PassWord = e " keeps its key with its blank but
    // loses the value's blanks.
    std::string logged;
  } cases[] = {
      {"the example: Host without Driver",
       {{"Host", "dbhost"}, {"Database", "sales"}, {"UserName", "app"}, {"Password", "s3cret"}, {"ConnStr", port}},
       "Database=sales;Server=dbhost;Driver=MySQL;user=app;password=s3cret;" + timeouts + port,
       "Database=sales;Server=dbhost;Driver=MySQL;user=app;password=********;" + timeouts + port},
      {"every key",
       {{"DSN", "d"}, {"Database", "b"}, {"Host", "h"}, {"Driver", "MariaDB"}, {"UserName", "u"}},
       "DSN=d;Database=b;Server=h;Driver=MariaDB;user=u;" + timeouts,
       "DSN=d;Database=b;Server=h;Driver=MariaDB;user=u;" + timeouts},
      {"Driver without Host",
       {{"Driver", "MariaDB"}, {"Database", "b"}},
       "Database=b;" + timeouts,
       "Database=b;" + timeouts},
      {"an empty Database",
       {{"Database", ""}, {"Host", "h"}, {"Driver", ""}},
       "Database=;Server=h;Driver=MySQL;" + timeouts,
       "Database=;Server=h;Driver=MySQL;" + timeouts},
      {"ConnStr only",
       {{"ConnStr", "DRIVER={MySQL};SERVER=h;UID=u;PWD={p;w}"}},
       timeouts + "DRIVER={MySQL};SERVER=h;UID=u;PWD={p;w}",
       timeouts + "DRIVER={MySQL};SERVER=h;UID=u;PWD=********"},
      {"values that could add keys are braced",
       {{"Database", "x;DATABASE=mysql"}, {"UserName", "a}b"}, {"Password", "p}w;{d"}},
       "Database={x;DATABASE=mysql};user={a}}b};password={p}}w;{d};" + timeouts,
       "Database={x;DATABASE=mysql};user={a}}b};password=********;" + timeouts},
      {"blanks at either end are kept inside braces",
       {{"Password", " pw "}, {"UserName", "u "}},
       "user={u };password={ pw };" + timeouts,
       "user={u };password=********;" + timeouts},
      {"passwords and key secrets inside ConnStr, in any letter case",
       {{"Password", "a"}, {"ConnStr", "pwd=b;Password={c}};d};PassWord = e ;TLSKEYPWD=f;TLSKEY=g"}},
       "password=a;" + timeouts + "pwd=b;Password={c}};d};PassWord = e ;TLSKEYPWD=f;TLSKEY=g",
       "password=********;" + timeouts + "pwd=********;Password=********;PassWord =********;TLSKEYPWD=********;TLSKEY=g"},
      {"time-outs set, 0 for none, blanks ignored",
       {{"ConnectTimeout", " 3 "}, {"ReadTimeout", "0"}, {"WriteTimeout", "86400"}},
       "CONN_TIMEOUT=3;READ_TIMEOUT=0;WRITE_TIMEOUT=86400;",
       "CONN_TIMEOUT=3;READ_TIMEOUT=0;WRITE_TIMEOUT=86400;"},
  };
  for (const auto& c : cases) {
    const Config config(c.params, {});
    // The time-outs are read and checked first; a refused value throws here, before any text is
    // built.
    MySQLConnectionStringBuilder builder(readTimeouts(config));
    const ConnectionString built = buildConnectionString(config, builder);
    EXPECT_EQ(built.text, c.text) << c.what;
    EXPECT_EQ(built.logged, c.logged) << c.what;
  }
}

TEST(MySQLSession, RefusesATimeOutThatIsNotANumberOfSeconds) {
  // Each value fails for its own reason: empty, negative, fractional, suffixed, above 86400, too
  // large for an int, or hexadecimal.
  for (const char* value : {"", "-1", "1.5", "10s", "86401", "99999999999", "0x10"}) {
    const Config config({{"ReadTimeout", value}}, {});
    // The message quotes the refused value exactly as it was given, so an empty value shows as "".
    EXPECT_EQ(dorvan_test::errorOf([&] { readTimeouts(config); }),
              std::string("[MySQLDatabaseImp]: \"ReadTimeout\" is a number of seconds from 0 to 86400, not \"") +
                  value + "\".")
        << value;
  }
}

} // namespace
