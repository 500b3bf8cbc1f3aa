// What the table registry costs once a table is known, and what its first
// discovery costs:
//  - session.domain(name) of a registered table, N times: the map search under
//    the lock and a new table value of its three columns;
//  - db.domain(name) without a session, which opens a connection each time;
//  - the first discovery of a table, on a new database each time (SHOW KEYS,
//    DESCRIBE and the catalogue's columns).
// CPU time per call for the first, wall time for the two that reach the server.
//
//   registry_bench [N] [repetitions]
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// or scripts/pg-server.sh writes) or the DORVAN_TEST_* variables.

#include "BenchSupport.h"
#include "rdbms/rdbms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using dorvan_bench::cpuSeconds;
using dorvan_bench::identityKey;
using dorvan_bench::median;
using dorvan_bench::serverConfig;
using dorvan_bench::timestampType;
using dorvan_bench::wallSeconds;

using namespace rdbms;

// Keeps the compiler from dropping the loops' results.
volatile std::size_t sink;

} // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  const Config config(serverConfig(), {});
  const std::string table = "bench_registry";
  {
    ASDatabase setup(config);
    ASSession session = setup.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS " + table);
    session.Execute("CREATE TABLE " + table + " (id " + identityKey() + ", name VARCHAR(40), created " +
                    timestampType() + ")");
  }

  ASDatabase db(config);
  ASSession session = db.session();
  session.domain(table);

  std::vector<double> tableValue, withoutSession, discovery;
  for (int r = 0; r < repetitions; ++r) {
    double start = cpuSeconds();
    for (int i = 0; i < n; ++i)
      sink = session.domain(table).getMeta().attributesAmount();
    tableValue.push_back((cpuSeconds() - start) / n);

    const int connections = 20;
    start = wallSeconds();
    for (int i = 0; i < connections; ++i)
      sink = db.domain(table).getMeta().attributesAmount();
    withoutSession.push_back((wallSeconds() - start) / connections);

    const int discoveries = 20;
    double spent = 0;
    for (int i = 0; i < discoveries; ++i) {
      ASDatabase fresh(config);
      ASSession freshSession = fresh.session();
      start = wallSeconds();
      sink = freshSession.domain(table).getMeta().attributesAmount();
      spent += wallSeconds() - start;
    }
    discovery.push_back(spent / discoveries);
  }
  {
    ASSession cleanup = db.session();
    cleanup.setAutoCommit(true);
    cleanup.Execute("DROP TABLE IF EXISTS " + table);
  }

  std::printf("median of %d rounds\n", repetitions);
  std::printf("session.domain(known table), CPU:     %10.0f ns per call (N=%d)\n", median(tableValue) * 1e9, n);
  std::printf("db.domain(known table), wall:         %10.0f us per call (new connection)\n",
              median(withoutSession) * 1e6);
  std::printf("first discovery of the table, wall:   %10.0f us per table\n", median(discovery) * 1e6);
  return 0;
}
