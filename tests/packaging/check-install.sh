#!/usr/bin/env bash
# Installs the built library into a scratch prefix and builds a small
# application against it, once through find_package and once through pkg-config.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work="$build/packaging-check"
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libdorvan.so' | head -n1)")

cmake -S "$source_dir/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
out=$(LD_LIBRARY_PATH="$libdir" "$work/cmake/consumer")
[ "$out" = 'You should specify "DriverLibrary" parameter.' ] || { echo "find_package consumer said: $out"; exit 1; }

flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs dorvan)
# shellcheck disable=SC2086
c++ -std=c++17 "$source_dir/consumer/main.cpp" $flags -o "$work/pc-consumer"
out=$(LD_LIBRARY_PATH="$libdir" "$work/pc-consumer")
[ "$out" = 'You should specify "DriverLibrary" parameter.' ] || { echo "pkg-config consumer said: $out"; exit 1; }
echo "installed library usable through find_package and pkg-config"
