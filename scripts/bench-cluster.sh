#!/usr/bin/env bash
# Measures the session pool on a throwaway three-node Galera cluster: the cost
# of a lease and its return, and how long a busy pool takes to commit again
# after a node is killed and after one is shut down cleanly.
#
#   scripts/bench-cluster.sh [LEASES]     default: 1000000 leases
#
# Builds build-bench/ (Release, benchmarks on), starts the cluster in a
# temporary folder and stops it again. Against a cluster that is already running:
#   DORVAN_CLUSTER_ENV=DIR/cluster.env build-bench/bench/cluster_bench [LEASES]
# Provider options for the cluster (DORVAN_CLUSTER_PROVIDER_OPTIONS, see docs/cluster.md)
# are passed on to scripts/cluster.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDORVAN_BUILD_BENCHMARKS=ON \
    -DDORVAN_BUILD_TESTS=OFF -DDORVAN_BUILD_EXAMPLES=OFF
fi
cmake --build "$build" --target cluster_bench --parallel 2

dir=$(mktemp -d)
trap '"$root/scripts/cluster.sh" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
"$root/scripts/cluster.sh" start "$dir" 3
DORVAN_CLUSTER_ENV=$dir/cluster.env "$build/bench/cluster_bench" "${1:-1000000}"
