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

# Server cores and load cores for a run of its own with $1 server cores
# (for the worker-scaling rows and for rows whose load generator needs more
# room than half the machine): sets cores_server and cores_load, the server
# taking the first $1 cores and the load the rest. Fails when fewer than
# $1 + 1 cores are usable or nothing is pinned.
bench_cores_for() {
    local count="$1"
    if [ "$bench_pin" != yes ] || [ "${#on_server_cores[@]}" -eq 0 ] || [ "${#cpu_list[@]}" -le "$count" ]; then
        return 1
    fi
    cores_server="$(IFS=,; echo "${cpu_list[*]:0:$count}")"
    cores_load="$(IFS=,; echo "${cpu_list[*]:$count}")"
}

# Warns when the machine is busy with other work before a run: other
# programs' load shows up in both sides' figures as noise. With
# BENCH_REQUIRE_QUIET=1 a busy machine stops the run instead. Busy means a
# load average over a quarter of the usable cores, or less than three
# quarters of the processors' time idle over one second.
bench_check_quiet() {
    local verdict
    verdict="$(python3 - <<'PY'
import os, time
def times():
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    return sum(values), values[3] + values[4]
cpus = len(os.sched_getaffinity(0))
total1, idle1 = times()
time.sleep(1)
total2, idle2 = times()
idle = (idle2 - idle1) / max(total2 - total1, 1)
load = os.getloadavg()[0]
busy = load > cpus / 4 or idle < 0.75
print(f"{'busy' if busy else 'quiet'} load {load:.2f} on {cpus} cores, {idle * 100:.0f}% idle")
PY
)"
    bench_machine_state="${verdict#* }"
    case "$verdict" in
        busy*)
            if [ "${BENCH_REQUIRE_QUIET:-0}" = 1 ]; then
                echo "$(basename "$0"): the machine is not quiet ($bench_machine_state); not measuring" >&2
                exit 3
            fi
            echo "WARNING: the machine is not quiet ($bench_machine_state): figures will be noisy" >&2
            ;;
    esac
}

# Requests per second of one wrk run (the arguments are wrk's, the command
# prefix comes first, up to "--"). A run with any error answer or with
# connect, write or time-out errors fails the benchmark instead of printing a
# figure; read errors too unless BENCH_WRK_READ_ERRORS=ok says the server
# ends every reply with the connection (wrk counts that as a read error).
#   bench_wrk <prefix...> -- <wrk arguments...>
bench_wrk() {
    local prefix=() out errors="connect|write|timeout|read"
    while [ "$1" != -- ]; do
        prefix+=("$1")
        shift
    done
    shift
    [ "${BENCH_WRK_READ_ERRORS:-}" = ok ] && errors="connect|write|timeout"
    if ! out="$("${prefix[@]}" wrk "$@" 2>&1)" ||
        ! grep -q "Requests/sec:" <<<"$out" ||
        grep -q "Non-2xx or 3xx responses" <<<"$out" ||
        grep -Eq "Socket errors:.*($errors) [1-9]" <<<"$out"; then
        echo "$(basename "$0"): wrk $* did not measure cleanly:" >&2
        echo "$out" >&2
        exit 1
    fi
    awk '/Requests\/sec:/ { print $2 }' <<<"$out"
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

# A row left out, with the reason, printed and appended to $BENCH_RESULTS
# when set, so that the table at the end says what it does not show:
#   bench_skip_row <label> <reason>
bench_skip_row() {
    echo "($1 left out: $2)"
    if [ -n "${BENCH_RESULTS:-}" ]; then
        printf "%s\t%s\tskipped\t%s\n" "$(basename "$0")" "$1" "$2" >>"$BENCH_RESULTS"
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
        # BENCH_JOBS bounds the compile jobs on a shared machine.
        if [ -n "${BENCH_JOBS:-}" ]; then
            cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTOQUARN_SANITIZE=OFF \
                -DZENTOQUARN_TESTS=OFF -DZENTOQUARN_BENCHMARKS=ON >/dev/null
            cmake --build build/bench --parallel "$BENCH_JOBS" >/dev/null
        else
            scripts/build bench >/dev/null
        fi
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

# System calls per request of the processes given (every thread of each,
# and any they start), counted by strace while one load run goes on: prints
# "<calls per request> <call>:<per request>,..." with the eight most frequent
# calls. The load command must print the number of requests it completed.
#   bench_syscalls <pid>... -- <load command...>
bench_syscalls() {
    local attach=() out="$(mktemp)" requests strace_pid
    while [ "$1" != -- ]; do
        attach+=(-p "$1")
        shift
    done
    shift
    strace -c -f -q -o "$out" "${attach[@]}" &
    strace_pid=$!
    # strace attaches to every thread before the load begins.
    sleep 1
    requests="$("$@")"
    kill -INT "$strace_pid"
    wait "$strace_pid" 2>/dev/null || true
    python3 - "$out" "$requests" <<'PY'
import sys
path, requests = sys.argv[1], max(int(float(sys.argv[2])), 1)
rows = []
for line in open(path):
    fields = line.split()
    if len(fields) < 5 or not fields[0][0].isdigit():
        continue
    name, calls = fields[-1], int(fields[3])
    if name == "total":
        total = calls
    else:
        rows.append((calls, name))
rows.sort(reverse=True)
top = ",".join(f"{name}:{calls / requests:.2f}" for calls, name in rows[:8])
print(f"{total / requests:.2f} {top}")
PY
    rm -f "$out"
}

# Completed requests of one wrk run, for bench_syscalls.
#   bench_wrk_requests <prefix...> -- <wrk arguments...>
bench_wrk_requests() {
    local prefix=()
    while [ "$1" != -- ]; do
        prefix+=("$1")
        shift
    done
    shift
    "${prefix[@]}" wrk "$@" 2>&1 | awk '/requests in/ { print $1 }'
}
