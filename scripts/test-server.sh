#!/usr/bin/env bash
# Starts or stops a throwaway MariaDB server for the tests.
#
#   test-server.sh start DIR   data directory under DIR, 127.0.0.1 only, a free port;
#                              writes DIR/server.env with the connection parameters
#   test-server.sh stop DIR    stops the server by the PID it recorded and removes its data
#                              (also a server a test left paused with SIGSTOP)
#
# The server runs without a binary log; a fresh database and a user with a
# random password are created on every start. The user may create further
# users and grant them the test database (tests connect with odd credentials).
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
pidfile="$dir/mariadb.pid"
envfile="$dir/server.env"
sock="$dir/mariadb.sock"

find_bin() {
  for b in "$@"; do
    command -v "$b" >/dev/null 2>&1 && { command -v "$b"; return; }
    [ -x "/usr/sbin/$b" ] && { echo "/usr/sbin/$b"; return; }
  done
  echo "test-server: none of $* found; run scripts/setup.sh" >&2
  exit 1
}

stop_server() {
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      # A stopped process would only take the TERM when continued.
      kill -CONT "$pid" 2>/dev/null || true
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$pid" 2>/dev/null; then
        echo "test-server: server $pid did not stop in time; killing it" >&2
        kill -9 "$pid" 2>/dev/null || true
      fi
    fi
    rm -f "$pidfile"
  fi
  rm -rf "$dir/data" "$dir/tmp" "$envfile" "$sock"
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

case "$cmd" in
stop)
  stop_server
  echo "test-server: stopped"
  ;;
start)
  stop_server
  install_db=$(find_bin mariadb-install-db mysql_install_db)
  server=$(find_bin mariadbd mysqld)
  client=$(find_bin mariadb mysql)

  # A temporary folder of its own: two servers set up at once (the suite starts
  # two) would otherwise clash over the bootstrap's temporary tables in /tmp.
  mkdir -p "$dir/tmp"
  "$install_db" --no-defaults --datadir="$dir/data" --user="$(id -un)" --tmpdir="$dir/tmp" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2
    exit 1
  }

  started=""
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    "$server" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$(id -un)" \
      --bind-address=127.0.0.1 --port="$port" --socket="$sock" \
      --pid-file="$pidfile" --log-error="$dir/error.log" \
      --skip-log-bin --skip-name-resolve --innodb-buffer-pool-size=64M \
      --innodb-log-file-size=16M --max-connections=200 \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci >/dev/null 2>&1 &
    bgpid=$!
    for _ in $(seq 1 300); do
      if "$client" --no-defaults -S "$sock" -uroot -e 'SELECT 1' >/dev/null 2>&1; then
        started=yes
        break
      fi
      kill -0 "$bgpid" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$started" ] && break
    kill "$bgpid" 2>/dev/null || true
    wait "$bgpid" 2>/dev/null || true
  done
  if [ -z "$started" ]; then
    echo "test-server: the server did not start; its log follows" >&2
    tail -n 40 "$dir/error.log" >&2 || true
    exit 1
  fi
  # The pid file is written by the server; record the process we started if it is late.
  [ -s "$pidfile" ] || echo "$bgpid" >"$pidfile"

  password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
  database=dorvan_test
  user=dorvan
  "$client" --no-defaults -S "$sock" -uroot <<SQL
CREATE DATABASE $database CHARACTER SET utf8mb4;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON $database.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON $database.* TO '$user'@'localhost' WITH GRANT OPTION;
GRANT PROCESS, CREATE USER ON *.* TO '$user'@'127.0.0.1';
SQL
  umask 077
  cat >"$envfile" <<ENV
DORVAN_TEST_HOST=127.0.0.1
DORVAN_TEST_PORT=$port
DORVAN_TEST_SOCKET=$sock
DORVAN_TEST_DATABASE=$database
DORVAN_TEST_USER=$user
DORVAN_TEST_PASSWORD=$password
DORVAN_TEST_DRIVER=MySQL
DORVAN_TEST_PID=$(cat "$pidfile")
ENV
  echo "test-server: MariaDB (pid $(cat "$pidfile")) on 127.0.0.1:$port"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
