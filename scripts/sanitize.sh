#!/usr/bin/env bash
# Builds the project with sanitizers in a folder of its own and runs tests there.
#
#   scripts/sanitize.sh address [CTEST_ARGS...]
#       AddressSanitizer + UndefinedBehaviorSanitizer (-fno-sanitize-recover: a
#       finding fails its test), in build-asan/; the whole suite except the
#       tests that need the Galera cluster
#   scripts/sanitize.sh thread [CTEST_ARGS...]
#       ThreadSanitizer, in build-tsan/; only the tests labelled "concurrency"
#
# The folder is kept between runs; DORVAN_SANITIZE_BUILD_DIR names another.
# Findings inside the ODBC driver manager and the MariaDB driver, which are not
# ours to change, are suppressed by scripts/sanitizers/*.supp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
shift || true
case "$kind" in
address)
  sanitizers=address,undefined
  build=${DORVAN_SANITIZE_BUILD_DIR:-$root/build-asan}
  targets=(all)
  # The cluster tests spend their time waiting for nodes to fail and recover;
  # they run in the normal build, and those with threads under ThreadSanitizer.
  selection=(-LE cluster)
  ;;
thread)
  sanitizers=thread
  build=${DORVAN_SANITIZE_BUILD_DIR:-$root/build-tsan}
  targets=(concurrency_tests)
  selection=(-L concurrency)
  ;;
*)
  echo "usage: $0 address|thread [CTEST_ARGS...]" >&2
  exit 2
  ;;
esac

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  # -O1 with line tables: symbolized reports at less than half the compile time of -O2 -g.
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DDORVAN_SANITIZE="$sanitizers" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

supp=$root/scripts/sanitizers
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp

trap '"$root/scripts/test-server.sh" stop "$build/test-server" >/dev/null 2>&1 || true
  "$root/scripts/pg-server.sh" stop "$build/test-pg" >/dev/null 2>&1 || true
  "$root/scripts/cluster.sh" stop "$build/test-cluster" >/dev/null 2>&1 || true' EXIT
cd "$build"
ctest --output-on-failure --timeout 900 -j "$(nproc)" "${selection[@]}" "$@"
