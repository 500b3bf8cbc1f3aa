#!/usr/bin/env bash
# Starts, stops and disturbs a throwaway MariaDB Galera cluster for the tests.
#
#   cluster.sh start DIR [NODES]  NODES (default 3) nodes on 127.0.0.1 only, each with its own
#                                 option file, data and temporary folder under DIR, in a free
#                                 block of ports, with a random cluster name; writes DIR/cluster.env
#                                 with the connection parameters. A failed start is tried once more
#                                 on new ports; one that fails again stops what it started and
#                                 removes its data.
#   cluster.sh stop DIR           kills every node by its recorded process id and removes the data
#   cluster.sh kill DIR N         kills node N with SIGKILL, as a crash would (its data stays)
#   cluster.sh stop-node DIR N    shuts node N down cleanly
#   cluster.sh start-node DIR N   starts node N again once the others have dropped it, and waits
#                                 until it has rejoined and caught up
#   cluster.sh isolate DIR N      cuts node N off from the others: it keeps running and answering
#                                 clients, without quorum
#   cluster.sh cut DIR N          starts the isolation of node N and returns at once: for a few
#                                 seconds, until it notices that the others are gone, the node still
#                                 counts itself in the primary component, and a COMMIT waits
#   cluster.sh reconnect DIR N    ends the isolation of node N and waits until it has caught up
#   cluster.sh pause DIR N        stops node N's processes (SIGSTOP): it hangs with its sockets open
#   cluster.sh resume DIR N       lets a paused node N run on
#   cluster.sh heal DIR           resumes paused nodes, starts stopped ones, reconnects isolated ones
#                                 and waits until every node is synced
#   cluster.sh status DIR         one line per node: its number, process id, state and cluster size
#
# DORVAN_CLUSTER_PROVIDER_OPTIONS, when set at start, is added to every node's Galera options
# (for example "evs.keepalive_period=PT0.3S;evs.suspect_timeout=PT1S;evs.inactive_timeout=PT2S"
# to drop a dead node sooner).
#
# Started as root, the servers run as the "mysql" user (a joining node copies its data with an
# rsync daemon, which cannot write the files it receives under root); otherwise as the caller.
# Each node runs in a process group of its own, so stopping it also ends its state-transfer helpers.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
usage() {
  echo "usage: $0 start DIR [NODES] | stop|heal|status DIR" \
    "| kill|stop-node|start-node|isolate|cut|reconnect|pause|resume DIR N" >&2
  exit 2
}
[ -n "$cmd" ] && [ -n "$dir" ] || usage

log() { echo "cluster: $*" >&2; }
die() {
  log "$*"
  exit 1
}

find_bin() {
  for b in "$@"; do
    command -v "$b" >/dev/null 2>&1 && {
      command -v "$b"
      return
    }
    [ -x "/usr/sbin/$b" ] && {
      echo "/usr/sbin/$b"
      return
    }
  done
  die "none of $* found; run scripts/setup.sh"
}

find_provider() {
  for p in /usr/lib/galera/libgalera_smm.so /usr/lib/galera-4/libgalera_smm.so /usr/lib/libgalera_smm.so; do
    [ -f "$p" ] && {
      echo "$p"
      return
    }
  done
  die "the Galera provider (libgalera_smm.so) is missing; run scripts/setup.sh"
}

self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
statefile="$dir/cluster.state"
envfile="$dir/cluster.env"

# The nodes' folders are in DIR/nodes, or, where the servers' user cannot reach DIR (under a
# folder closed to others, as /root is), in a folder under /tmp that DIR/nodes links to.
nodes_root() {
  if [ -L "$dir/nodes" ]; then readlink "$dir/nodes"; else echo "$dir/nodes"; fi
}
node_dir() { echo "$(nodes_root)/node$1"; }
pid_of() { cat "$(node_dir "$1")/server.pid" 2>/dev/null || true; }
# True while process $1 runs (a zombie counts as gone).
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}
# True while node i's recorded process runs and is still that node's server, not a process that
# was given the same id later.
alive() {
  local pid
  pid=$(pid_of "$1")
  [ -n "$pid" ] && running "$pid" &&
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--defaults-file=$(node_dir "$1")/my.cnf"
}

# Ports of node i (from 1): client, group communication, incremental and full state transfer.
client_port() { echo $((base_port + 4 * ($1 - 1))); }
gcomm_port() { echo $((base_port + 4 * ($1 - 1) + 1)); }
ist_port() { echo $((base_port + 4 * ($1 - 1) + 2)); }
sst_port() { echo $((base_port + 4 * ($1 - 1) + 3)); }

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

load_state() {
  [ -f "$statefile" ] || die "no cluster in $dir"
  # shellcheck source=/dev/null
  . "$statefile"
}

check_node() {
  [[ "${1:-}" =~ ^[1-9][0-9]*$ ]] && [ "$1" -le "$nodes" ] || die "no node '${1:-}' (nodes 1 to $nodes)"
}

# Runs SQL as the administrator over node i's socket; prints tab-separated rows without headers.
sql() {
  local i=$1
  shift
  "$client" --no-defaults -S "$(node_dir "$i")/mysqld.sock" -u"$admin" -N -B --connect-timeout=5 -e "$*"
}

# Reads node i's replication status into st_state (e.g. Synced), st_ready (ON or OFF), st_size
# (members it counts), st_primary (Primary or non-Primary) and st_members (client addresses of
# the members); all empty while the node does not answer.
read_status() {
  local rows
  st_state="" st_ready="" st_size="" st_primary="" st_members=""
  rows=$(sql "$1" "SHOW STATUS WHERE Variable_name IN ('wsrep_local_state_comment', 'wsrep_ready',
    'wsrep_cluster_size', 'wsrep_cluster_status', 'wsrep_incoming_addresses')" 2>/dev/null) || return 0
  while IFS=$'\t' read -r name value; do
    case "$name" in
    wsrep_local_state_comment) st_state=$value ;;
    wsrep_ready) st_ready=$value ;;
    wsrep_cluster_size) st_size=$value ;;
    wsrep_cluster_status) st_primary=$value ;;
    wsrep_incoming_addresses) st_members=$value ;;
    esac
  done <<<"$rows"
}

write_option_file() {
  local i=$1 nd members="" j
  nd=$(node_dir "$i")
  for j in $(seq 1 "$nodes"); do
    members="$members${members:+,}127.0.0.1:$(gcomm_port "$j")"
  done
  cat >"$nd/my.cnf" <<CNF
[mysqld]
user=$run_user
datadir=$nd/data
tmpdir=$nd/tmp
socket=$nd/mysqld.sock
pid-file=$nd/mysqld.pid
log-error=$nd/error.log
bind-address=127.0.0.1
port=$(client_port "$i")
skip-name-resolve
skip-log-bin
max-connections=200
character-set-server=utf8mb4
collation-server=utf8mb4_unicode_ci
default-storage-engine=InnoDB
innodb-buffer-pool-size=64M
innodb-log-file-size=16M
innodb-flush-log-at-trx-commit=2
innodb-autoinc-lock-mode=2
binlog-format=ROW
wsrep-on=ON
wsrep-provider=$provider
wsrep-cluster-name=$cluster_name
wsrep-cluster-address=gcomm://$members
wsrep-node-name=node$i
wsrep-node-address=127.0.0.1:$(gcomm_port "$i")
wsrep-node-incoming-address=127.0.0.1:$(client_port "$i")
wsrep-sst-method=rsync
wsrep-sst-receive-address=127.0.0.1:$(sst_port "$i")
wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$(gcomm_port "$i");ist.recv_addr=127.0.0.1:$(ist_port "$i");gcache.size=32M${extra_options:+;$extra_options}"
CNF
}

# Starts node i in a process group of its own and records its process id.
launch() {
  local i=$1 nd pid
  shift
  nd=$(node_dir "$i")
  rm -f "$nd/mysqld.sock" "$nd/mysqld.pid"
  TMPDIR="$nd/tmp" setsid "$server" --defaults-file="$nd/my.cnf" "$@" </dev/null >>"$nd/console.log" 2>&1 &
  pid=$!
  echo "$pid" >"$nd/server.pid"
}

# After a crash the saved state has no position; the server can read it back from its own data,
# as a service manager would do before starting it. With the position known, the node catches
# up with the writes it missed instead of copying all data again. Prints the start option.
recovered_position() {
  local nd position
  nd=$(node_dir "$1")
  grep -q '^seqno: *-1' "$nd/data/grastate.dat" 2>/dev/null || return 0
  TMPDIR="$nd/tmp" "$server" --defaults-file="$nd/my.cnf" --wsrep-recover --log-error="$nd/recover.log" \
    </dev/null >/dev/null 2>&1 || true
  position=$(sed -n 's/.*WSREP: Recovered position: *\([0-9a-f-]*:-\{0,1\}[0-9]*\).*/\1/p' "$nd/recover.log" | tail -n1)
  [ -n "$position" ] && echo "--wsrep-start-position=$position"
}

# Waits until node i is synced with the cluster and ready for clients (or fails after $2 seconds).
wait_synced() {
  local i=$1 deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    alive "$i" || {
      log "node $i exited; the end of its log follows"
      tail -n 30 "$(node_dir "$i")/error.log" >&2 || true
      return 1
    }
    read_status "$i"
    [ "$st_state" = Synced ] && [ "$st_ready" = ON ] && return 0
    sleep 0.2
  done
  log "node $i did not catch up in $2 s; the end of its log follows"
  tail -n 30 "$(node_dir "$i")/error.log" >&2 || true
  return 1
}

# Waits until every node is synced and counts all nodes as members. A node that was paused or cut
# off may still report the membership it had before, until it notices that it was dropped.
wait_all_synced() {
  local deadline=$((SECONDS + $1)) i pending
  while true; do
    pending=""
    for i in $(seq 1 "$nodes"); do
      alive "$i" || {
        log "node $i is not running"
        return 1
      }
      read_status "$i"
      [ "$st_state" = Synced ] && [ "$st_ready" = ON ] && [ "$st_size" = "$nodes" ] || pending="$pending $i"
    done
    [ -z "$pending" ] && return 0
    [ $SECONDS -lt "$deadline" ] || break
    sleep 0.2
  done
  log "nodes$pending did not join all others in $1 s"
  return 1
}

# Waits until no running node other than i still counts i as a member. A crashed node that
# comes back while the others still wait for it is admitted only much later.
wait_dropped() {
  local i=$1 deadline=$((SECONDS + 30)) j pending
  while [ $SECONDS -lt $deadline ]; do
    pending=""
    for j in $(seq 1 "$nodes"); do
      [ "$j" -ne "$i" ] && alive "$j" || continue
      read_status "$j"
      case ",$st_members," in *",127.0.0.1:$(client_port "$i"),"*) pending=yes ;; esac
    done
    [ -z "$pending" ] && return 0
    sleep 0.2
  done
  log "the other nodes still count node $i as a member after 30 s"
  return 1
}

# Waits until node i has lost the primary component.
wait_non_primary() {
  local i=$1 deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do
    read_status "$i"
    [ "$st_primary" = non-Primary ] && return 0
    sleep 0.2
  done
  log "node $i still belongs to the primary component after 30 s"
  return 1
}

# Sends a signal to the process groups of the given process ids: each server together with any
# state-transfer helper it started.
signal_groups() {
  local signal=$1 pid
  shift
  for pid in "$@"; do
    kill -s "$signal" -- "-$pid" 2>/dev/null || kill -s "$signal" "$pid" 2>/dev/null || true
  done
}

# Whether every thread of process $1 is stopped (state T), waiting up to 10 s.
wait_stopped() {
  local pid=$1 task state stopped
  for _ in $(seq 1 100); do
    stopped=yes
    for task in /proc/"$pid"/task/*/stat; do
      # pid (name) state ...: the name may hold blanks, the state follows its ')'.
      state=$(sed -E 's/.*\) ([A-Za-z]).*/\1/' "$task" 2>/dev/null) || continue
      case "$state" in T | t) ;; *) stopped="" ;; esac
    done
    [ -n "$stopped" ] && return 0
    sleep 0.1
  done
  return 1
}

# Stops the given process ids with SIGTERM, then SIGKILL after 30 s; returns once they are gone.
stop_pids() {
  local pid waiting
  [ $# -gt 0 ] || return 0
  signal_groups TERM "$@"
  # A paused server acts on the signal only once it runs again.
  signal_groups CONT "$@"
  for _ in $(seq 1 300); do
    waiting=""
    for pid in "$@"; do running "$pid" && waiting=yes; done
    [ -z "$waiting" ] && break
    sleep 0.1
  done
  if [ -n "$waiting" ]; then
    log "servers did not stop within 30 s; killing them"
  fi
  # Also ends helpers left in a group after its server went.
  signal_groups KILL "$@"
  for pid in "$@"; do
    while running "$pid"; do sleep 0.1; done
  done
}

# Ends every node at once, with SIGKILL: its data is removed right after, so a clean shutdown
# (several seconds of leaving the cluster) would buy nothing.
stop_all() {
  local nd i pid pids=() root
  root=$(nodes_root)
  for nd in "$root"/node*; do
    [ -d "$nd" ] || continue
    i=${nd##*/node}
    if alive "$i"; then pids+=("$(pid_of "$i")"); fi
  done
  signal_groups KILL "${pids[@]}"
  for pid in "${pids[@]}"; do
    while running "$pid"; do sleep 0.05; done
  done
  # A linked folder is removed only if it is one this script made.
  case "$root" in "$dir/nodes" | /tmp/dorvan-cluster.*) rm -rf "$root" ;; esac
  rm -rf "$dir/nodes" "$envfile" "$statefile" "$dir/init.sql"
}

start_cluster() {
  local i nd password root
  install_db=$(find_bin mariadb-install-db mysql_install_db)
  server=$(find_bin mariadbd mysqld)
  client=$(find_bin mariadb mysql)
  provider=$(find_provider)
  command -v rsync >/dev/null 2>&1 || die "rsync is missing; run scripts/setup.sh"
  if [ "$(id -u)" -eq 0 ]; then
    run_user=mysql
    admin=root
    id mysql >/dev/null 2>&1 || die "the mysql user is missing; run scripts/setup.sh"
  else
    run_user=$(id -un)
    admin=$run_user
  fi
  cluster_name="dorvan-$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  extra_options=${DORVAN_CLUSTER_PROVIDER_OPTIONS:-}

  # Below the range the system hands out for outgoing connections, so that no client socket
  # takes a port between this check and the servers' start.
  for _ in $(seq 1 50); do
    base_port=$((20000 + 4 * (RANDOM % 3000)))
    local free=yes
    for p in $(seq "$base_port" $((base_port + 4 * nodes - 1))); do
      port_in_use "$p" && {
        free=""
        break
      }
    done
    [ -n "$free" ] && break
  done
  [ -n "$free" ] || die "no free block of $((4 * nodes)) ports found"

  mkdir -p "$dir/nodes"
  if [ "$run_user" != "$(id -un)" ]; then
    chown "$run_user:" "$dir/nodes"
    if ! runuser -u "$run_user" -- test -w "$dir/nodes"; then
      rmdir "$dir/nodes"
      root=$(mktemp -d /tmp/dorvan-cluster.XXXXXXXX)
      chmod 755 "$root"
      chown "$run_user:" "$root"
      ln -s "$root" "$dir/nodes"
      log "$run_user cannot reach $dir; the nodes' folders are in $root"
    fi
  fi
  for i in $(seq 1 "$nodes"); do
    nd=$(node_dir "$i")
    mkdir -p "$nd/data" "$nd/tmp"
    write_option_file "$i"
    [ "$run_user" = "$(id -un)" ] || chown -R "$run_user:" "$nd"
  done
  cat >"$statefile" <<STATE
nodes=$nodes
base_port=$base_port
run_user=$run_user
admin=$admin
server=$server
client=$client
provider=$provider
cluster_name=$cluster_name
STATE

  # Only the first node is initialised, with the test database and user; the others receive its
  # data when they join, so no two initialisations run side by side.
  password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
  database=dorvan_test
  user=dorvan
  nd=$(node_dir 1)
  (
    umask 077
    cat >"$dir/init.sql" <<SQL
FLUSH PRIVILEGES;
CREATE DATABASE $database CHARACTER SET utf8mb4;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON $database.* TO '$user'@'127.0.0.1';
GRANT ALL PRIVILEGES ON $database.* TO '$user'@'localhost';
GRANT PROCESS ON *.* TO '$user'@'127.0.0.1';
SQL
  )
  "$install_db" --no-defaults --datadir="$nd/data" --user="$run_user" --tmpdir="$nd/tmp" \
    --innodb-log-file-size=16M --auth-root-authentication-method=socket --skip-test-db \
    --extra-file="$dir/init.sql" >"$nd/install.log" 2>&1 || {
    rm -f "$dir/init.sql"
    cat "$nd/install.log" >&2
    return 1
  }
  rm -f "$dir/init.sql"

  launch 1 --wsrep-new-cluster
  wait_synced 1 60 || return 1
  # Joiners start together; the donor serves their transfers one after the other.
  for i in $(seq 2 "$nodes"); do
    launch "$i"
  done
  for i in $(seq 2 "$nodes"); do
    wait_synced "$i" 120 || return 1
  done
  wait_all_synced 30 || return 1

  local ports="" sockets=""
  for i in $(seq 1 "$nodes"); do
    ports="$ports${ports:+,}$(client_port "$i")"
    sockets="$sockets${sockets:+,}$(node_dir "$i")/mysqld.sock"
  done
  (
    umask 077
    cat >"$envfile" <<ENV
DORVAN_CLUSTER_NODES=$nodes
DORVAN_CLUSTER_HOST=127.0.0.1
DORVAN_CLUSTER_PORTS=$ports
DORVAN_CLUSTER_SOCKETS=$sockets
DORVAN_CLUSTER_DATABASE=$database
DORVAN_CLUSTER_USER=$user
DORVAN_CLUSTER_PASSWORD=$password
DORVAN_CLUSTER_DRIVER=MySQL
DORVAN_CLUSTER_NAME=$cluster_name
DORVAN_CLUSTER_DIR=$dir
DORVAN_CLUSTER_SCRIPT=$self
ENV
  )
}

case "$cmd" in
start)
  nodes=${3:-3}
  [[ "$nodes" =~ ^[1-9]$ ]] || die "NODES must be a number from 1 to 9"
  # Written into the option files, so nothing that could end the value or the line.
  [[ "${DORVAN_CLUSTER_PROVIDER_OPTIONS:-}" =~ ^[A-Za-z0-9_.=\;:/\ -]*$ ]] ||
    die "DORVAN_CLUSTER_PROVIDER_OPTIONS may hold only name=value pairs separated by semicolons"
  stop_all
  began=$SECONDS
  # A failed or interrupted start leaves nothing behind. A failed attempt (a port taken in the
  # meantime, a transfer that broke off) is made once more, on new ports. Each attempt runs as a
  # process of its own, in which every failing step ends the attempt.
  clean_up_failed_start() {
    local rc=$?
    if [ $rc -ne 0 ]; then
      log "start failed; cleaning up"
      stop_all
    fi
  }
  trap clean_up_failed_start EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if ! "$self" start-attempt "$dir" "$nodes"; then
    log "the first attempt failed; trying again"
    stop_all
    "$self" start-attempt "$dir" "$nodes"
  fi
  trap - EXIT INT TERM
  nodes=$(sed -n 's/^nodes=//p' "$statefile")
  started=""
  for i in $(seq 1 "$nodes"); do started="$started $(pid_of "$i")"; done
  log "$nodes nodes (pids$started) on 127.0.0.1 ports $(grep PORTS "$envfile" | cut -d= -f2), started in $((SECONDS - began)) s"
  ;;
start-attempt)
  nodes=$3
  start_cluster
  ;;
stop)
  stop_all
  log "stopped"
  ;;
kill | stop-node | start-node | isolate | cut | reconnect | pause | resume)
  load_state
  node=${3:-}
  check_node "$node"
  case "$cmd" in
  kill)
    alive "$node" || die "node $node is not running"
    pid=$(pid_of "$node")
    signal_groups KILL "$pid"
    while running "$pid"; do sleep 0.05; done
    # The first thread to exit makes the process a zombie while its other threads
    # may still hold its sockets: a client could still be taken in, then reset.
    while ss -Hltn "sport = :$(client_port "$node")" 2>/dev/null | grep -q .; do sleep 0.05; done
    ;;
  stop-node)
    alive "$node" || die "node $node is not running"
    stop_pids "$(pid_of "$node")"
    ;;
  start-node)
    alive "$node" && die "node $node is running"
    wait_dropped "$node"
    # shellcheck disable=SC2046 # the option or nothing
    launch "$node" $(recovered_position "$node")
    wait_synced "$node" 120
    ;;
  isolate)
    alive "$node" || die "node $node is not running"
    sql "$node" "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'"
    wait_non_primary "$node"
    wait_dropped "$node"
    ;;
  cut)
    alive "$node" || die "node $node is not running"
    sql "$node" "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'"
    ;;
  reconnect)
    alive "$node" || die "node $node is not running"
    sql "$node" "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'"
    wait_synced "$node" 60
    ;;
  pause)
    alive "$node" || die "node $node is not running"
    signal_groups STOP "$(pid_of "$node")"
    # The signal reaches the threads one by one; a thread not yet stopped could
    # still answer a client, so return only once every one has stopped.
    wait_stopped "$(pid_of "$node")" || die "node $node did not stop within 10 s"
    ;;
  resume)
    alive "$node" || die "node $node is not running"
    signal_groups CONT "$(pid_of "$node")"
    ;;
  esac
  log "$cmd $node: done"
  ;;
heal)
  # Brings every node back into the cluster, whatever a test left behind.
  load_state
  for i in $(seq 1 "$nodes"); do
    if alive "$i"; then signal_groups CONT "$(pid_of "$i")"; fi
  done
  if wait_all_synced 0 2>/dev/null; then
    log "all $nodes nodes synced"
    exit 0
  fi
  for i in $(seq 1 "$nodes"); do
    if ! alive "$i"; then
      wait_dropped "$i"
      # shellcheck disable=SC2046 # the option or nothing
      launch "$i" $(recovered_position "$i")
      wait_synced "$i" 120
    elif read_status "$i" && [ "$st_primary" != Primary ]; then
      sql "$i" "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'" || true
    fi
  done
  wait_all_synced 120
  log "all $nodes nodes synced"
  ;;
status)
  load_state
  for i in $(seq 1 "$nodes"); do
    if alive "$i"; then
      read_status "$i"
      if [ -n "$st_state" ]; then
        echo "node$i pid $(pid_of "$i") $st_state $st_primary size $st_size"
      else
        echo "node$i pid $(pid_of "$i") not answering"
      fi
    else
      echo "node$i down"
    fi
  done
  ;;
*)
  usage
  ;;
esac
