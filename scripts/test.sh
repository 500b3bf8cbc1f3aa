#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# The test server and the test cluster are started and stopped by the suite itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DORVAN_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"

# Whatever happens to the run, leave no server behind.
trap '"$root/scripts/test-server.sh" stop "$build/test-server" >/dev/null 2>&1 || true
  "$root/scripts/cluster.sh" stop "$build/test-cluster" >/dev/null 2>&1 || true' EXIT
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
