// Connection-string values that could add or override keys are braced; no server needed.

#include "rdbms/odbc/ConnectionString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

} // namespace
