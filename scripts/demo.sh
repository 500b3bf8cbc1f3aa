#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway server and runs the
# example program against it. The server is stopped when the demo ends.
#
#   scripts/demo.sh              MariaDB through the MySQL backend (libkelmor)
#   scripts/demo.sh postgresql   PostgreSQL through its backend (libsarvik)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DORVAN_BUILD_DIR:-$root/build}

case "${1:-mysql}" in
mysql | mariadb)
  server_script=$root/scripts/test-server.sh
  library=libkelmor.so
  server_dir="$build/demo-server"
  ;;
postgresql)
  server_script=$root/scripts/pg-server.sh
  library=libsarvik.so
  server_dir="$build/demo-pg"
  ;;
*)
  echo "usage: $0 [mysql|postgresql]" >&2
  exit 2
  ;;
esac

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"

trap '"$server_script" stop "$server_dir" >/dev/null 2>&1 || true' EXIT
"$server_script" start "$server_dir"
set -a
. "$server_dir/server.env"
set +a

# The password goes to the demo in a file only this user can read: every local user can read a
# program's arguments in the process list.
password_file="$server_dir/demo-password"
(umask 077 && printf '%s\n' "$DORVAN_TEST_PASSWORD" >"$password_file")

# The core finds the backend beside itself (build/lib), as it does once installed.
"$build/examples/dorvan_demo" "DriverLibrary=$library" "Host=$DORVAN_TEST_HOST" "Database=$DORVAN_TEST_DATABASE" \
  "UserName=$DORVAN_TEST_USER" "PasswordFile=$password_file" "ConnStr=PORT=$DORVAN_TEST_PORT"
