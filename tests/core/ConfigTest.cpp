/*
 * Tests the argument parser Config and its lookups. fromArgs turns strings into an argc/argv pair;
 * the parser skips the first argument, drops any later one without '=', and splits the rest at the
 * first '=' into key and value, a repeated key keeping its last value. The other tests cover
 * exact-case lookup, flags that are true only for "on", the use callback, independent copies, and
 * the range and error text of timeoutSeconds.
 */
#include "rdbms/core/Config.h"
#include "tests/support/Failure.h"

#include <gtest/gtest.h>

#include <vector>

using rdbms::Config;

namespace {

// argv points into the strings of `args`, which stay alive until Config has been built from them.
Config fromArgs(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(&a[0]);
  return Config(static_cast<unsigned int>(argv.size()), argv.data());
}

TEST(Config, ReadsKeyValueArguments) {
  // Traced: "prog=ignored" is argument 0 and skipped; "x", "" and "--verbose" have no '=' and
  // vanish; "k=w" replaces "k=v"; "a=b=c" replaces "a==v" and keeps "b=c" whole; "=x" gives the
  // empty key.
  Config c = fromArgs({"prog=ignored", "x", "", "k=v", "k=w", "a==v", "e=", "=x", "a=b=c", "--verbose"});
  Config::Params expected = {{"k", "w"}, {"a", "b=c"}, {"e", ""}, {"", "x"}};
  EXPECT_EQ(c.params, expected);
  EXPECT_TRUE(c.meta.empty());
}

// With fewer than two arguments, a null argv included, params stay empty.
TEST(Config, FewerThanTwoArgumentsGiveNothing) {
  EXPECT_TRUE(fromArgs({"prog"}).params.empty());
  EXPECT_TRUE(Config(0, nullptr).params.empty());
}

// A present key with an empty value is found, but read as a flag it is false; the lookup matches
// case exactly, so "E" is absent.
TEST(Config, TellsAnEmptyValueFromAnAbsentKey) {
  Config c = fromArgs({"prog", "e="});
  ASSERT_TRUE(c.get("e"));
  EXPECT_EQ(*c.get("e"), "");
  EXPECT_FALSE(c.get("E"));
  EXPECT_FALSE(c.get("e", false));
}

// Case and surrounding whitespace are ignored, inner space is not; the bool given to get does not
// change the answer for a present key, and an absent key is false even when true is given.
TEST(Config, FlagsAreTrueOnlyForOn) {
  struct Case {
    const char* value;
    bool expected;
  } cases[] = {{"on", true}, {"ON", true},    {"  On  ", true}, {"\tON\n", true}, {"o n", false},
               {"1", false}, {"true", false}, {"yes", false},   {"off", false},   {"", false}};
  for (const auto& c : cases) {
    Config config({{"Flag", c.value}}, {});
    EXPECT_EQ(config.get("Flag", false), c.expected) << '"' << c.value << '"';
    EXPECT_EQ(config.get("Flag", true), c.expected) << '"' << c.value << '"';
  }
  EXPECT_FALSE(Config().get("AutoCommit", true));
  // "autocommit" does not answer "AutoCommit": keys compare with case.
  EXPECT_FALSE(Config({{"autocommit", "on"}}, {}).get("AutoCommit", false));
}

// The callback runs only for keys that exist, an empty value included, in call order.
TEST(Config, UseCallsOnlyForPresentKeys) {
  Config c({{"empty", ""}, {"k", "v"}}, {});
  std::vector<std::string> seen;
  auto record = [&](const std::string& v) { seen.push_back(v); };
  c.use("missing", record);
  c.use("empty", record);
  c.use("k", record);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "v"}));
}

TEST(Config, CopiesAreIndependent) {
  Config a({{"k", "v"}}, {});
  Config b = a;
  b.params["k"] = "w";
  EXPECT_EQ(*a.get("k"), "v");
}

// Both backends read their time-outs here; their messages name the backend.
TEST(Config, TimeOutsAreWholeSecondsUpToADay) {
  // Accepted texts may carry surrounding whitespace and leading zeros, and the range 0 to 86400 is
  // inclusive; an absent key gives the fallback 5, and each rejected text throws a message naming
  // the owner, the key and the text as given.
  const struct {
    const char* value;
    unsigned int seconds;
  } accepted[] = {{"0", 0}, {" 30\t", 30}, {"00007", 7}, {"86400", 86400}};
  for (const auto& c : accepted)
    EXPECT_EQ(rdbms::timeoutSeconds(Config({{"ReadTimeout", c.value}}, {}), "ReadTimeout", 5, "Owner"), c.seconds)
        << '"' << c.value << '"';
  EXPECT_EQ(rdbms::timeoutSeconds(Config({{"readtimeout", "1"}}, {}), "ReadTimeout", 5, "Owner"), 5u)
      << "an absent key gives the fallback";
  for (const char* value : {"", " ", "-1", "+1", "1.5", "10s", "86401", "99999", "123456", "0x10", "1 2"})
    EXPECT_EQ(dorvan_test::errorOf([&] {
                rdbms::timeoutSeconds(Config({{"ReadTimeout", value}}, {}), "ReadTimeout", 5, "Owner");
              }),
              std::string("[Owner]: \"ReadTimeout\" is a number of seconds from 0 to 86400, not \"") + value + "\".")
        << '"' << value << '"';
}

} // namespace
