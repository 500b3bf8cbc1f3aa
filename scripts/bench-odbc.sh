#!/usr/bin/env bash
# Measures the library against plain ODBC calls on a throwaway MariaDB, and
# prints the ratio of the two times for each piece of work (1.0: no cost over
# the plain calls):
#  - the statement layer: a prepared INSERT executed N times and a SELECT of N rows;
#  - a query cursor (the MySQL backend, loaded by name): N rows fetched, and a
#    point SELECT by key re-executed N times, in client CPU time per row;
#  - the statement objects: a prepared inserter executed N times with changing
#    values in one transaction, and an updater by key executed N times;
#  - the table registry: a known table looked up N times through a session;
#  - the row cache: a Get of a cached row and of an uncached row by key, N times;
#  - fetching a SELECT's rows one per SQLFetch against blocks of 8, 64 and 512
#    rows (SQL_ATTR_ROW_ARRAY_SIZE), written directly against ODBC;
#  - a batch of N rows through an inserter (parameter arrays) beside the same
#    parameter arrays written against ODBC, and beside the single-row inserter;
#  - typed reads (get<T>) in a fetch loop beside typed handles, and one-call
#    statements (session.execute, queryValue) beside statements kept by hand.
#
#   scripts/bench-odbc.sh [N] [REPETITIONS]     defaults: 10000 rows, best of 5 runs
#
# Builds build-bench/ (Release, benchmarks on), starts the server in a temporary
# folder and stops it again. Against a server that is already running:
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/statement_bench N REPETITIONS
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/cursor_bench N REPETITIONS
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/dml_bench N REPETITIONS
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/fetch_block_bench N REPETITIONS
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/registry_bench N REPETITIONS
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/cache_bench N REPETITIONS
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/bulk_bench N REPETITIONS
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/typed_bench N REPETITIONS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDORVAN_BUILD_BENCHMARKS=ON \
    -DDORVAN_BUILD_TESTS=OFF -DDORVAN_BUILD_EXAMPLES=OFF
fi
cmake --build "$build" --target statement_bench cursor_bench dml_bench fetch_block_bench registry_bench cache_bench \
  bulk_bench typed_bench --parallel 2

server=$(mktemp -d)
trap '"$root/scripts/test-server.sh" stop "$server" >/dev/null; rm -rf "$server"' EXIT
"$root/scripts/test-server.sh" start "$server"
DORVAN_TEST_SERVER_ENV=$server/server.env "$build/bench/odbc/statement_bench" "${1:-10000}" "${2:-5}"
DORVAN_TEST_SERVER_ENV=$server/server.env "$build/bench/odbc/cursor_bench" "${1:-10000}" "${2:-5}"
DORVAN_TEST_SERVER_ENV=$server/server.env "$build/bench/odbc/dml_bench" "${1:-10000}" "${2:-5}"
DORVAN_TEST_SERVER_ENV=$server/server.env "$build/bench/odbc/fetch_block_bench" "${1:-10000}" "${2:-5}"
DORVAN_TEST_SERVER_ENV=$server/server.env "$build/bench/odbc/registry_bench" "${1:-10000}" "${2:-5}"
DORVAN_TEST_SERVER_ENV=$server/server.env "$build/bench/odbc/cache_bench" "${1:-10000}" "${2:-5}"
DORVAN_TEST_SERVER_ENV=$server/server.env "$build/bench/odbc/bulk_bench" "${1:-10000}" "${2:-5}"
DORVAN_TEST_SERVER_ENV=$server/server.env "$build/bench/odbc/typed_bench" "${1:-10000}" "${2:-5}"
