#!/usr/bin/env bash
# Measures the library against plain ODBC calls on a throwaway MariaDB (or
# PostgreSQL, with DORVAN_BENCH_SERVER=postgresql), and
# prints for each piece of work what the library costs beside the same work
# written directly against ODBC (a ratio of 1.0: no cost over the plain calls):
#  - the statement layer: a prepared INSERT executed N times and a SELECT of N rows;
#  - a query cursor (the server's backend, loaded by name): N rows fetched, and a
#    point SELECT by key re-executed N times; printing a typical query;
#  - the statement objects: an inserter, an inserter reading back generated
#    keys, an updater and a deleter by key, each executed N times;
#  - the row cache: a Get of a cached row and of an uncached row by key;
#  - a batch of N rows through an inserter (parameter arrays) beside the same
#    parameter arrays written against ODBC, and beside the single-row inserter;
#  - the table registry, and fetching in blocks written directly against ODBC;
#  - typed reads (get<T>) in a fetch loop beside typed handles, and one-call
#    statements (session.execute, queryValue) beside statements kept by hand.
#
#   scripts/bench-odbc.sh [N] [REPETITIONS] [BENCHMARK...]
#        defaults: 20000 rows, best of 5 timed runs, every benchmark
#        (statement_bench cursor_bench dml_bench cache_bench bulk_bench
#         typed_bench registry_bench fetch_block_bench)
#
# First figure: client instructions per row or operation, counted by
# valgrind's callgrind (the least of two rounds, so that start-up costs drop
# out), which a busy machine does not disturb; each line gives the goal the
# ratio or count is held to. Second: client CPU time per row, best of
# REPETITIONS rounds taken in turns. The server runs in its own process, so
# neither counts its work.
#
# Builds build-bench/ (Release, benchmarks on), starts the server in a temporary
# folder and stops it again; with DORVAN_TEST_SERVER_ENV set (DIR/server.env
# of scripts/test-server.sh start DIR, or of scripts/pg-server.sh start DIR) it
# uses that server instead.
#
#   DORVAN_BENCH_SERVER=postgresql scripts/bench-odbc.sh ...
# runs the same loops against PostgreSQL (scripts/pg-server.sh, the backend
# libsarvik, the driver "PostgreSQL"); the default is mariadb. The goals were
# set on MariaDB. One benchmark alone:
#   DORVAN_TEST_SERVER_ENV=DIR/server.env build-bench/bench/odbc/dml_bench N REPETITIONS
# and the same under valgrind --tool=callgrind for instructions (the loops are
# dumped as profile parts named by their labels; read them with callgrind_annotate).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
rows=${1:-20000}
repetitions=${2:-5}
shift $(($# < 2 ? $# : 2))
benches=("$@")
[ ${#benches[@]} -gt 0 ] ||
  benches=(statement_bench cursor_bench dml_bench cache_bench bulk_bench typed_bench registry_bench fetch_block_bench)
# The benchmarks whose loops report instruction counts.
counted=" statement_bench cursor_bench dml_bench cache_bench bulk_bench typed_bench "

server_kind=${DORVAN_BENCH_SERVER:-mariadb}
case "$server_kind" in
mariadb | mysql) server_script=$root/scripts/test-server.sh ;;
postgresql) server_script=$root/scripts/pg-server.sh ;;
*)
  echo "bench-odbc: DORVAN_BENCH_SERVER is mariadb or postgresql, not $server_kind" >&2
  exit 2
  ;;
esac

command -v valgrind >/dev/null || { echo "bench-odbc: valgrind is missing; run scripts/setup.sh" >&2; exit 1; }
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDORVAN_BUILD_BENCHMARKS=ON \
    -DDORVAN_BUILD_TESTS=OFF -DDORVAN_BUILD_EXAMPLES=OFF
fi
cmake --build "$build" --target "${benches[@]}" --parallel 2

work=$(mktemp -d)
if [ -n "${DORVAN_TEST_SERVER_ENV:-}" ]; then
  trap 'rm -rf "$work"' EXIT
else
  server=$(mktemp -d)
  trap '"$server_script" stop "$server" >/dev/null; rm -rf "$server" "$work"' EXIT
  "$server_script" start "$server"
  export DORVAN_TEST_SERVER_ENV=$server/server.env
fi

# The least count of every label a benchmark dumped: "label count" lines.
counts() {
  local bench=$1 part label total
  for part in "$work/$bench".*.*; do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$part")
    total=$(sed -n 's/^totals: //p' "$part")
    [ -n "$label" ] && [ -n "$total" ] && printf '%s %s\n' "$label" "$total"
  done | awk '!($1 in least) || $2 < least[$1] { least[$1] = $2 } END { for (l in least) print l, least[l] }'
}

echo "Instructions per unit (callgrind, client side), N=$rows, $server_kind"
printf '%-46s %7s %9s %9s %7s  %s\n' "" units ODBC library ratio goal
for bench in "${benches[@]}"; do
  case "$counted" in *" $bench "*) ;; *) continue ;; esac
  if ! valgrind --tool=callgrind --callgrind-out-file="$work/$bench.%p" "$build/bench/odbc/$bench" "$rows" 2 \
    >"$work/$bench.txt" 2>"$work/$bench.log"; then
    cat "$work/$bench.txt" "$work/$bench.log" >&2
    echo "bench-odbc: $bench failed under callgrind" >&2
    exit 1
  fi
  counts "$bench" >"$work/$bench.counts"
  awk -F'|' -v countsFile="$work/$bench.counts" '
    BEGIN { while ((getline line < countsFile) > 0) { split(line, f, " "); count[f[1]] = f[2] } }
    $1 == "@ratio" {
      raw = count[$4] / $3; lib = count[$5] / $3; ratio = lib / raw
      verdict = $6 > 0 ? sprintf("<= %.2f %s", $6, ratio <= $6 ? "met" : "MISSED") : ""
      printf "%-46s %7d %9.0f %9.0f %7.3f  %s\n", $2, $3, raw, lib, ratio, verdict
    }
    $1 == "@figure" {
      lib = count[$4] / $3
      verdict = $5 > 0 ? sprintf("<= %d %s", $5, lib <= $5 ? "met" : "MISSED") : ""
      printf "%-46s %7d %9s %9.0f %7s  %s\n", $2, $3, "", lib, "", verdict
    }' "$work/$bench.txt"
done

echo
echo "CPU time per unit (best of $repetitions)"
for bench in "${benches[@]}"; do
  "$build/bench/odbc/$bench" "$rows" "$repetitions"
done
