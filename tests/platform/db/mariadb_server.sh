#!/usr/bin/env bash
# A private MariaDB server for the tests, on loopback, with a data folder of its own.
#
#   mariadb_server.sh start <dir>    set up <dir>/data on first use, start the server on
#                                    a free port, print the port
#   mariadb_server.sh stop <dir>     stop it (the data stays, so start uses it again)
#   mariadb_server.sh restart <dir>  start again on the same port
#   mariadb_server.sh remove <dir>   stop it and delete <dir>
#
# <dir>/port holds the port, <dir>/mysqld.sock the socket. The tests log in as
# "selvantro" with the password "selvantro-test" from 127.0.0.1.
#
# The InnoDB buffer pool and redo log are small for the tests; a benchmark over large
# tables raises them with MARIADB_BUFFER_POOL and MARIADB_LOG_FILE_SIZE (sizes as the
# server takes them, e.g. 3G and 1G), read on each start.
set -euo pipefail

cmd=${1:?command}
dir=${2:?folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
data=$dir/data
sock=$dir/mysqld.sock
pidfile=$dir/mysqld.pid

run_as=()
[ "$(id -u)" -eq 0 ] && run_as=(--user=root)

free_port() {
    if [ -x /usr/bin/python3 ]; then
        /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
        return
    fi
    local p
    for _ in $(seq 200); do
        p=$((20000 + RANDOM % 20000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return
        fi
    done
    echo "no free port" >&2
    return 1
}

install_db() {
    rm -rf "$1"
    mariadb-install-db --no-defaults "${run_as[@]}" --datadir="$1" --tmpdir="$dir/tmp" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
}

# A new data folder is a copy of one set up once beside the build's test folders (the tests
# name them in SELVANTRO_BIN_DIR): mariadb-install-db takes seconds, a copy a fraction of one.
# The copy is never started itself; it is moved into place whole, so a start beside this
# one sees it complete or not at all. False when there is none to copy.
copy_template() {
    [ -n "${SELVANTRO_BIN_DIR:-}" ] && [ -d "$SELVANTRO_BIN_DIR" ] || return 1
    local root=$SELVANTRO_BIN_DIR/../mariadb-template
    local template=$root/data
    if [ ! -d "$template/mysql" ]; then
        mkdir -p "$root" || return 1
        local new
        new=$(mktemp -d "$root/new.XXXXXX") || return 1
        if install_db "$new/data"; then
            mv -T "$new/data" "$template" 2>/dev/null || true # another start's may be there first
        fi
        rm -rf "$new"
        [ -d "$template/mysql" ] || return 1
    fi
    rm -rf "$data"
    cp -a "$template" "$data" && return 0
    rm -rf "$data"
    return 1
}

is_running() {
    [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

start() {
    local port=$1
    # A temporary folder of its own: servers set up side by side would otherwise
    # meet on the same temporary table names in /tmp.
    mkdir -p "$dir/tmp"
    if [ ! -d "$data/mysql" ] && ! copy_template; then
        if ! install_db "$data"; then
            echo "mariadb-install-db failed:" >&2
            tail -20 "$dir/install.log" >&2
            return 1
        fi
    fi
    # Speed over durability: the data is thrown away after the tests.
    # A session of its own. A test may stop the server (SIGSTOP) and expects it to stay
    # stopped; in the caller's process group the kernel would continue it (SIGHUP, then
    # SIGCONT) as soon as that group is orphaned, e.g. when the command that ran the tests
    # in the background ends.
    setsid mariadbd --no-defaults "${run_as[@]}" --datadir="$data" --tmpdir="$dir/tmp" --socket="$sock" --pid-file="$pidfile" \
        --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --log-error="$dir/error.log" \
        --innodb-buffer-pool-size="${MARIADB_BUFFER_POOL:-32M}" --innodb-log-file-size="${MARIADB_LOG_FILE_SIZE:-16M}" --innodb-flush-log-at-trx-commit=0 \
        --innodb-doublewrite=0 --skip-log-bin --max-connections=200 >/dev/null 2>&1 &
    for _ in $(seq 600); do
        if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
            break
        fi
        sleep 0.1
    done
    if ! mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
        echo "MariaDB did not start; see $dir/error.log" >&2
        tail -20 "$dir/error.log" >&2 || true
        return 1
    fi
    mariadb --no-defaults --socket="$sock" -uroot <<'SQL'
CREATE USER IF NOT EXISTS 'selvantro'@'%' IDENTIFIED BY 'selvantro-test';
GRANT ALL PRIVILEGES ON *.* TO 'selvantro'@'%';
FLUSH PRIVILEGES;
SQL
    echo "$port" >"$dir/port"
    echo "$port"
}

stop() {
    if is_running; then
        local pid
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

case $cmd in
start)
    if is_running && [ -f "$dir/port" ]; then
        cat "$dir/port"
        exit 0
    fi
    start "$(free_port)"
    ;;
restart)
    is_running || start "$(cat "$dir/port")"
    ;;
stop)
    stop
    ;;
remove)
    stop
    rm -rf "$dir"
    ;;
*)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
