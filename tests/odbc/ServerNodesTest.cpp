// Reading a "Host" list, the order in which new connections try its servers,
// and the connection string written for one of them.

#include "rdbms/rdbms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rdbms;

namespace {

// Joins each node as host/port, with "|" between nodes, so a server without a port shows as "db1/"
// and an empty vector gives an empty string; for example {a,3306} and {c,""} give "a/3306|c/".
std::string names(const std::vector<ServerNode>& nodes) {
  std::string out;
  for (const ServerNode& n : nodes)
    out += (out.empty() ? "" : "|") + n.host + "/" + n.port;
  return out;
}

// Each case pairs a Host value with the nodes read from it. A lone value is kept whole when its
// tail is not a valid port ("db1:0", "db1:x", "::1") and when it has surrounding spaces, even "
// db1:3307". In a list, spaces around each entry are trimmed, and brackets are removed from an
// IPv6 address given with a port.
TEST(HostList, ReadsServersWithOptionalPorts) {
  const struct {
    const char* value;
    const char* nodes;
  } cases[] = {
      // One server is taken as it is, unless it ends in a valid port.
      {"db1", "db1/"},
      {" db1 ", " db1 /"},
      {"::1", "::1/"},
      {"db1:3307", "db1/3307"},
      {"[::1]:3307", "::1/3307"},
      {"db1:x", "db1:x/"},
      {"db1:0", "db1:0/"},
      {" db1:3307", " db1:3307/"},
      {"a,b", "a/|b/"},
      {" a:3306 , b:3307,c ", "a/3306|b/3307|c/"},
      {"10.0.0.1:1,[::1]:65535,::1,[fe80::1]", "10.0.0.1/1|::1/65535|::1/|fe80::1/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(parseHostList(c.value)), c.nodes) << c.value;
  // name() writes the port after a colon and brackets a host that contains colons; with no port,
  // "::1" is written without brackets.
  EXPECT_EQ((ServerNode{"a", "1"}).name(), "a:1");
  EXPECT_EQ((ServerNode{"::1", "1"}).name(), "[::1]:1");
  EXPECT_EQ((ServerNode{"::1", ""}).name(), "::1");
}

// Each case fails while reading a list entry. The ASError message joins a fixed prefix, the reason
// and the whole Host value.
TEST(HostList, RefusesWhatCannotBeAServer) {
  const struct {
    const char* value;
    const char* why;
  } cases[] = {
      {"a,,b", "lists an empty server"},
      {"a,", "lists an empty server"},
      {"a, ", "lists an empty server"},
      {"a,:3306", "names a server without a host"},
      {"a,b:", "gives a port that is not a number from 1 to 65535"},
      {"a,b:0", "gives a port that is not a number from 1 to 65535"},
      {"a,b:65536", "gives a port that is not a number from 1 to 65535"},
      {"a,b:-1", "gives a port that is not a number from 1 to 65535"},
      {"a,b:33o6", "gives a port that is not a number from 1 to 65535"},
      {"a,[::1", "has an address whose bracket never closes"},
      {"a,[::1]x", "has text after a bracketed address"},
  };
  for (const auto& c : cases) {
    try {
      parseHostList(c.value);
      // Reached only when parseHostList returns instead of throwing.
      ADD_FAILURE() << c.value << " was accepted";
    } catch (const ASError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("[ServerNodes]: \"Host\" ") + c.why + ": " + c.value);
    }
  }
}

TEST(NodeSelector, OrdersAsListedOrSpreadAndSetsFailedNodesBack) {
  // The indexes in each order point into this vector: 0 is a, 1 is b, 2 is c.
  const std::vector<ServerNode> three{{"a", ""}, {"b", ""}, {"c", ""}};
  using Order = std::vector<std::size_t>;

  NodeSelector listed(three, NodeSelector::AS_LISTED);
  // With no failures, AS_LISTED gives the same order on every call.
  EXPECT_EQ(listed.connectOrder(), (Order{0, 1, 2}));
  EXPECT_EQ(listed.connectOrder(), (Order{0, 1, 2}));
  // After nodes 0 and 1 fail, the healthy node 2 comes first and the failed nodes follow in their
  // listed order.
  listed.failed(0);
  listed.failed(1);
  EXPECT_EQ(listed.connectOrder(), (Order{2, 0, 1})) << "failed nodes are still tried, last";
  // A success clears node 0's failure, so it moves back to the front while node 1 stays last.
  listed.succeeded(0);
  EXPECT_EQ(listed.connectOrder(), (Order{0, 2, 1}));

  NodeSelector spread(three, NodeSelector::SPREAD);
  // SPREAD moves the starting node up by one on each call and wraps around after the third node.
  EXPECT_EQ(spread.connectOrder(), (Order{0, 1, 2}));
  EXPECT_EQ(spread.connectOrder(), (Order{1, 2, 0}));
  EXPECT_EQ(spread.connectOrder(), (Order{2, 0, 1}));
  EXPECT_EQ(spread.connectOrder(), (Order{0, 1, 2}));
  // Without the failure, this fifth call would give {1,2,0}; node 1 is moved behind the others
  // instead, which gives {2,0,1}.
  spread.failed(1);
  EXPECT_EQ(spread.connectOrder(), (Order{2, 0, 1}));

  // A failure is forgotten once the set-back time has passed.
  NodeSelector forgetting(three, NodeSelector::AS_LISTED, std::chrono::milliseconds(0));
  // With a zero set-back time, the failure has already expired when connectOrder runs, so node 0
  // stays first.
  forgetting.failed(0);
  EXPECT_EQ(forgetting.connectOrder(), (Order{0, 1, 2}));
}

// parseOrder ignores surrounding whitespace and letter case. It refuses an empty value, other
// words and near misses such as "spreads", and the message quotes the value as given.
TEST(NodeSelector, ReadsTheOrderSetting) {
  EXPECT_EQ(NodeSelector::parseOrder("listed"), NodeSelector::AS_LISTED);
  EXPECT_EQ(NodeSelector::parseOrder(" Spread\t"), NodeSelector::SPREAD);
  for (const char* wrong : {"", "random", "spreads"}) {
    try {
      NodeSelector::parseOrder(wrong);
      ADD_FAILURE() << wrong << " was accepted";
    } catch (const ASError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("[ServerNodes]: \"HostOrder\" is \"listed\" or \"spread\", not \"") + wrong + "\".");
    }
  }
}

// Provides the driver hooks: user and password are added through append as lower-case keys, and
// the driver name MySQL appears in the text as Driver=MySQL.
class Builder : public ConnectionStringBuilder {
public:
  void user(const std::string& value) override { append("user", value); }
  void password(const std::string& value) override { append("password", value); }
  std::string driverName() const override { return "MySQL"; }
};

// Each case builds the connection string for one node of a config. text carries the real password,
// while logged shows the password and PWD values as eight asterisks.
TEST(HostList, EachServerGetsTheConnectionStringOfItsOwn) {
  const struct {
    const char* what;
    Config::Params params;
    ServerNode node;
    const char* text;
    const char* logged;
  } cases[] = {
      {"a server without a port",
       {{"Host", "a,b:3307"}, {"Database", "d"}, {"Password", "p"}},
       {"a", ""},
       "Database=d;Server=a;Driver=MySQL;password=p;",
       "Database=d;Server=a;Driver=MySQL;password=********;"},
      {"its port comes after ConnStr, whose PORT it overrides",
       {{"Host", "a,b:3307"}, {"ConnStr", "PORT=3306;PWD=q"}},
       {"b", "3307"},
       "Server=b;Driver=MySQL;PORT=3306;PWD=q;PORT=3307;",
       "Server=b;Driver=MySQL;PORT=3306;PWD=********;PORT=3307;"},
      {"after a ConnStr that ends its entry",
       {{"Host", "a,b:3307"}, {"ConnStr", "OPTION=3;"}},
       {"b", "3307"},
       "Server=b;Driver=MySQL;OPTION=3;PORT=3307;",
       "Server=b;Driver=MySQL;OPTION=3;PORT=3307;"},
      {"an IPv6 address",
       {{"Host", "::1,::2"}},
       {"::1", "3306"},
       "Server=::1;Driver=MySQL;PORT=3306;",
       "Server=::1;Driver=MySQL;PORT=3306;"},
  };
  for (const auto& c : cases) {
    Builder builder;
    // Server comes from the node, not from the Host list. A port on the node is added as PORT
    // after any ConnStr text, so it follows the ConnStr's own PORT=3306; a ConnStr that already
    // ends in ";" gets no second separator.
    const ConnectionString built = buildConnectionString(Config(c.params, {}), builder, c.node);
    EXPECT_EQ(built.text, c.text) << c.what;
    EXPECT_EQ(built.logged, c.logged) << c.what;
  }
}

} // namespace
