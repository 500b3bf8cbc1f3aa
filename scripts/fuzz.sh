#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own folder and runs the
# storage record reader for a bounded time, starting from its corpus of valid
# records. New inputs go to a temporary folder; the corpus is not changed.
#   scripts/fuzz.sh [BUILD_DIR] [SECONDS]     (defaults: build-fuzz/, 20 seconds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-20}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDORVAN_BUILD_FUZZERS=ON -DDORVAN_BUILD_TESTS=OFF -DDORVAN_BUILD_EXAMPLES=OFF >/dev/null
fi
cmake --build "$build" --target storage_reader_fuzzer --parallel 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/fuzz/storage_reader_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work" "$root/fuzz/corpus/storage_reader"
