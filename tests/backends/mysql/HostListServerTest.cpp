// What a "Host" list does on every connect, against the fixture's server
// listed twice (no cluster needed): the logged connection string hides the
// password, the readiness probe runs before the session is handed out, and
// WsrepSyncWait reaches every connection. A single host:port connects to that
// port.

#include "rdbms/rdbms.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rdbms;
using dorvan_test::LogCapture;
using dorvan_test::number;

namespace {

// The fixture's server, with "Host" replaced and no PORT in "ConnStr".
Config::Params withHost(const std::string& host, const Config::Params& extra = {}) {
  const auto& server = dorvan_test::server();
  Config::Params params = server.config("libkelmor.so");
  params["Host"] = host;
  params.erase("ConnStr");
  for (const auto& e : extra)
    params[e.first] = e.second;
  return params;
}

std::string twice() {
  const auto& server = dorvan_test::server();
  return server.host + ":" + server.port + "," + server.host + ":" + server.port;
}

TEST(HostListServer, EachConnectLogsItsStringMaskedAndProbesTheServerFirst) {
  const auto& server = dorvan_test::server();
  LogCapture log(Platform::Logger::Info);
  ASDatabase db(withHost(twice()));
  ASSession session = db.session();
  const std::vector<std::string> lines = log.texts();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Connection string: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("password=********;"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("PORT=" + server.port), std::string::npos) << lines[0];
  for (const auto& line : lines)
    EXPECT_EQ(line.find(server.password), std::string::npos) << line;
  // The probe is the first statement on the new connection.
  EXPECT_NE(lines[1].find("SHOW STATUS WHERE Variable_name IN ('wsrep_provider_name', 'wsrep_ready')"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(number(session, "SELECT 1"), 1);
}

TEST(HostListServer, ASingleHostWithAPortConnectsToThatPort) {
  const auto& server = dorvan_test::server();
  ASDatabase db(withHost(server.host + ":" + server.port));
  EXPECT_EQ(number(db.session(), "SELECT @@port"), std::stoll(server.port));
}

TEST(HostListServer, WsrepSyncWaitReachesEveryConnection) {
  ASDatabase db(withHost(twice(), {{"WsrepSyncWait", "3"}}));
  ASSession session = db.session();
  EXPECT_EQ(number(session, "SELECT @@SESSION.wsrep_sync_wait"), 3);
  session.reinit();
  EXPECT_EQ(number(session, "SELECT @@SESSION.wsrep_sync_wait"), 3) << "a new connection gets it too";
}

} // namespace
