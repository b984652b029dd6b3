# Sourced by the load scripts under bench/: installing their tools, pinning
# the server and the load generator to separate cores, warm-up and rounds,
# medians and ranges, and the rows bench/all gathers into one table.
#
# Every load script takes these options before its own arguments:
#   --rounds N    measured rounds, each taking ours and the peer in turn,
#                 starting with the other one every round (default 3, at least 3)
#   --no-pin      leave the server and the load generator to the scheduler
# With BENCH_RESULTS set to a file, each printed row is also appended there;
# with BENCH_SKIP_BUILD=1 the programs already in build/bench are used as they
# are; BENCH_BUILD_DIR=<folder> takes them from another build of that flavour.

# The server's threads/processes (ours and the peer's alike): the cores it is
# pinned to, or every core when nothing is pinned.
bench_rounds=3
bench_pin=yes
bench_args=()

# Parses the common options; the script's own arguments are left in bench_args.
bench_options() {
    while [ $# -gt 0 ]; do
        case "$1" in
            --rounds)
                bench_rounds="${2:?--rounds needs a number}"
                shift 2
                ;;
            --rounds=*)
                bench_rounds="${1#--rounds=}"
                shift
                ;;
            --no-pin)
                bench_pin=no
                shift
                ;;
            *)
                bench_args+=("$1")
                shift
                ;;
        esac
    done
    if ! [[ "$bench_rounds" =~ ^[0-9]+$ ]] || [ "$bench_rounds" -lt 3 ]; then
        echo "$(basename "$0"): --rounds needs a number of 3 or more" >&2
        exit 2
    fi
    bench_split_cores
}

# Splits the cores this script may use: with 4 or more (and pinning on), the
# first half runs the servers and the second half the load generator. Sets
# bench_workers (the servers' worker count, equal for ours and the peer) and
# the command prefixes on_server_cores and on_load_cores.
bench_split_cores() {
    local cpus
    cpus="$(python3 -c 'import os; print(" ".join(str(c) for c in sorted(os.sched_getaffinity(0))))')"
    read -r -a cpu_list <<<"$cpus"
    on_server_cores=()
    on_load_cores=()
    if [ "$bench_pin" = yes ] && [ "${#cpu_list[@]}" -ge 4 ] && command -v taskset >/dev/null; then
        local half=$(("${#cpu_list[@]}" / 2))
        local server_cpus load_cpus
        server_cpus="$(IFS=,; echo "${cpu_list[*]:0:$half}")"
        load_cpus="$(IFS=,; echo "${cpu_list[*]:$half}")"
        on_server_cores=(taskset -c "$server_cpus")
        on_load_cores=(taskset -c "$load_cpus")
        bench_workers="$half"
        bench_load_threads=$(("${#cpu_list[@]}" - half))
        bench_placement="servers on cores $server_cpus, load on cores $load_cpus"
    else
        bench_workers="${#cpu_list[@]}"
        bench_load_threads=2
        bench_placement="not pinned"
    fi
}

# Installs the Debian packages given that are not installed yet.
bench_install() {
    local needed=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            needed+=("$pkg")
        fi
    done
    if [ "${#needed[@]}" -gt 0 ]; then
        local sudo=
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        export DEBIAN_FRONTEND=noninteractive
        $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
        $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${needed[@]}"
    fi
}

# The figures of each measure, one per round.
declare -gA bench_figures=()

# Records one figure of measure $1.
bench_record() {
    bench_figures[$1]+="$2 "
}

# Runs the warm-up (its figures are dropped), then the rounds: each round
# measures every entry given as "name:function" once, in the order given in
# one round and in the reverse order in the next, so that ours and the peer
# take turns going first and a change in the machine's load falls on both. A
# function prints one figure for the duration in seconds it is given.
#   bench_rounds_of <warm-up seconds> <seconds> <name:function>...
bench_rounds_of() {
    local warmup="$1" seconds="$2"
    shift 2
    local entries=("$@") entry round i value
    for entry in "${entries[@]}"; do
        "${entry#*:}" "$warmup" >/dev/null
    done
    for round in $(seq 1 "$bench_rounds"); do
        for ((i = 0; i < ${#entries[@]}; i++)); do
            entry="${entries[i]}"
            [ $((round % 2)) -eq 0 ] && entry="${entries[${#entries[@]} - 1 - i]}"
            # An assignment of its own, so that a failing measure stops the script.
            value="$("${entry#*:}" "$seconds")"
            if [ -z "$value" ]; then
                echo "$(basename "$0"): ${entry%%:*} gave no figure" >&2
                exit 1
            fi
            bench_record "${entry%%:*}" "$value"
        done
    done
}

# The median of measure $1's figures.
bench_median() {
    tr ' ' '\n' <<<"${bench_figures[$1]:-}" | grep . | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# "lowest-highest" of measure $1's figures.
bench_range() {
    tr ' ' '\n' <<<"${bench_figures[$1]:-}" | grep . | sort -g |
        awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.0f-%.0f", low, high }'
}

bench_header() { # label, ours title, peer title
    printf "%-26s %14s %17s %14s %17s %7s\n" "$1" "$2" "(range)" "$3" "(range)" "ratio"
}

# Prints one row (medians, ranges, ratio of the medians) and appends it to
# $BENCH_RESULTS when set:
#   bench_row <label> <our measure> <peer measure> [peer name]
bench_row() {
    local label="$1" ours theirs ours_range theirs_range ratio
    ours="$(bench_median "$2")"
    theirs="$(bench_median "$3")"
    ours_range="$(bench_range "$2")"
    theirs_range="$(bench_range "$3")"
    ratio="$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    printf "%-26s %14.0f %17s %14.0f %17s %7s\n" "$label" "$ours" "($ours_range)" "$theirs" "($theirs_range)" "$ratio"
    if [ -n "${BENCH_RESULTS:-}" ]; then
        printf "%s\t%s\t%s\t%.0f\t%s\t%.0f\t%s\t%s\n" "$(basename "$0")" "$label" "${4:-peer}" "$ours" "$ours_range" \
            "$theirs" "$theirs_range" "$ratio" >>"$BENCH_RESULTS"
    fi
}

bench_footer() {
    echo "(median of $bench_rounds rounds after a warm-up, ours and the peer alternating; $bench_workers workers each;" \
        "$bench_placement)"
}

# A free loopback port of the given protocol (tcp or udp).
bench_free_port() {
    python3 -c 'import socket, sys
udp = sys.argv[1] == "udp"
while True:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if udp else socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    if not udp:
        break
    # A DNS server listens for TCP on its UDP port too, so the port must be
    # free for both: after load runs, many TCP connections hold ports.
    t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        t.bind(("127.0.0.1", port))
        break
    except OSError:
        continue
print(port)' "${1:-tcp}"
}

# Waits until something accepts TCP connections on 127.0.0.1:$1.
bench_wait_for_tcp() {
    for _ in $(seq 1 200); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "$(basename "$0"): nothing listens on port $1" >&2
    return 1
}

# The host on a registry of its own: a temporary HOME with the XDG folders in
# it. Sets bench_home; the caller removes it with its work folder.
bench_private_home() {
    bench_home="$1"
    export HOME="$bench_home" XDG_DATA_HOME="$bench_home/data" XDG_CONFIG_HOME="$bench_home/config"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
}

# Builds the benchmark flavour (build/bench) unless BENCH_SKIP_BUILD=1 says
# its programs are already there. BENCH_BUILD_DIR names another build folder
# of that flavour to take the programs from (another checkout's, to compare),
# which is never built here. Sets bench_dir, an absolute path.
bench_build() {
    if [ -n "${BENCH_BUILD_DIR:-}" ]; then
        bench_dir="$(realpath "$BENCH_BUILD_DIR")"
        return
    fi
    if [ "${BENCH_SKIP_BUILD:-0}" != 1 ]; then
        scripts/build bench >/dev/null
    fi
    bench_dir="$(realpath build/bench)"
}

# The worker option for the host at $1: "--workers N" with the servers' worker
# count, or nothing for a host too old to take it. Sets host_workers.
bench_host_workers() {
    host_workers=()
    if "$1" --help 2>/dev/null | grep -q -- "--workers"; then
        host_workers=(--workers "$bench_workers")
    else
        echo "($(basename "$0"): this host takes no --workers; it sizes its threads itself)" >&2
    fi
}
