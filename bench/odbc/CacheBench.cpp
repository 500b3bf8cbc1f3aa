// What a Get of the row cache costs:
//  - a row already cached, N times: a search of the cached rows by key and a
//    copy of the cached values into the table value's buffers, no round trip;
//  - a row not cached, by key, N times (the cache switched off): the locking
//    SELECT ... FOR UPDATE executed and fetched inside a transaction.
// CPU and wall time per Get, and the allocations per Get (operator new is
// counted): a cached Get copies values into buffers that exist and allocates nothing.
//
//   cache_bench [N] [repetitions]
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// or scripts/pg-server.sh writes) or the DORVAN_TEST_* variables.

#include "BenchSupport.h"
#include "rdbms/rdbms.h"
#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using dorvan_bench::cpuSeconds;
using dorvan_bench::doubleType;
using dorvan_bench::median;
using dorvan_bench::serverConfig;
using dorvan_bench::tableOptions;
using dorvan_bench::timestampType;
using dorvan_bench::wallSeconds;
using dorvan_test::allocationCount;
using namespace rdbms;
using IntBuffer = Buffer_t<int, int>;

struct Figures {
  double cpu;
  double wall;
  double allocations;
};

// Get(-1) of keys 1..rows in turn, n times.
template <class Cache> Figures gets(Cache& cache, IntBuffer& id, int rows, int n) {
  const long before = allocationCount.load();
  const double cpu = cpuSeconds();
  const double wall = wallSeconds();
  for (int i = 0; i < n; ++i) {
    id = 1 + i % rows;
    if (!cache.Get(-1)) {
      std::cerr << "row " << id.value() << " not found\n";
      std::exit(1);
    }
  }
  return {(cpuSeconds() - cpu) / n, (wallSeconds() - wall) / n,
          static_cast<double>(allocationCount.load() - before) / n};
}

} // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  const int rows = 100;
  const Config config(serverConfig(), {});
  ASDatabase db(config);
  ASSession session = db.session();
  session.setAutoCommit(true);
  session.Execute("DROP TABLE IF EXISTS bench_cache");
  session.Execute("CREATE TABLE bench_cache (id INT PRIMARY KEY, name VARCHAR(40), born " + timestampType() +
                  ", amount " + doubleType() + ")" + tableOptions());
  for (int i = 1; i <= rows; ++i)
    session.Execute("INSERT INTO bench_cache VALUES (" + std::to_string(i) + ", 'person number " + std::to_string(i) +
                    "', '1970-01-02 03:04:05', " + std::to_string(i * 1.5) + ")");
  session.setAutoCommit(false);

  ASCache cached(session, "bench_cache", 0);
  IntBuffer cachedId(cached.domain()["id"].getBinding());
  gets(cached, cachedId, rows, rows);
  ASCache uncached(session, "bench_cache", 0);
  uncached.CacheOff();
  IntBuffer uncachedId(uncached.domain()["id"].getBinding());
  gets(uncached, uncachedId, rows, rows);

  const int serverGets = std::max(1, n / 10);
  std::vector<double> hitCpu, hitAlloc, missCpu, missWall, missAlloc;
  Figures hit{}, miss{};
  const dorvan_bench::Loop cachedGets{"get.cached", [&] { hit = gets(cached, cachedId, rows, n); }};
  const dorvan_bench::Loop serverGetsLoop{"get.uncached", [&] { miss = gets(uncached, uncachedId, rows, serverGets); }};
  for (int r = 0; r < repetitions; ++r) {
    dorvan_bench::measured(cachedGets);
    hitCpu.push_back(hit.cpu);
    hitAlloc.push_back(hit.allocations);
    dorvan_bench::measured(serverGetsLoop);
    missCpu.push_back(miss.cpu);
    missWall.push_back(miss.wall);
    missAlloc.push_back(miss.allocations);
    session.Commit();
  }
  session.setAutoCommit(true);
  session.Execute("DROP TABLE IF EXISTS bench_cache");

  if (dorvan_bench::underCallgrind()) {
    dorvan_bench::figure("Get of a cached row", n, cachedGets, 0, 1500);
    dorvan_bench::figure("Get of an uncached row (SELECT ... FOR UPDATE)", serverGets, serverGetsLoop, 0);
    return 0;
  }
  std::printf("median of %d rounds, %d rows of 4 columns\n", repetitions, rows);
  std::printf("Get of a cached row, CPU:      %10.0f ns per Get, %.2f allocations per Get (N=%d)\n",
              median(hitCpu) * 1e9, median(hitAlloc), n);
  std::printf("Get of an uncached row, CPU:   %10.1f us per Get, %.2f allocations per Get (N=%d)\n",
              median(missCpu) * 1e6, median(missAlloc), serverGets);
  std::printf("Get of an uncached row, wall:  %10.1f us per Get (SELECT ... FOR UPDATE by key)\n",
              median(missWall) * 1e6);
  return 0;
}
