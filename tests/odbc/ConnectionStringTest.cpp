// Connection-string values that could add or override keys are braced, a
// value the driver would cut is refused, and the password a builder writes is
// masked in the logged form; no server needed.

#include "rdbms/odbc/ConnectionString.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "tests/support/Failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dorvan_test::errorOf;

// A backend that writes its password under a key no mask knows by name.
class AccessKeyBuilder : public rdbms::ConnectionStringBuilder {
public:
  void user(const std::string& value) override { append("ID", value); }
  void password(const std::string& value) override { append("ACCESS", value); }
  std::string driverName() const override { return "Some"; }
};

TEST(ConnectionString, BracesOnlyValuesThatNeedIt) {
  const struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"", ""},
      {"secret", "secret"},
      {"a=b", "a=b"},
      {"inner blank", "inner blank"},
      {"a;b", "{a;b}"},
      {"{a", "{{a}"},
      {"a}", "{a}}}"},
      {"x};DATABASE={information_schema", "{x}};DATABASE={information_schema}"},
      {" lead", "{ lead}"},
      {"trail ", "{trail }"},
      {"\ttab", "{\ttab}"},
      {"}}", "{}}}}}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rdbms::connectionStringValue(c.value), c.written) << "value: " << c.value;
}

TEST(ConnectionString, AppendsWholeEntries) {
  std::string s;
  rdbms::appendConnectionStringEntry(s, "Database", "");
  rdbms::appendConnectionStringEntry(s, "user", "app");
  rdbms::appendConnectionStringEntry(s, "password", "p;DSN=other");
  EXPECT_EQ(s, "Database=;user=app;password={p;DSN=other};");
}

TEST(ConnectionString, RefusesAValueWithANulByte) {
  std::string s = "DSN=d;";
  EXPECT_EQ(errorOf([&] { rdbms::appendConnectionStringEntry(s, "PWD", std::string("p\0w", 3)); }),
            "[ConnectionString]: the value of \"PWD\" holds a NUL byte, which would end the connection string.");
  EXPECT_EQ(s, "DSN=d;");
}

// A NUL byte would end the connection string early: the entries after it would never reach the driver.
TEST(ConnectionString, RefusesAConfigurationValueWithANulByte) {
  const std::string nul("x\0y", 3);
  for (const char* key : {"DSN", "Database", "Host", "Driver", "UserName", "Password", "ConnStr"}) {
    AccessKeyBuilder builder;
    rdbms::Config::Params params{{"Host", "h"}, {"Password", "p"}};
    params[key] = nul;
    rdbms::Config config(params, {});
    EXPECT_EQ(errorOf([&] { rdbms::buildConnectionString(config, builder); }),
              std::string("[ODBCSessionImp]: the configuration value \"") + key +
                  "\" holds a NUL byte, which would end the connection string.");
  }
}

TEST(ConnectionString, TheBuildersPasswordIsMaskedWhateverItsKey) {
  AccessKeyBuilder builder;
  const rdbms::ConnectionString built =
      rdbms::buildConnectionString(rdbms::Config({{"UserName", "u"}, {"Password", "p;w"}}, {}), builder);
  EXPECT_EQ(built.text, "ID=u;ACCESS={p;w};");
  EXPECT_EQ(built.logged, "ID=u;ACCESS=********;");
}

} // namespace
