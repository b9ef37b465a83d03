#!/usr/bin/env bash
# The PostgreSQL server the database tests run against, made and ended by the tests themselves:
# Debian's postgresql package's binaries, a cluster made by initdb in a folder of the build tree,
# no TCP at all (listen_addresses empty), its Unix socket in that folder, which only its owner
# can enter. Where the tests run as root, the server runs as the package's postgres account.
#   server.sh find         prints the folder of the server's binaries, or why there is none (exit 1)
#   server.sh start DIR    a new cluster in DIR, started; without binaries DIR/skipped says why
#                          (exit 77, which ctest counts as skipped)
#   server.sh stop DIR     stops the server named by DIR's postmaster.pid, then removes DIR
#   server.sh crash DIR    stops it at once, as a crash would (pg_ctl stop -m immediate)
#   server.sh restart DIR  starts it again after a crash
# The tests read DIR/bindir (the binaries' folder) and connect with host=DIR user=postgres.
set -uo pipefail

# The newest installed server's binaries.
find_bindir() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/postgres" ]; then
    echo "no PostgreSQL server binaries under /usr/lib/postgresql (apt-get install postgresql)"
    return 1
  fi
  echo "$bindir"
}

# Runs a command as the server's owner: the postgres account where this runs as root.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=postgres --regid=postgres --init-groups -- "$@"
  else
    "$@"
  fi
}

# Stops the server whose postmaster.pid is in DIR/data, if it runs: a fast shutdown, then a kill.
stop_server() {
  local pidfile=$1/data/postmaster.pid pid
  [ -f "$pidfile" ] || return 0
  pid=$(head -n 1 "$pidfile")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -INT "$pid" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
}

# Starts the cluster in $dir/data with the binaries of $bindir: no TCP, the socket in $dir.
start_server() {
  as_owner "$bindir/pg_ctl" start --pgdata="$dir/data" --wait --log="$dir/server.log" \
    --options="-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c max_connections=50" \
    > /dev/null || { cat "$dir/server.log"; exit 1; }
}

skip() {
  echo "$1" > "$dir/skipped"
  echo "database tests skipped: $1"
  exit 77
}

case ${1:-} in
find)
  find_bindir
  ;;
start)
  dir=$2
  stop_server "$dir"
  rm -rf "$dir"
  mkdir -p "$dir"
  bindir=$(find_bindir) || skip "$bindir"
  # A Unix socket's path has room for 107 bytes.
  socket="$dir/.s.PGSQL.5432"
  [ ${#socket} -le 107 ] || skip "the server's socket path would be longer than a socket's 107 bytes: $socket"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres > /dev/null 2>&1 || skip "the tests run as root and there is no postgres account to run the server"
    chown postgres: "$dir"
    as_owner test -w "$dir" || skip "the postgres account cannot reach $dir"
  fi
  chmod 0700 "$dir"
  as_owner "$bindir/initdb" --pgdata="$dir/data" --username=postgres --auth=trust --encoding=UTF8 \
    --locale=C --no-sync > "$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; exit 1; }
  start_server
  echo "$bindir" > "$dir/bindir"
  echo "PostgreSQL server started in $dir ($bindir)"
  ;;
crash)
  dir=$2
  bindir=$(cat "$dir/bindir")
  as_owner "$bindir/pg_ctl" stop --pgdata="$dir/data" --mode=immediate --wait > /dev/null
  ;;
restart)
  dir=$2
  bindir=$(cat "$dir/bindir")
  start_server
  ;;
stop)
  dir=$2
  stop_server "$dir"
  rm -rf "$dir"
  ;;
*)
  echo "usage: server.sh find | start DIR | stop DIR | crash DIR | restart DIR" >&2
  exit 2
  ;;
esac
