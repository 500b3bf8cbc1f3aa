#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL server for the tests and the demo.
#
#   pg-server.sh start DIR   a new cluster under DIR, 127.0.0.1 only, a free port;
#                            writes DIR/server.env with the connection parameters
#   pg-server.sh stop DIR    stops the server by the PID it recorded and removes its data
#                            (also a server a test left paused with SIGSTOP)
#
# PostgreSQL refuses to run as root: started as root, the script runs the
# server as the package's `postgres` user. When that user cannot reach DIR
# (a build tree under /root, say), the data go to a folder of their own under
# /tmp, which DIR/datadir names and stop removes.
#
# The server listens on TCP only (no unix socket) and asks every user for a
# password. The test user owns a fresh database, may create roles and end its
# own connections; the superuser's password is kept in DIR/admin.env for the
# script alone.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
envfile="$dir/server.env"
adminfile="$dir/admin.env"
datadirfile="$dir/datadir"

bindir=""
for candidate in /usr/lib/postgresql/*/bin; do
  [ -x "$candidate/pg_ctl" ] && bindir=$candidate
done
if [ -z "$bindir" ]; then
  echo "pg-server: no PostgreSQL server found; run scripts/setup.sh" >&2
  exit 1
fi

# Runs a server program as the user the server runs as.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    # From a folder that user can enter: the programs look at their working folder.
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

datadir() {
  if [ -f "$datadirfile" ]; then cat "$datadirfile"; else echo "$dir/data"; fi
}

stop_server() {
  local data pid
  data=$(datadir)
  if [ -f "$data/postmaster.pid" ]; then
    pid=$(head -n1 "$data/postmaster.pid")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      # A stopped process would only take the signal when continued.
      kill -CONT "$pid" 2>/dev/null || true
      # SIGINT: fast shutdown, open connections are ended.
      kill -INT "$pid" 2>/dev/null || true
      for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$pid" 2>/dev/null; then
        echo "pg-server: server $pid did not stop in time; killing it" >&2
        kill -9 "$pid" 2>/dev/null || true
      fi
    fi
  fi
  rm -rf "$data" "$dir/data" "$envfile" "$adminfile" "$datadirfile"
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

random_password() {
  head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'
}

case "$cmd" in
stop)
  stop_server
  echo "pg-server: stopped"
  ;;
start)
  stop_server
  umask 077
  data="$dir/data"
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$data"
    chown postgres: "$data"
    if ! runuser -u postgres -- test -w "$data"; then
      rmdir "$data"
      data=$(mktemp -d /tmp/dorvan-pg.XXXXXX)
      chown postgres: "$data"
      echo "$data" >"$datadirfile"
    fi
  fi

  admin_password=$(random_password)
  password=$(random_password)
  pwfile=$(mktemp)
  trap 'rm -f "$pwfile"' EXIT
  printf '%s\n' "$admin_password" >"$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
  as_server "$bindir/initdb" -D "$data" -U dorvan_admin --pwfile="$pwfile" --auth=scram-sha-256 \
    --encoding=UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
  }
  rm -f "$pwfile"
  printf 'PGPASSWORD=%s\n' "$admin_password" >"$adminfile"

  # Durability is not what a throwaway server is for.
  cat >>"$data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = ''
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF

  started=""
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    if as_server "$bindir/pg_ctl" -D "$data" -l "$data/server.log" -o "-p $port" -w -t 60 start >/dev/null 2>&1; then
      started=yes
      break
    fi
    as_server "$bindir/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true
  done
  if [ -z "$started" ]; then
    echo "pg-server: the server did not start; its log follows" >&2
    tail -n 40 "$data/server.log" >&2 || true
    exit 1
  fi
  pid=$(head -n1 "$data/postmaster.pid")

  database=dorvan_test
  user=dorvan
  PGPASSWORD=$admin_password "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" \
    -U dorvan_admin -d postgres >/dev/null <<SQL
CREATE ROLE $user LOGIN CREATEROLE PASSWORD '$password';
GRANT pg_signal_backend TO $user;
CREATE DATABASE $database OWNER $user ENCODING 'UTF8';
SQL
  cat >"$envfile" <<ENV
DORVAN_TEST_HOST=127.0.0.1
DORVAN_TEST_PORT=$port
DORVAN_TEST_DATABASE=$database
DORVAN_TEST_USER=$user
DORVAN_TEST_PASSWORD=$password
DORVAN_TEST_DRIVER=PostgreSQL
DORVAN_TEST_PID=$pid
ENV
  echo "pg-server: PostgreSQL (pid $pid) on 127.0.0.1:$port"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
