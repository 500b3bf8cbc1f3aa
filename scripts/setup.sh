#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build git
  clang libclang-rt-14-dev clang-format
  unixodbc unixodbc-dev odbcinst
  libicu-dev
  libboost-dev libboost-thread-dev libboost-date-time-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Instruction counts of the ODBC benchmarks (scripts/bench-odbc.sh).
  valgrind
  mariadb-server mariadb-client odbc-mariadb
  # The second backend's server and driver (scripts/pg-server.sh runs its own instance).
  postgresql-15 postgresql-client-15 odbc-postgresql
  # The test cluster: the replication provider, and what a joining node copies its data with.
  galera-4 rsync iproute2 lsof procps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # The server package would start a system-wide instance; tests run their own.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Register the MariaDB ODBC driver a second time under the name the backend uses by default.
driver_lib=$(dpkg -L odbc-mariadb | grep -E '/libmaodbc\.so$' | head -n1)
if [ -z "$driver_lib" ]; then
  echo "setup: cannot find the MariaDB ODBC driver library" >&2
  exit 1
fi
if ! odbcinst -q -d -n "MySQL" >/dev/null 2>&1; then
  tmp=$(mktemp)
  printf '[MySQL]\nDescription=MariaDB Connector/ODBC\nDriver=%s\n' "$driver_lib" >"$tmp"
  $SUDO odbcinst -i -d -f "$tmp" -r >/dev/null
  rm -f "$tmp"
fi
if ! odbcinst -q -d -n "MariaDB Unicode" >/dev/null 2>&1 && ! odbcinst -q -d -n "MariaDB" >/dev/null 2>&1; then
  tmp=$(mktemp)
  printf '[MariaDB]\nDescription=MariaDB Connector/ODBC\nDriver=%s\n' "$driver_lib" >"$tmp"
  $SUDO odbcinst -i -d -f "$tmp" -r >/dev/null
  rm -f "$tmp"
fi
# The PostgreSQL driver under the name that backend uses by default.
pg_driver_lib=$(dpkg -L odbc-postgresql | grep -E '/psqlodbcw\.so$' | head -n1)
if [ -z "$pg_driver_lib" ]; then
  echo "setup: cannot find the PostgreSQL ODBC driver library" >&2
  exit 1
fi
if ! odbcinst -q -d -n "PostgreSQL" 2>/dev/null | grep -qx "Driver=$pg_driver_lib"; then
  tmp=$(mktemp)
  printf '[PostgreSQL]\nDescription=PostgreSQL ODBC driver (Unicode)\nDriver=%s\n' "$pg_driver_lib" >"$tmp"
  $SUDO odbcinst -i -d -f "$tmp" -r >/dev/null
  rm -f "$tmp"
fi
echo "setup: done"
