#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite,
# then runs it again under sanitizers:
#   1. build/       the normal build: every test
#   2. build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer: every test
#                   but those that need the Galera cluster
#   3. build-tsan/  ThreadSanitizer: the tests labelled "concurrency"
# Arguments go to every ctest run (e.g. -L unit). DORVAN_SANITIZERS=off runs
# only the normal build. Each test run starts and stops its own MariaDB and
# PostgreSQL (and its own Galera cluster for the tests labelled "cluster").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DORVAN_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"

banner() { printf '\n==== %s\n\n' "$*"; }
elapsed() { printf '==== %s: passed in %d s\n' "$1" $((SECONDS - $2)); }

start=$SECONDS
banner "normal build ($build): whole suite"
"$root/scripts/build.sh" "$build"
(
  # Whatever happens to the run, leave no server behind.
  trap '"$root/scripts/test-server.sh" stop "$build/test-server" >/dev/null 2>&1 || true
    "$root/scripts/pg-server.sh" stop "$build/test-pg" >/dev/null 2>&1 || true
    "$root/scripts/cluster.sh" stop "$build/test-cluster" >/dev/null 2>&1 || true' EXIT
  cd "$build"
  ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
)
elapsed "normal build" "$start"

if [ "${DORVAN_SANITIZERS:-on}" = off ]; then
  echo "==== sanitizer runs skipped (DORVAN_SANITIZERS=off)"
  exit 0
fi

start=$SECONDS
banner "AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/): whole suite but the cluster tests"
"$root/scripts/sanitize.sh" address "$@"
elapsed "AddressSanitizer + UndefinedBehaviorSanitizer" "$start"

start=$SECONDS
banner "ThreadSanitizer (build-tsan/): tests labelled concurrency"
"$root/scripts/sanitize.sh" thread "$@"
elapsed "ThreadSanitizer" "$start"
