/*
 * Builds ServerParams for the main test server and the pausable one. Each is loaded once into a
 * function-local static and checked on every call, then turned into an ODBC connection string or a
 * configuration map. PausedServer sends SIGSTOP to the pausable server's recorded pid and polls
 * /proc until all its threads report stopped. It sends SIGCONT on resume() or when destroyed.
 * readEnvFile is the shared KEY=value reader, also used for the cluster's file.
 */
#include "tests/support/TestServer.h"

#include "rdbms/odbc/ConnectionString.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace dorvan_test {

namespace {

// `variables` false: only the file counts (the DORVAN_TEST_* variables name the main server).
ServerParams load(const char* envFile, bool variables) {
  std::map<std::string, std::string> file;
  if (envFile)
    file = readEnvFile(envFile);
  auto value = [&](const char* key) -> std::string {
    // A set environment variable wins over the file, but only when `variables` is true; a key
    // found in neither yields an empty string.
    if (const char* v = std::getenv(key); v && variables)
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
  p.pid = value("DORVAN_TEST_PID");
  return p;
}

const ServerParams& checked(const ServerParams& params) {
  if (params.host.empty() || params.port.empty()) {
    ADD_FAILURE() << "No test server: run the tests through ctest (which starts one) or set DORVAN_TEST_SERVER_ENV";
    throw std::runtime_error("no test server");
  }
  return params;
}

} // namespace

// Each line splits at its first '=', so "PWD=a=b" gives key PWD and value "a=b". Lines without '='
// are skipped, and a repeated key keeps its last value.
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

// The port travels only inside ConnStr, for example as "PORT=3306" for port 3306.
std::map<std::string, std::string> ServerParams::config(const std::string& driverLibrary) const {
  return {{"DriverLibrary", driverLibrary}, {"Host", host},
          {"Database", database},           {"UserName", user},
          {"Password", password},           {"ConnStr", "PORT=" + port}};
}

const ServerParams& server() {
  static const ServerParams params = load(std::getenv("DORVAN_TEST_SERVER_ENV"), true);
  return checked(params);
}

const ServerParams& pausableServer() {
  static const ServerParams params = [] {
    const char* file = std::getenv("DORVAN_PAUSABLE_SERVER_ENV");
    // An unset variable falls back to the build-time default file, and DORVAN_TEST_* variables are
    // ignored here so they cannot point this at the main server.
    return load(file ? file : DORVAN_PAUSABLE_SERVER_ENV_FILE, false);
  }();
  checked(params);
  if (params.pid.empty()) {
    ADD_FAILURE() << "The pausable test server recorded no process id";
    throw std::runtime_error("no process id");
  }
  return params;
}

namespace {

// Whether every thread of process `pid` has stopped: a signal reaches them one
// by one, and a thread not yet stopped might still answer.
bool allThreadsStopped(int pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir)
    return false;
  bool stopped = true;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (name) state ...: the name may hold blanks, the state follows its ')'.
    const std::size_t close = line.rfind(')');
    // For "812 (my server) T 1 ..." the ')' is followed by a blank, and the state at close + 2 is
    // 'T'. An unreadable or short line yields '?', which counts as a thread still running.
    const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
    if (state != 'T' && state != 't')
      stopped = false;
  }
  closedir(dir);
  return stopped;
}

} // namespace

PausedServer::PausedServer(const ServerParams& server) : pid_(std::stoi(server.pid)) {
  if (kill(pid_, SIGSTOP) != 0)
    throw std::runtime_error("cannot pause the server " + server.pid);
  // Polls at most 5000 times, 1 ms apart, so for about five seconds; the constructor returns even
  // if some thread has not stopped by then.
  for (int i = 0; i < 5000 && !allThreadsStopped(pid_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PausedServer::~PausedServer() { resume(); }

void PausedServer::resume() {
  if (pid_ != 0)
    kill(pid_, SIGCONT);
  // Zeroing pid_ means a second resume(), including the one in the destructor, sends no signal.
  pid_ = 0;
}

} // namespace dorvan_test
