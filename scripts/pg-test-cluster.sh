#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests.
#   eval "$(bash scripts/pg-test-cluster.sh start)"   starts one in a new temporary directory and
#                                                   prints the export lines of its address
#   bash scripts/pg-test-cluster.sh stop [DIR]        stops it and removes the directory
#                                                   (DIR defaults to $TS_TEST_POSTGRES_DIR)
#   bash scripts/pg-test-cluster.sh halt|resume DIR   stops the server, keeping its data, and
#                                                   starts it again (a server away mid-run)
# The server runs as an unprivileged user (the "postgres" system user when started as root),
# listens only on a Unix socket inside its directory (no TCP at all), and trusts local logins
# except for members of the role ts_password_login, who must give their password (the tests
# check a refused password with such a role). fsync is off: nothing in it outlives the run.
set -euo pipefail

command="${1:-}"

bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
      echo "$d"
      return 0
    fi
  done
  echo "pg-test-cluster: no PostgreSQL server found under /usr/lib/postgresql (scripts/deps.sh installs it)" >&2
  return 1
}

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$command" in
start)
  bin="$(bindir)"
  dir="$(mktemp -d /tmp/ts-pg.XXXXXX)"
  chmod 755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { echo "pg-test-cluster: no postgres user" >&2; exit 1; }
    chown postgres: "$dir"
  fi
  {
    as_owner "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 \
      --locale=C.UTF-8 --no-sync
    cat >"$dir/data/pg_hba.conf" <<'HBA'
# TYPE  DATABASE  USER                 METHOD
local   all       +ts_password_login   scram-sha-256
local   all       all                  trust
HBA
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
      -o "-c listen_addresses='' -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
    as_owner "$bin/psql" -h "$dir" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
      -c "CREATE ROLE ts_password_login NOLOGIN" \
      -c "CREATE ROLE tstest LOGIN CREATEDB CREATEROLE" \
      -c "CREATE DATABASE tstest OWNER tstest"
  } >"$dir/start.log" 2>&1 || {
    cat "$dir/start.log" >&2
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    exit 1
  }
  echo "export TS_TEST_POSTGRES_DIR='$dir'"
  echo "export TS_TEST_POSTGRES='postgresql://tstest@/tstest?host=$dir'"
  ;;
stop)
  dir="${2:-${TS_TEST_POSTGRES_DIR:-}}"
  if [ -z "$dir" ] || [ ! -d "$dir" ]; then
    exit 0
  fi
  case "$dir" in
  /tmp/ts-pg.*) ;;
  *)
    echo "pg-test-cluster: $dir is not a test cluster" >&2
    exit 1
    ;;
  esac
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$(bindir)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
halt | resume)
  dir="${2:-}"
  case "$dir" in
  /tmp/ts-pg.*) ;;
  *)
    echo "pg-test-cluster: '$dir' is not a test cluster" >&2
    exit 1
    ;;
  esac
  bin="$(bindir)"
  if [ "$command" = halt ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  else
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
      -o "-c listen_addresses='' -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" >/dev/null
  fi
  ;;
*)
  echo "usage: $0 start | stop [DIR] | halt DIR | resume DIR" >&2
  exit 2
  ;;
esac
