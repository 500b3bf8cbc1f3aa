/*
 * Loads the cluster parameters once from the env file that DORVAN_CLUSTER_ENV names, and builds a
 * connection string for each node, counted from 1. clusterCommand spawns the cluster script with
 * the command, the cluster folder and an optional node number, then waits for it to exit. Before
 * either can work, cluster() must find a host, at least one port and a script.
 */
#include "tests/support/TestCluster.h"

#include "rdbms/odbc/ConnectionString.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace dorvan_test {

namespace {

// Empty items are dropped, so "3306,,3307," yields just two ports.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty())
      items.push_back(item);
  return items;
}

ClusterParams load() {
  ClusterParams p;
  const char* path = std::getenv("DORVAN_CLUSTER_ENV");
  if (!path)
    return p;
  auto file = readEnvFile(path);
  p.host = file["DORVAN_CLUSTER_HOST"];
  p.ports = split(file["DORVAN_CLUSTER_PORTS"]);
  p.sockets = split(file["DORVAN_CLUSTER_SOCKETS"]);
  p.database = file["DORVAN_CLUSTER_DATABASE"];
  p.user = file["DORVAN_CLUSTER_USER"];
  p.password = file["DORVAN_CLUSTER_PASSWORD"];
  p.driver = file["DORVAN_CLUSTER_DRIVER"];
  p.dir = file["DORVAN_CLUSTER_DIR"];
  p.script = file["DORVAN_CLUSTER_SCRIPT"];
  if (p.driver.empty())
    p.driver = "MySQL";
  return p;
}

} // namespace

std::string ClusterParams::connectionString(int node) const {
  std::string out;
  rdbms::appendConnectionStringEntry(out, "DRIVER", driver);
  rdbms::appendConnectionStringEntry(out, "SERVER", host);
  // Node 1 reads ports[0]; node 0, or any node above nodes(), makes at() throw std::out_of_range.
  rdbms::appendConnectionStringEntry(out, "PORT", ports.at(static_cast<std::size_t>(node - 1)));
  rdbms::appendConnectionStringEntry(out, "DATABASE", database);
  rdbms::appendConnectionStringEntry(out, "UID", user);
  rdbms::appendConnectionStringEntry(out, "PWD", password);
  return out;
}

const ClusterParams& cluster() {
  static const ClusterParams params = load();
  // The check repeats on every call, so each test that asks for a missing cluster fails, not only
  // the first one.
  if (params.host.empty() || params.ports.empty() || params.script.empty()) {
    ADD_FAILURE() << "No test cluster: run the tests through ctest (which starts one) or set DORVAN_CLUSTER_ENV";
    throw std::runtime_error("no test cluster");
  }
  return params;
}

bool clusterCommand(const std::string& command, int node) {
  const ClusterParams& c = cluster();
  // The script is run directly, without a shell, so no value is ever read as shell syntax.
  std::vector<std::string> args{c.script, command, c.dir};
  if (node > 0)
    args.push_back(std::to_string(node));
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn takes the script path as given, with no PATH search, and the child inherits this
  // process's environment.
  const int rc = posix_spawn(&pid, c.script.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    ADD_FAILURE() << "cannot run " << c.script << ": error " << rc;
    return false;
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it (EINTR); any other error gives up and fails the
  // test.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "lost track of " << c.script;
      return false;
    }
  }
  // A script that was killed by a signal or exited with a non-zero status counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace dorvan_test
