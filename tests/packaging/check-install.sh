#!/usr/bin/env bash
# Installs the libraries and builds a small application against them, through
# find_package and through pkg-config, twice: the build tree installed into a
# scratch prefix as it is configured, and a second configuration installed
# under /usr with Debian's lib/<multiarch triplet> layout (into a DESTDIR).
# Each application runs without any library path: it finds libdorvan by its
# RUNPATH, and libdorvan finds the backend beside itself by its bare name.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
project_dir=$(cd "$source_dir/../.." && pwd)
work="$build/packaging-check"
rm -rf "$work/prefix" "$work/root" "$work/consumers"
mkdir -p "$work/consumers"

expect() { # what, got, wanted
  [ "$2" = "$3" ] || { echo "$1 said: $2 (expected: $3)"; exit 1; }
}

# prefix: what find_package and pkg-config are pointed at; libdir: where the libraries are.
check() {
  local label=$1 prefix=$2 libdir=$3 out
  for backend in libkelmor.so libsarvik.so; do
    [ -f "$libdir/$backend" ] || { echo "$label: no $backend beside libdorvan in $libdir"; exit 1; }
  done
  local pc_libdir
  pc_libdir=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --variable=libdir dorvan)
  expect "$label pkg-config libdir" "$(cd "$pc_libdir" && pwd)" "$(cd "$libdir" && pwd)"

  cmake -S "$source_dir/consumer" -B "$work/consumers/$label-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumers/$label-cmake" >/dev/null
  out=$(env -u LD_LIBRARY_PATH "$work/consumers/$label-cmake/consumer")
  expect "$label find_package consumer" "$out" 'You should specify "DriverLibrary" parameter.'
  out=$(env -u LD_LIBRARY_PATH "$work/consumers/$label-cmake/consumer" DriverLibrary=libkelmor.so)
  expect "$label find_package consumer" "$out" "loaded MySQL"
  out=$(env -u LD_LIBRARY_PATH "$work/consumers/$label-cmake/consumer" DriverLibrary=libsarvik.so)
  expect "$label find_package consumer" "$out" "loaded PostgreSQL"

  local flags
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs dorvan)
  # shellcheck disable=SC2086
  c++ -std=c++17 "$source_dir/consumer/main.cpp" $flags -Wl,-rpath,"$libdir" -o "$work/consumers/$label-pc"
  out=$(env -u LD_LIBRARY_PATH "$work/consumers/$label-pc" DriverLibrary=libkelmor.so)
  expect "$label pkg-config consumer" "$out" "loaded MySQL"
}

# The build tree as configured.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check default "$work/prefix" "$(dirname "$(find "$work/prefix" -name 'libdorvan.so' | head -n1)")"

# Debian's layout. The layout lives only in the install rules and the generated
# package files, never in the compiled code (the RUNPATH is $ORIGIN and set at
# link time), so a second configuration installs the libraries already built.
triplet=$(c++ -print-multiarch 2>/dev/null || true)
[ -n "$triplet" ] || triplet=x86_64-linux-gnu
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
rm -rf "$work/multiarch-build"
cmake -S "$project_dir" -B "$work/multiarch-build" "${generator[@]}" -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_LIBDIR="lib/$triplet" -DCMAKE_BUILD_TYPE="$build_type" \
  -DDORVAN_BUILD_TESTS=OFF -DDORVAN_BUILD_EXAMPLES=OFF >/dev/null
mkdir -p "$work/multiarch-build/lib"
cp -a "$build"/lib/libdorvan.so* "$build"/lib/libkelmor.so "$build"/lib/libsarvik.so "$work/multiarch-build/lib/"
DESTDIR="$work/root" cmake --install "$work/multiarch-build" >/dev/null
check multiarch "$work/root/usr" "$work/root/usr/lib/$triplet"

echo "installed libraries usable through find_package and pkg-config, with the backend loaded by its bare name"
