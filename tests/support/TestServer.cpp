#include "tests/support/TestServer.h"

#include "rdbms/odbc/ConnectionString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace dorvan_test {

namespace {

ServerParams load() {
  std::map<std::string, std::string> file;
  if (const char* path = std::getenv("DORVAN_TEST_SERVER_ENV"))
    file = readEnvFile(path);
  auto value = [&](const char* key) -> std::string {
    if (const char* v = std::getenv(key))
      return v;
    auto it = file.find(key);
    return it == file.end() ? std::string() : it->second;
  };
  ServerParams p;
  p.host = value("DORVAN_TEST_HOST");
  p.port = value("DORVAN_TEST_PORT");
  p.socket = value("DORVAN_TEST_SOCKET");
  p.database = value("DORVAN_TEST_DATABASE");
  p.user = value("DORVAN_TEST_USER");
  p.password = value("DORVAN_TEST_PASSWORD");
  p.driver = value("DORVAN_TEST_DRIVER");
  if (p.driver.empty())
    p.driver = "MySQL";
  return p;
}

} // namespace

std::map<std::string, std::string> readEnvFile(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos)
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::string ServerParams::connectionString() const {
  std::string s;
  rdbms::appendConnectionStringEntry(s, "DRIVER", driver);
  rdbms::appendConnectionStringEntry(s, "SERVER", host);
  rdbms::appendConnectionStringEntry(s, "PORT", port);
  rdbms::appendConnectionStringEntry(s, "DATABASE", database);
  rdbms::appendConnectionStringEntry(s, "UID", user);
  rdbms::appendConnectionStringEntry(s, "PWD", password);
  return s;
}

std::map<std::string, std::string> ServerParams::config(const std::string& driverLibrary) const {
  return {{"DriverLibrary", driverLibrary}, {"Host", host},
          {"Database", database},           {"UserName", user},
          {"Password", password},           {"ConnStr", "PORT=" + port}};
}

const ServerParams& server() {
  static const ServerParams params = load();
  if (params.host.empty() || params.port.empty()) {
    ADD_FAILURE() << "No test server: run the tests through ctest (which starts one) or set DORVAN_TEST_SERVER_ENV";
    throw std::runtime_error("no test server");
  }
  return params;
}

} // namespace dorvan_test
