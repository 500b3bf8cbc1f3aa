// What the session pool costs and how fast a busy pool recovers when a node of
// the cluster goes away:
//  - a lease and its return, for a session handed out again without a check
//    (time and heap allocations per lease);
//  - four threads committing small transactions through a pool spread over
//    three nodes, through the retry helper, while node 3 is killed (a crash)
//    and, after it is back, shut down cleanly: the time from the node's end to
//    the first commit after it, and to the first commit of a transaction that
//    was on the lost node.
//
//   cluster_bench [LEASES] [leases-only]
//
// The cluster comes from DORVAN_CLUSTER_ENV (the file scripts/cluster.sh
// writes); scripts/bench-cluster.sh starts one, runs this and stops it.

#include "rdbms/rdbms.h"
#include "tests/support/AllocationCounter.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace rdbms;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> cluster;

void loadCluster() {
  const char* path = std::getenv("DORVAN_CLUSTER_ENV");
  std::ifstream in(path ? path : "");
  std::string line;
  while (std::getline(in, line))
    if (line.find('=') != std::string::npos)
      cluster[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  if (cluster["DORVAN_CLUSTER_PORTS"].empty()) {
    std::cerr << "No cluster: run scripts/bench-cluster.sh, or set DORVAN_CLUSTER_ENV=DIR/cluster.env\n";
    std::exit(2);
  }
}

Config::Params settings(const std::string& order) {
  std::vector<std::string> ports;
  std::string list = cluster["DORVAN_CLUSTER_PORTS"] + ",";
  for (std::size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1)
    ports.push_back(list.substr(at, comma - at));
  std::string hosts;
  for (const auto& port : ports)
    hosts += (hosts.empty() ? "" : ",") + cluster["DORVAN_CLUSTER_HOST"] + ":" + port;
  return {{"DriverLibrary", "libkelmor.so"},
          {"Host", hosts},
          {"HostOrder", order},
          {"Driver", cluster["DORVAN_CLUSTER_DRIVER"].empty() ? "MySQL" : cluster["DORVAN_CLUSTER_DRIVER"]},
          {"Database", cluster["DORVAN_CLUSTER_DATABASE"]},
          {"UserName", cluster["DORVAN_CLUSTER_USER"]},
          {"Password", cluster["DORVAN_CLUSTER_PASSWORD"]},
          {"AutoCommit", "on"}};
}

bool clusterCommand(const std::string& command, int node) {
  std::vector<std::string> args{cluster["DORVAN_CLUSTER_SCRIPT"], command, cluster["DORVAN_CLUSTER_DIR"],
                                std::to_string(node)};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void leaseCost(long long leases) {
  ASDatabase db(settings("listed"));
  ASSessionPool::Options options;
  options.maxSize = 1;
  options.checkAfter = std::chrono::hours(1); // handed out again unchecked
  ASSessionPool pool(db, options);
  pool.lease(); // opens the session
  for (int round = 0; round < 3; ++round) {
    const long before = dorvan_test::allocationCount;
    const auto start = Clock::now();
    for (long long i = 0; i < leases; ++i) {
      ASSessionLease lease = pool.lease();
    }
    const double ns = seconds(Clock::now() - start) * 1e9 / static_cast<double>(leases);
    std::cout << "lease and return: " << ns << " ns, "
              << static_cast<double>(dorvan_test::allocationCount - before) / static_cast<double>(leases)
              << " allocations per lease\n";
  }
}

// Four threads commit one-row updates through a pool of four sessions spread
// over the nodes; `end` ends node 3 while they run. Prints the time from the
// node's end (the script's command returned) to the first commit of a
// transaction begun after it, and the longest time without any commit.
void failover(const std::string& end) {
  ASDatabase db(settings("spread"));
  {
    ASSession setup = db.session();
    setup.Execute("DROP TABLE IF EXISTS bench_failover");
    setup.Execute("CREATE TABLE bench_failover (id INT PRIMARY KEY, v INT NOT NULL) ENGINE=InnoDB");
    setup.Execute("INSERT INTO bench_failover VALUES (0, 0), (1, 0), (2, 0), (3, 0)");
  }
  ASSessionPool pool(db, 4, std::chrono::seconds(30));
  ASRetry retry;
  retry.attempts(20).backOff(std::chrono::milliseconds(5), std::chrono::milliseconds(100));

  std::atomic<bool> stop{false};
  // When each transaction began and when it committed, per thread.
  std::vector<std::vector<std::pair<Clock::time_point, Clock::time_point>>> commits(4);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      commits[t].reserve(100000);
      const std::string update = "UPDATE bench_failover SET v = v + 1 WHERE id = " + std::to_string(t);
      while (!stop) {
        try {
          ASSessionLease lease = pool.lease();
          const Clock::time_point began = Clock::now();
          retry.run(*lease, [&](ASSession& s) { s.Execute(update); });
          commits[t].emplace_back(began, Clock::now());
        } catch (const ASError& e) {
          ++failures;
          std::cerr << end << ", thread " << t << ": " << e.what() << "\n";
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Clock::time_point asked = Clock::now();
  const bool ok = clusterCommand(end, 3);
  const Clock::time_point ended = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(8));
  stop = true;
  for (auto& t : threads)
    t.join();

  std::vector<Clock::time_point> done;
  Clock::time_point firstAfter = Clock::time_point::max();
  for (const auto& thread : commits)
    for (const auto& c : thread) {
      done.push_back(c.second);
      if (c.first >= ended)
        firstAfter = std::min(firstAfter, c.second);
    }
  std::sort(done.begin(), done.end());
  Clock::duration longestGap{0};
  for (std::size_t i = 1; i < done.size(); ++i)
    if (done[i] > asked)
      longestGap = std::max(longestGap, done[i] - std::max(done[i - 1], asked));
  std::cout << end << " node 3" << (ok ? "" : " (failed)") << " (the command took " << seconds(ended - asked)
            << " s): first commit of a transaction begun after it " << seconds(firstAfter - ended)
            << " s after, longest time without a commit " << seconds(longestGap) << " s; " << done.size()
            << " commits in 10 s, " << failures << " failures\n";
  clusterCommand("start-node", 3);
  try {
    db.session().Execute("DROP TABLE IF EXISTS bench_failover");
  } catch (const ASError& e) {
    std::cerr << "the cluster did not recover: " << e.what() << "\n";
  }
}

} // namespace

int main(int argc, char** argv) {
  loadCluster();
  leaseCost(argc > 1 ? std::atoll(argv[1]) : 1000000);
  if (argc > 2 && std::string(argv[2]) == "leases-only")
    return 0;
  failover("kill");
  failover("stop-node");
}
