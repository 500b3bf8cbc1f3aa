// The backend library as the core loads it (by its bare file name, without a
// server), what it exports, and the rules of its session that need no server.

#include "backends/postgresql/PostgreSQLSession.h"
#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LibrarySymbols.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>

using namespace rdbms;

namespace {

// The output is expected to end in "T LibFactoryFunction\n", which is 21 characters. The size
// check keeps substr in range on shorter output.
TEST(PostgreSQLLibrary, ExportsOnlyItsFactory) {
  const std::string symbols = dorvan_test::definedDynamicSymbols(SARVIK_PATH);
  ASSERT_EQ(symbols.size() > 20 ? symbols.substr(symbols.size() - 21) : symbols, "T LibFactoryFunction\n");
  // The only newline is the last character, so that factory is the single defined dynamic symbol.
  EXPECT_EQ(symbols.find('\n'), symbols.size() - 1) << symbols;
}

TEST(PostgreSQLLibrary, LoadsByItsBareNameBesideTheCore) {
  // Only DriverLibrary is given and no server settings, so everything checked here comes from
  // loading the library, not from connecting.
  ASDatabase db(Config({{"DriverLibrary", "libsarvik.so"}}, {}));
  EXPECT_EQ(db.DBMSName(), "PostgreSQL");
  EXPECT_EQ(db.getStringsBindingType(), STR_BINDING_UTF8);
  // The test expects this backend's registerIdentity to return false.
  EXPECT_FALSE(db.imp().registerIdentity("T", "ID"));
}

TEST(PostgreSQLSession, ServerVersionFromItsNumber) {
  // From version 10 the number is major*10000+minor, so 150004 is 15.4. Below 10 it is
  // major*10000+minor*100+patch, so 90624 is 9.6. Zero and negative numbers give -1, -1.
  const std::pair<long long, PostgreSQLVersion> cases[] = {
      {150004, {15, 4}}, {100000, {10, 0}}, {170002, {17, 2}}, {90624, {9, 6}}, {90300, {9, 3}},
      {80422, {8, 4}},   {0, {-1, -1}},     {-1, {-1, -1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parsePostgreSQLVersion(c.first), c.second) << c.first;
}

TEST(PostgreSQLSession, ConnectionStringEntries) {
  // The driver's settings come before "ConnStr", whose own entries win.
  const std::string fixed = "BoolsAsChar=0;pqopt=connect_timeout=10;";
  struct Case {
    const char* what;
    Config::Params params;
    std::string text;
    std::string logged;
  } cases[] = {
      {"Host without Driver: the default driver name",
       {{"Host", "dbhost"}, {"Database", "sales"}, {"UserName", "app"}, {"Password", "s3cret"}, {"ConnStr", "Port=5433"}},
       "Database=sales;Server=dbhost;Driver=PostgreSQL;UID=app;PWD=s3cret;" + fixed + "Port=5433",
       "Database=sales;Server=dbhost;Driver=PostgreSQL;UID=app;PWD=********;" + fixed + "Port=5433"},
      {"another driver",
       {{"Host", "dbhost"}, {"Driver", "PostgreSQL ANSI"}},
       "Server=dbhost;Driver=PostgreSQL ANSI;" + fixed,
       "Server=dbhost;Driver=PostgreSQL ANSI;" + fixed},
      {"values that could add keys are braced",
       {{"UserName", "a;b"}, {"Password", "p}w"}, {"ConnectTimeout", "3"}},
       "UID={a;b};PWD={p}}w};BoolsAsChar=0;pqopt=connect_timeout=3;",
       "UID={a;b};PWD=********;BoolsAsChar=0;pqopt=connect_timeout=3;"},
  };
  // text is what is sent to the driver. logged is the same with the password replaced by
  // asterisks.
  for (const auto& c : cases) {
    const Config config(c.params, {});
    PostgreSQLConnectionStringBuilder builder(readPostgreSQLTimeouts(config));
    const ConnectionString built = buildConnectionString(config, builder);
    EXPECT_EQ(built.text, c.text) << c.what;
    EXPECT_EQ(built.logged, c.logged) << c.what;
  }
  // A timeout that is not a number is refused with a message giving the accepted range in seconds.
  EXPECT_EQ(dorvan_test::errorOf([] { readPostgreSQLTimeouts(Config({{"ConnectTimeout", "soon"}}, {})); }),
            "[PostgreSQLDatabaseImp]: \"ConnectTimeout\" is a number of seconds from 0 to 86400, not \"soon\".");
}

} // namespace
