#pragma once
// Connection parameters of the test server started by the test harness.
// Read from DORVAN_TEST_* variables, or from the file that
// DORVAN_TEST_SERVER_ENV names. A test that needs a server and finds none fails.
// A second server of its own, which tests may pause (SIGSTOP) to stand for a
// server that hangs, is started by the harness for the programs that ask for it.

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
  // The server's process id, when the script that started it recorded one.
  std::string pid;

  // A complete ODBC connection string for SQLDriverConnect, every value written
  // so that it cannot end its entry.
  std::string connectionString() const;
  // Configuration keys for a database on the test server, with the given backend library.
  std::map<std::string, std::string> config(const std::string& driverLibrary) const;
};

// The server's parameters; fails the calling test (ADD_FAILURE) and throws when
// no server is known.
const ServerParams& server();

// The server that tests may pause: read from the file DORVAN_PAUSABLE_SERVER_ENV
// names, by default the one the harness writes; fails like server() when none runs.
const ServerParams& pausableServer();

// Stops the server's process (SIGSTOP) while it lives: the server keeps its
// connections and accepts new ones, but answers nothing, as a hung server does.
// The server goes on when the object ends, or earlier through resume().
class PausedServer {
public:
  explicit PausedServer(const ServerParams& server);
  ~PausedServer();
  PausedServer(const PausedServer&) = delete;
  PausedServer& operator=(const PausedServer&) = delete;
  void resume();

private:
  int pid_;
};

// The KEY=value lines of an env file written by the test scripts; empty when it cannot be read.
std::map<std::string, std::string> readEnvFile(const std::string& path);

} // namespace dorvan_test
