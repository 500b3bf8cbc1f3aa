#pragma once
// The throwaway Galera cluster started by the test harness (scripts/cluster.sh):
// its nodes' connection parameters, read from the file that DORVAN_CLUSTER_ENV
// names, and the script's commands that crash, stop, pause, cut off and bring
// back nodes. A test that needs the cluster and finds none fails.

#include <string>
#include <vector>

namespace dorvan_test {

struct ClusterParams {
  std::string host;
  // Client port and socket of node 1, 2, ... at index 0, 1, ...
  std::vector<std::string> ports;
  std::vector<std::string> sockets;
  std::string database;
  std::string user;
  std::string password;
  std::string driver;
  // The cluster's folder and the script that manages it.
  std::string dir;
  std::string script;

  int nodes() const { return static_cast<int>(ports.size()); }
  // A complete ODBC connection string for node `node` (counted from 1).
  std::string connectionString(int node) const;
};

// The cluster's parameters; fails the calling test (ADD_FAILURE) and throws when no cluster is known.
const ClusterParams& cluster();

// Runs the cluster script's `command` ("kill", "stop-node", "start-node", "pause", "resume",
// "isolate", "cut", "reconnect" with a node; "heal" and "status" without) and waits for it. Returns
// whether it succeeded; its output goes to the test's own output.
bool clusterCommand(const std::string& command, int node = 0);

} // namespace dorvan_test
