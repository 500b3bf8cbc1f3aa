#pragma once
// Connection parameters of the test server started by the test harness.
// Read from DORVAN_TEST_* variables, or from the file that
// DORVAN_TEST_SERVER_ENV names. A test that needs a server and finds none fails.

#include <map>
#include <string>

namespace dorvan_test {

struct ServerParams {
  std::string host;
  std::string port;
  std::string socket;
  std::string database;
  std::string user;
  std::string password;
  std::string driver;

  // A complete ODBC connection string for SQLDriverConnect, every value written
  // so that it cannot end its entry.
  std::string connectionString() const;
  // Configuration keys for a database on the test server, with the given backend library.
  std::map<std::string, std::string> config(const std::string& driverLibrary) const;
};

// The server's parameters; fails the calling test (ADD_FAILURE) and throws when
// no server is known.
const ServerParams& server();

// The KEY=value lines of an env file written by the test scripts; empty when it cannot be read.
std::map<std::string, std::string> readEnvFile(const std::string& path);

} // namespace dorvan_test
