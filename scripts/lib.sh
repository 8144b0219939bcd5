# shellcheck shell=bash
# Helpers shared by scripts/run, scripts/test and bench/run. Sourced, never run.
#
# Environment:
#   ROVANTA_BUILD_DIR   build directory (default: build/ in the repository)
#   ROVANTA_CMAKE_ARGS  extra arguments for the CMake configure step, e.g. -DROVANTA_SANITIZE=ON

ROVANTA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROVANTA_BUILD=${ROVANTA_BUILD_DIR:-$ROVANTA_ROOT/build}

# What building needs (qt6-base-dev pulls in the GL headers that find_package(Qt6 Gui) asks for;
# libgl-dev is named anyway so the list says what configure needs; the charts' CMake files ask for Qt's
# OpenGL ones, which qt6-charts-dev does not bring), and what the program needs
# to show Arabic text and emoji (it reaches its database through libmariadb itself). The repaint benchmark's probe talks to the X
# server itself (libxcb1-dev, libxcb-damage0-dev).
# shellcheck disable=SC2034 # used by the scripts that source this file
ROVANTA_BUILD_PACKAGES=(cmake g++ ninja-build pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libx11-dev libsodium-dev libmariadb-dev libssl-dev
    libxcb1-dev libxcb-damage0-dev
    dpkg-dev) # dpkg-dev: the package's dependencies are read off the built binary
# shellcheck disable=SC2034
ROVANTA_SERVER_PACKAGES=(mariadb-server mariadb-client)
# shellcheck disable=SC2034
ROVANTA_FONT_PACKAGES=(fonts-dejavu-core fonts-kacst-one fonts-noto-color-emoji)
# What the suites that use an X server of their own need on top: the server, xprop to read a window's
# title as a window manager does (tests/support/X11Titles.h), and setxkbmap with the layouts it sets, to
# give the session a keyboard layout list (tests/ui/TestDesktop.cpp), and pdftotext and pdftoppm to read
# back the PDF files the program writes.
# shellcheck disable=SC2034
ROVANTA_DISPLAY_TEST_PACKAGES=(xvfb x11-utils x11-xkb-utils xkb-data poppler-utils)
# What checking a built package needs on top.
# shellcheck disable=SC2034
ROVANTA_PACKAGE_PACKAGES=(lintian desktop-file-utils appstream)

rovanta_say() { printf 'rovanta: %s\n' "$*" >&2; }
rovanta_die() {
    rovanta_say "$*"
    exit 1
}

# --- Debian packages ---------------------------------------------------------------------------

# Installs whichever of the given Debian packages are missing: one apt-get update, one install.
rovanta_ensure_packages() {
    local missing=() pkg
    if ! command -v dpkg-query >/dev/null 2>&1; then
        rovanta_say "not a Debian system: make sure these are installed: $*"
        return 0
    fi
    for pkg in "$@"; do
        if [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || rovanta_die "missing packages and no sudo to install them: ${missing[*]}"
        sudo=(sudo)
    fi
    rovanta_say "installing ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# --- Build ---------------------------------------------------------------------------------------

# Configures the build directory when it is not configured yet (or when extra CMake arguments are
# given), then builds incrementally. Arguments are passed to `cmake --build` (e.g. --target x).
# shellcheck disable=SC2120 # the arguments are optional
rovanta_build() {
    local configure=() extra=()
    read -r -a extra <<<"${ROVANTA_CMAKE_ARGS:-}"
    if [ ! -f "$ROVANTA_BUILD/CMakeCache.txt" ]; then
        command -v ninja >/dev/null 2>&1 && configure=(-G Ninja)
    elif [ -f "$ROVANTA_BUILD/build.ninja" ] || [ -f "$ROVANTA_BUILD/Makefile" ]; then
        # Configured already: the build step re-runs CMake by itself when a CMakeLists.txt changes.
        [ ${#extra[@]} -eq 0 ] && configure=(skip)
    fi
    if [ "${configure[*]:-}" != skip ]; then
        cmake -S "$ROVANTA_ROOT" -B "$ROVANTA_BUILD" "${configure[@]}" "${extra[@]}"
    fi
    cmake --build "$ROVANTA_BUILD" -j "$(nproc 2>/dev/null || echo 2)" "$@"
}

# --- Cleanup on exit -------------------------------------------------------------------------------

# Servers this process started and temporary directories it made; rovanta_cleanup (the EXIT trap)
# stops the one and removes the other whatever way the script ends.
ROVANTA_CLEANUP_PIDS=()
ROVANTA_CLEANUP_DIRS=()
ROVANTA_SERVER_ARGS=()

rovanta_cleanup() {
    set +e
    local pid dir
    for pid in "${ROVANTA_CLEANUP_PIDS[@]}"; do
        rovanta_server_stop "$pid"
    done
    for dir in "${ROVANTA_CLEANUP_DIRS[@]}"; do
        rm -rf -- "$dir"
    done
}

rovanta_trap_cleanup() {
    trap rovanta_cleanup EXIT
    # Make Ctrl-C and kill end the script through the EXIT trap.
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# --- MariaDB server --------------------------------------------------------------------------------

# The account that the server's unix_socket authentication maps the current OS user to.
rovanta_os_user() { id -un; }

# The mariadb command-line client as the server's administrator, through the server's socket.
# Usage: rovanta_admin_sql SOCKET [mariadb arguments...]
rovanta_admin_sql() {
    local socket=$1
    shift
    mariadb --no-defaults --default-character-set=utf8mb4 --socket="$socket" -u"$(rovanta_os_user)" "$@"
}

# True when a process with this PID exists and has not yet exited (a zombie counts as ended).
rovanta_pid_running() {
    local stat rest
    [ -n "${1:-}" ] && [ -r "/proc/$1/stat" ] || return 1
    read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
    rest=${stat##*) }
    [ "${rest%% *}" != Z ]
}

# True when PID is a running MariaDB server.
rovanta_pid_is_mariadbd() {
    rovanta_pid_running "$1" || return 1
    local comm
    read -r comm <"/proc/$1/comm" 2>/dev/null || return 1
    [ "$comm" = mariadbd ] || [ "$comm" = mysqld ]
}

# True when something accepts connections on this loopback port.
rovanta_port_in_use() {
    if command -v ss >/dev/null 2>&1 && [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]; then
        return 0
    fi
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Prints a loopback port that nothing listens on, tried at random in 20000-59999.
rovanta_free_port() {
    local i port
    for ((i = 0; i < 100; i++)); do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        if ! rovanta_port_in_use "$port"; then
            echo "$port"
            return 0
        fi
    done
    rovanta_die "found no free loopback port"
}

# Creates the system tables in DATADIR unless they are there already. A half-made directory from an
# interrupted run is never used: the tables are made aside and moved into place when complete.
rovanta_server_install() {
    local datadir=$1 log=$1.install.log
    [ -d "$datadir/mysql" ] && return 0
    rm -rf -- "$datadir.new"
    mkdir -p "$(dirname "$datadir")" "$datadir.tmp"
    # A server starting elsewhere on the machine deletes every "#sql" file in its temporary folder: one of
    # the server's own keeps its temporary tables out of reach (rovanta_server_launch uses it too).
    if ! mariadb-install-db --no-defaults --datadir="$datadir.new" --tmpdir="$datadir.tmp" --user="$(rovanta_os_user)" \
        --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
        --innodb-log-file-size=16M --innodb-buffer-pool-size=64M >"$log" 2>&1; then
        cat "$log" >&2
        rovanta_die "mariadb-install-db failed (log above)"
    fi
    rm -rf -- "$datadir"
    mv -- "$datadir.new" "$datadir"
}

# Starts a server on DATADIR in the background, listening on 127.0.0.1:PORT and on SOCKET only, with the
# ed25519 plug-in that members' own accounts sign in with, accounts blocked after 10 wrong passwords, and
# the event scheduler, which puts the public accounts back every minute. Its buffer pool holds a small
# base and the searches' folded copy of it, which every search reads whole.
# Extra arguments go to mariadbd. Sets ROVANTA_SERVER_PID; rovanta_server_wait then waits for it.
# Usage: rovanta_server_launch DATADIR SOCKET PORT PIDFILE LOGFILE [mariadbd options...]
rovanta_server_launch() {
    local datadir=$1 socket=$2 port=$3 pidfile=$4 log=$5
    shift 5
    # Messages from earlier runs would only hide this run's.
    : >"$log"
    mkdir -p "$datadir.tmp"
    mariadbd --no-defaults --user="$(rovanta_os_user)" --datadir="$datadir" --tmpdir="$datadir.tmp" --socket="$socket" \
        --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$pidfile" \
        --log-error="$log" --skip-log-bin --innodb-log-file-size=16M --innodb-buffer-pool-size=128M \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --plugin-load-add=auth_ed25519 --max-password-errors=10 --event-scheduler=ON "$@" </dev/null >/dev/null 2>&1 &
    ROVANTA_SERVER_PID=$!
}

# Waits until the server with PID answers on SOCKET. On failure prints the server's log and
# returns 1 (2 when the port was taken meanwhile, so that the caller may try another).
# Usage: rovanta_server_wait PID SOCKET LOGFILE
rovanta_server_wait() {
    local pid=$1 socket=$2 log=$3 deadline=$((SECONDS + 60))
    until mariadb-admin --no-defaults --socket="$socket" -u"$(rovanta_os_user)" --connect-timeout=2 \
        ping >/dev/null 2>&1; do
        if ! rovanta_pid_running "$pid"; then
            wait "$pid" 2>/dev/null || true
            if grep -q 'Address already in use' "$log" 2>/dev/null; then
                return 2
            fi
            cat "$log" >&2
            rovanta_say "the MariaDB server stopped while starting (its log is above)"
            return 1
        fi
        if ((SECONDS >= deadline)); then
            cat "$log" >&2
            rovanta_say "the MariaDB server did not answer within 60 s (its log is above)"
            return 1
        fi
        sleep 0.1
    done
}

# Stops the server with this PID and waits until it has gone (a forced kill after 60 s).
rovanta_server_stop() {
    local pid=$1 i=0
    if rovanta_pid_running "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        while rovanta_pid_running "$pid" && ((i < 600)); do
            sleep 0.1
            i=$((i + 1))
        done
        if rovanta_pid_running "$pid"; then
            rovanta_say "the MariaDB server (PID $pid) did not stop; killing it"
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    # Reaps it when it is a child of this shell; otherwise there is nothing to wait for.
    wait "$pid" 2>/dev/null || true
}

# A throwaway server in a new temporary directory, stopped and removed when the script exits.
# ROVANTA_SERVER_ARGS (an array) may hold extra options for mariadbd.
# Sets ROVANTA_SERVER_PID, ROVANTA_SERVER_PORT, ROVANTA_SERVER_SOCKET and ROVANTA_SERVER_DIR.
rovanta_throwaway_server() {
    ROVANTA_SERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/rovanta-db.XXXXXX")
    ROVANTA_CLEANUP_DIRS+=("$ROVANTA_SERVER_DIR")
    rovanta_trap_cleanup
    ROVANTA_SERVER_SOCKET=$ROVANTA_SERVER_DIR/mysqld.sock
    local dir=$ROVANTA_SERVER_DIR attempt status
    rovanta_server_install "$dir/data"
    for attempt in 1 2 3; do
        ROVANTA_SERVER_PORT=$(rovanta_free_port)
        # Its data is thrown away afterwards, so durability is traded for speed.
        rovanta_server_launch "$dir/data" "$ROVANTA_SERVER_SOCKET" "$ROVANTA_SERVER_PORT" "$dir/mariadbd.pid" \
            "$dir/mariadbd.log" --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-fast-shutdown=2 \
            "${ROVANTA_SERVER_ARGS[@]}"
        ROVANTA_CLEANUP_PIDS+=("$ROVANTA_SERVER_PID")
        status=0
        rovanta_server_wait "$ROVANTA_SERVER_PID" "$ROVANTA_SERVER_SOCKET" "$dir/mariadbd.log" || status=$?
        [ "$status" -eq 0 ] && break
        if [ "$status" -eq 2 ]; then
            # Another process took the port between the check and the bind: try another one.
            [ "$attempt" -lt 3 ] && continue
            cat "$dir/mariadbd.log" >&2
        fi
        rovanta_die "could not start a throwaway MariaDB server"
    done
    rovanta_say "throwaway MariaDB server on 127.0.0.1:$ROVANTA_SERVER_PORT (PID $ROVANTA_SERVER_PID)"
}

# The files that make a clients' database, in the order db/order gives, one path a line; with
# --after-schema, those after db/schema.sql (the accounts, the routines, the grants and the mends).
rovanta_db_files() {
    local name skip=${1:-}
    while IFS= read -r name; do
        name=${name%%#*}
        name=${name//[[:space:]]/}
        [ -n "$name" ] || continue
        if [ "$skip" = --after-schema ] && [ "$name" = schema.sql ]; then continue; fi
        printf '%s\n' "$ROVANTA_ROOT/db/$name"
    done <"$ROVANTA_ROOT/db/order"
}

# The text of those files, one after another, for one client session. Usage: rovanta_db_sql [--after-schema]
rovanta_db_sql() {
    local file
    while IFS= read -r file; do
        cat -- "$file"
    done < <(rovanta_db_files "$@")
}

# Applies the schema to database DB through SOCKET as the server's administrator: the tables and their
# history (db/schema.sql), then members' accounts, roles, routines and grants (the files db/order lists
# after it; accounts.sql installs the ed25519 plug-in where it is missing). Usage: rovanta_load_schema SOCKET DB
rovanta_load_schema() {
    local socket=$1 db=$2 file
    while IFS= read -r file; do
        rovanta_admin_sql "$socket" "$db" <"$file"
    done < <(rovanta_db_files)
}

# --- Certificates for encrypted links ----------------------------------------------------------------

# Makes, in DIR, a private certificate authority (ca.pem) and what a test needs around it:
#   server-cert.pem, server-key.pem      issued by it for 127.0.0.1 and localhost
#   elsewhere-cert.pem, elsewhere-key.pem issued by it for another host name
#   wrong-ca.pem                          an unrelated authority, which issued none of them
# Keys stay readable by the owner only. Usage: rovanta_make_test_certificates DIR
rovanta_make_test_certificates() {
    local dir=$1 name
    command -v openssl >/dev/null 2>&1 || rovanta_die "openssl is needed to make the test certificates"
    mkdir -p "$dir"
    (
        umask 077
        cd "$dir"
        openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Rovanta test authority" \
            -keyout ca-key.pem -out ca.pem
        openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Rovanta unrelated authority" \
            -keyout wrong-ca-key.pem -out wrong-ca.pem
        for name in server elsewhere; do
            local subject=127.0.0.1 alt='subjectAltName=IP:127.0.0.1,DNS:localhost'
            if [ "$name" = elsewhere ]; then
                subject=db.elsewhere.example
                alt='subjectAltName=DNS:db.elsewhere.example'
            fi
            openssl req -newkey rsa:2048 -nodes -subj "/CN=$subject" -keyout "$name-key.pem" -out "$name.csr"
            printf '%s\n' "$alt" >"$name.ext"
            openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 7 \
                -extfile "$name.ext" -out "$name-cert.pem"
        done
        # The server reads its key as whoever runs it, which is this user here.
        chmod 644 ./*.pem
        chmod 600 ca-key.pem wrong-ca-key.pem
    ) >"$dir/openssl.log" 2>&1 || {
        cat "$dir/openssl.log" >&2
        rovanta_die "could not make the test certificates (openssl's output is above)"
    }
}

# Random text for passwords: letters and digits.
rovanta_random_password() {
    local pw
    pw=$(head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    printf '%s\n' "${pw:0:24}"
}

# --- Galera cluster on loopback -------------------------------------------------------------------

# What scripts/cluster needs on top of a single server: the replication library, and rsync, with
# which a joining node receives a copy of the data.
# shellcheck disable=SC2034
ROVANTA_CLUSTER_PACKAGES=(galera-4 mariadb-server mariadb-client rsync)

# Where scripts/cluster keeps a cluster's settings, ports, password and nodes.
rovanta_cluster_dir() {
    printf '%s\n' "${ROVANTA_CLUSTER_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/rovanta/cluster}"
}

# Prints a free loopback port below the kernel's range for outgoing connections. A cluster keeps its
# ports across restarts, and a port in that range may meanwhile be the local end of some connection
# (the nodes' own links to each other among them), which would keep the node from binding it again.
rovanta_free_steady_port() {
    local low=32768 i port span
    read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
    span=$((low - 20000))
    [ "$span" -ge 1000 ] || span=12768 # an unusual range: fall back to the usual one's gap
    for ((i = 0; i < 100; i++)); do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % span))
        if ! rovanta_port_in_use "$port"; then
            echo "$port"
            return 0
        fi
    done
    rovanta_die "found no free loopback port"
}

# Prints the directory of node I of the cluster in DIR, as the node sees it: the nodes' directories
# may be elsewhere, linked from DIR, and the user that runs them may not be able to pass through DIR.
rovanta_cluster_node_dir() {
    local nodes=$1/nodes
    [ -d "$nodes" ] && nodes=$(cd -P -- "$nodes" && pwd)
    printf '%s\n' "$nodes/node$2"
}

# Prints the PID of node I of the cluster in DIR when that node is running, else nothing (and
# returns 1). Only a server started with that node's own option file counts: PIDs are reused.
rovanta_cluster_node_pid() {
    local node pid
    node=$(rovanta_cluster_node_dir "$1" "$2")
    [ -r "$node/pid" ] || return 1
    read -r pid <"$node/pid" 2>/dev/null || return 1
    rovanta_pid_is_mariadbd "$pid" || return 1
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--defaults-file=$node/my.cnf" || return 1
    echo "$pid"
}

# Stops every running node of the cluster in DIR, by PID, the last started first and each one gone
# before the next is asked: the node that leaves last knows it holds every change, and marks itself
# as the one to start the cluster again from.
rovanta_cluster_stop() {
    local dir=$1 node i pid start stat rest list=()
    for node in "$dir"/nodes/node*/; do
        [ -d "$node" ] || continue
        i=${node%/}
        i=${i##*/node}
        pid=$(rovanta_cluster_node_pid "$dir" "$i") || continue
        read -r stat <"/proc/$pid/stat" 2>/dev/null || continue
        rest=${stat##*) }
        # The 22nd field of /proc/PID/stat, the process's start time, is the 20th after the name.
        read -r _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ start _ <<<"$rest"
        list+=("$start $i $pid")
    done
    [ ${#list[@]} -gt 0 ] || return 0
    while read -r _ i pid; do
        rovanta_say "stopping node $i (PID $pid)"
        rovanta_server_stop "$pid"
    done < <(printf '%s\n' "${list[@]}" | sort -k1,1nr -k2,2nr)
}

# A throwaway cluster of three nodes in a new temporary directory (exported as ROVANTA_CLUSTER_DIR),
# started and synced; stopped and removed, with whatever else rovanta_cleanup holds, when the script
# exits. Usage: rovanta_throwaway_cluster NAME (a word for the directory's name)
rovanta_throwaway_cluster() {
    ROVANTA_CLUSTER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/rovanta-$1.XXXXXX")
    # Run by root, the nodes run as the mysql user, which must pass through this directory to theirs.
    chmod 711 "$ROVANTA_CLUSTER_DIR"
    export ROVANTA_CLUSTER_DIR
    trap rovanta_throwaway_cluster_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    "$ROVANTA_ROOT/scripts/cluster" start --nodes 3 >/dev/null
}

# shellcheck disable=SC2317 # run by the EXIT trap
rovanta_throwaway_cluster_cleanup() {
    set +e
    rovanta_cluster_stop "$ROVANTA_CLUSTER_DIR"
    # When the nodes could not live inside it, the cluster's directory links to where they do.
    if [ -L "$ROVANTA_CLUSTER_DIR/nodes" ]; then
        rm -rf -- "$(readlink -- "$ROVANTA_CLUSTER_DIR/nodes")"
    fi
    rm -rf -- "$ROVANTA_CLUSTER_DIR"
    rovanta_cleanup
}

# Prints one value from the cluster's cluster.env. Read in a subshell, so that the clients' settings
# in it do not become the caller's own.
rovanta_cluster_value() (
    # shellcheck source=/dev/null
    source "$ROVANTA_CLUSTER_DIR/cluster.env"
    printf '%s\n' "${!1}"
)
