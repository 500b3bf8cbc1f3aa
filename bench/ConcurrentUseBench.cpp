// What the check against two threads on one connection costs the one thread
// that uses it: entering and leaving a ConcurrentUseCheck scope, as every call
// on a connection or its statements does, against the same loop without it,
// and a re-entry on the thread already inside (nested calls).

#include "rdbms/core/ConcurrentUse.h"

#include <benchmark/benchmark.h>

namespace {

void BM_WithoutCheck(benchmark::State& state) {
  int calls = 0;
  for (auto _ : state) {
    ++calls;
    benchmark::DoNotOptimize(calls);
  }
}

void BM_EnterAndLeave(benchmark::State& state) {
  rdbms::ConcurrentUseCheck check("connection");
  int calls = 0;
  for (auto _ : state) {
    const rdbms::ConcurrentUseCheck::Scope scope(check);
    ++calls;
    benchmark::DoNotOptimize(calls);
  }
}

void BM_EnterAgainOnTheSameThread(benchmark::State& state) {
  rdbms::ConcurrentUseCheck check("connection");
  const rdbms::ConcurrentUseCheck::Scope outer(check);
  int calls = 0;
  for (auto _ : state) {
    const rdbms::ConcurrentUseCheck::Scope scope(check);
    ++calls;
    benchmark::DoNotOptimize(calls);
  }
}

} // namespace

BENCHMARK(BM_WithoutCheck);
BENCHMARK(BM_EnterAndLeave);
BENCHMARK(BM_EnterAgainOnTheSameThread);
