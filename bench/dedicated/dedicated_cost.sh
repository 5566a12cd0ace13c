#!/bin/bash
# What hosting costs: the processor time (user and system, all threads, from
# /proc/PID/stat) of a real dedicated server with the demo map loaded, first
# with nobody in, then with four headless players in (`ostrel`, software
# renderer, 160 x 120, on this machine, joined over UDP on 127.0.0.1); what
# one of those players costs on average, without a cap; and one such player
# alone with MaxFPS 30 (joined after them: the server holds their places
# for 30 s, and lets 8 in from this machine). Each figure is a share of one core over SECONDS of
# wall time (at least 8).
# Then, each on a fresh server, bench_dedicated_load's fake players over
# loopback: four players alone, under 2,000 and 20,000 copies a second of
# one of the first player's reliable datagrams, under 100,000 forged
# connection requests a second (sources within 127.0.0.0/8), under 1,000
# junk datagrams a second; and 32 players at their own rates, then with
# S_MinRate 40000. The fake players walk in circles (--move). Then a server
# with nobody in under 1,000 and 100,000 junk datagrams a second; four
# players under 250,000 forged requests a second; and one player beside
# requests refused at accept, one after another from 127.0.0.1 (with
# `refused_lines_per_minute`: the server's lines about them), then the same
# from 1,000 addresses over 60 s. Then, each over 60 s, 20 real joins one
# after another beside four players, alone, under 100,000 and 250,000
# forged requests a second, and (nobody in, the default 4 places an address)
# while 8, 32 and 64 addresses try to hold every place (HOLDERS), and 32
# (HOLDERS_SINGLE) and 256 addresses of one connection each. Last, real
# players: 20 headless `ostrel` joining one after another beside four fake
# players under 100,000 and then 250,000 forged requests a second, each
# ended once in.
#   bench/dedicated/dedicated_cost.sh [BUILD_DIR] [SECONDS]
# Prints one "name value unit" line per figure; with KEEP set, the programs'
# folders and logs are kept; PIN_SERVER and PIN_LOAD (taskset lists) pin the
# server and the load program; ONLY_LOAD skips the headless players; OSTREL
# names another build of the program to measure; ONLY (a list of prefixes,
# e.g. "flood junk") runs only those loads; PIN_PLAYER pins the real players
# of the last loads (realFloodJoins, realFlood250000Joins); SENDERS (3 by default) is the
# load program's sending threads for the floods of 100,000 datagrams a second
# and more (one thread sends about 100,000 a second at most).
set -u
build=$(cd "${1:-build/rel}" && pwd) || exit 1
seconds=${2:-10}
senders=${SENDERS:-3}
ostrel=${OSTREL:-$build/ostrel}
load=$build/bench/dedicated/bench_dedicated_load
base=$build/demo/kavrin
for f in "$ostrel" "$load" "$base/server.cfg"; do
    if [ ! -e "$f" ]; then
        echo "no $f: build ostrel and the demo base first" >&2
        exit 1
    fi
done
if [ "$seconds" -lt 8 ]; then
    echo "dedicated_cost: measure over 8 s or more" >&2
    exit 1
fi
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
    wait 2> /dev/null
    if [ -n "${KEEP:-}" ]; then echo "dedicated_cost: logs kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
ticks_per_second=$(getconf CLK_TCK)

# await FILE SECONDS TEXT: whether the file comes to hold the text in time.
await() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        grep -qF -- "$3" "$1" 2> /dev/null && return 0
        sleep 0.1
    done
    return 1
}
# cpu_ticks PID...: user and system ticks of the processes, all their threads.
cpu_ticks() {
    local total=0 p fields
    for p in "$@"; do
        # The name in parentheses may hold blanks: the fields after it are counted from its end.
        fields=$(sed 's/.*) //' "/proc/$p/stat") || return 1
        set -- $fields
        total=$((total + ${12} + ${13}))
    done
    echo $total
}
# share NAME COUNT PID...: the processor time over the measured seconds of
# the processes, divided by COUNT, in % of one core.
share() {
    local name=$1 count=$2 before after
    shift 2
    before=$(cpu_ticks "$@") || { echo "dedicated_cost: a program ended early" >&2; exit 1; }
    sleep "$seconds"
    after=$(cpu_ticks "$@") || { echo "dedicated_cost: a program ended early" >&2; exit 1; }
    awk -v n="$name" -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" -v c="$count" \
        'BEGIN { printf "%s %.1f %%core\n", n, 100 * t / hz / s / c }'
}
copy_base() { # FOLDER MAIN_CFG
    mkdir -p "$1" && cp -r "$base" "$1/kavrin" && rm -rf "$1/kavrin/shots" "$1/kavrin/config" &&
        printf '%s' "$2" > "$1/kavrin/main.cfg"
}
# player NAME MAIN_CFG: a headless player in a folder of its own; its pid in $player_pid.
player() {
    copy_base "$work/$1" "$2" || exit 1
    (cd "$work/$1" && exec env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1 \
        "$ostrel" -nosound -log -set Log_Filter mMwel > out.txt 2>&1) &
    player_pid=$!
    pids+=("$player_pid")
}

# start_server FOLDER SETTING...: a dedicated server on a port of its own
# (one taken by another program is tried again elsewhere); $server, $port.
start_server() {
    local folder=$1 attempt
    shift
    copy_base "$folder" "" || exit 1
    server=""
    for attempt in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 30000))
        (cd "$folder" && exec env -u DISPLAY -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER ${PIN_SERVER:+taskset -c "$PIN_SERVER"} \
            "$ostrel" -dedicated -set Net_Port "$port" "$@" < /dev/null > server.txt 2> server_errors.txt) &
        server=$!
        if await "$folder/server.txt" 20 "Server: Loading map 'demo'"; then
            return
        fi
        kill "$server" 2> /dev/null
        wait "$server" 2> /dev/null
        server=""
    done
    echo "dedicated_cost: no dedicated server started" >&2
    cat "$folder/server_errors.txt" >&2
    exit 1
}
# load PREFIX SETTING... -- PLAYERS BENCH_OPTION...: the load program's
# figures against a fresh server, each name with the prefix.
load() {
    local prefix=$1 sets=() over=${LOAD_SECONDS:-$seconds}
    shift
    if [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $prefix "* ]]; then
        return
    fi
    while [ "$1" != "--" ]; do sets+=("$1"); shift; done
    shift
    start_server "$work/$prefix" -set S_MaxClientsPerAddress 32 "${sets[@]}"
    pids+=("$server")
    sleep 1
    ${PIN_LOAD:+taskset -c "$PIN_LOAD"} "$load" "$port" "$1" "$over" --server-pid "$server" "${@:2}" |
        grep -v '^players_joined' | sed "s/^/${prefix}_/"
    kill "$server" 2> /dev/null
    wait "$server" 2> /dev/null
    pids=("${pids[@]/$server}")
    if [[ "$prefix" = refused* ]]; then
        # Every line of a request refused at accept; the players' own "New client" aside.
        awk -v p="$1" -v s="$over" -v n="$prefix" '/Server: (New client|Client rejected)|"refused requests"/ { k++ }
            END { printf "%s_lines_per_minute %.0f lines/min\n", n, (k - p) * 60 / s }' "$work/$prefix/server.txt"
    fi
}

# One real join: the player is started in the current folder, the lines of
# its log stamped as they come (its first request, its map load), and ended
# once in or after 30 s; prints "WHOLE AFTER_REQUEST" (seconds from its
# start and from its first request to "Client: Loading map") or "failed".
join_stamps='import signal, subprocess, sys, time
start = time.time()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
first, pending, result, log = None, b"", "failed", None
while time.time() - start < 30 and result == "failed" and p.poll() is None:
    if log is None:
        try:
            log = open("kavrin.log", "rb")
        except OSError:
            time.sleep(0.002)
            continue
    chunk = log.read()
    if not chunk:
        time.sleep(0.002)
        continue
    now = time.time()
    pending += chunk
    *lines, pending = pending.split(b"\n")
    for line in lines:
        if first is None and b"Connecting to" in line:
            first = now
        if b"Client: Loading map" in line:
            result = "%.3f %.3f" % (now - start, now - (first if first is not None else start))
            break
p.send_signal(signal.SIGTERM)
try:
    p.wait(5)
except subprocess.TimeoutExpired:
    p.kill()
    p.wait()
print(result)'
# real_joins PREFIX FLOOD COUNT: COUNT real players join one after another
# beside four fake players, under FLOOD forged requests a second (0: none),
# against a fresh server. Figures: joins done and failed, the fastest,
# median and worst seconds from a player's start (join_from_start) and from
# its first request (join_from_request) to its map load, the server's
# processor time over the joins and its socket's drops a second.
real_joins() {
    local prefix=$1 flood=$2 count=$3 n result failed=0 times=() load_pid before after drops_before drops_after
    local started ended options=()
    if [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $prefix "* ]]; then
        return
    fi
    start_server "$work/$prefix" -set S_MaxClientsPerAddress 32
    pids+=("$server")
    sleep 1
    if [ "$flood" -gt 0 ]; then options=(--flood "$flood" --threads "$senders"); fi
    ${PIN_LOAD:+taskset -c "$PIN_LOAD"} "$load" "$port" 4 600 --move 1 "${options[@]}" > "$work/$prefix/load.txt" 2>&1 &
    load_pid=$!
    pids+=("$load_pid")
    sleep 3
    if ! kill -0 "$load_pid" 2> /dev/null; then
        echo "dedicated_cost: the load program ended" >&2
        cat "$work/$prefix/load.txt" >&2
        exit 1
    fi
    drops_before=$(socket_drops "$port")
    before=$(cpu_ticks "$server")
    started=$EPOCHREALTIME
    for ((n = 1; n <= count; n++)); do
        copy_base "$work/$prefix/p$n" "Set Client_Name p$n
V_Mode 160 120
Connect 127.0.0.1:$port
" || exit 1
        result=$(cd "$work/$prefix/p$n" && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1 \
            ${PIN_PLAYER:+taskset -c "$PIN_PLAYER"} python3 -c "$join_stamps" "$ostrel" -nosound -log -set Log_Filter mMwel)
        if [ "$result" = failed ]; then failed=$((failed + 1)); else times+=("$result"); fi
    done
    ended=$EPOCHREALTIME
    after=$(cpu_ticks "$server") || { echo "dedicated_cost: the server ended early" >&2; exit 1; }
    drops_after=$(socket_drops "$port")
    kill "$load_pid" "$server" 2> /dev/null
    wait "$load_pid" "$server" 2> /dev/null
    pids=("${pids[@]/$server}")
    pids=("${pids[@]/$load_pid}")
    printf '%s\n' "${times[@]}" | awk -v p="$prefix" -v f="$failed" -v t=$((after - before)) -v hz="$ticks_per_second" \
        -v s="$(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')" -v d=$((drops_after - drops_before)) '
        NF == 2 { k++; a[k] = $1; b[k] = $2; all[k] = $1 " " $2 }
        function show(name, v, k,    i, j, x) {
            for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
            printf "%s_%s_fastest %.2f s\n%s_%s_median %.2f s\n%s_%s_worst %.2f s\n", p, name, v[1], p, name, \
                (k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2), p, name, v[k]
        }
        END {
            printf "%s_joins_done %d\n%s_joins_failed %d\n", p, k, p, f
            if (k > 0) { show("join_from_start", a, k); show("join_from_request", b, k) }
            printf "%s_server_cpu %.1f %%core\n", p, 100 * t / hz / s
            printf "%s_server_socket_drops_per_second %.0f datagrams/s\n", p, d / s
        }'
}
# socket_drops PORT: the drops of the UDP socket bound to the port (/proc/net/udp).
socket_drops() {
    awk -v p="$(printf ':%04X' "$1")" '$2 ~ p "$" { print $NF; exit }' /proc/net/udp
}

if [ -z "${ONLY_LOAD:-}" ]; then
start_server "$work/server" -set S_MaxClientsPerAddress 8
pids+=("$server")
sleep 1
share dedicated_idle_cpu 1 "$server"

joined="V_Mode 160 120
Connect 127.0.0.1:$port
"
for n in 1 2 3 4; do
    player "p$n" "Set Client_Name p$n
$joined"
done
for n in 1 2 3 4; do
    if ! await "$work/p$n/kavrin.log" 30 "Client: Loading map 'demo'"; then
        echo "dedicated_cost: player p$n did not join" >&2
        exit 1
    fi
done
sleep 2
four=("${pids[@]:1}")
share dedicated_four_players_cpu 1 "$server"
share player_uncapped_cpu 4 "${four[@]}"
for p in "${four[@]}"; do kill "$p" 2> /dev/null; wait "$p" 2> /dev/null; done
pids=("$server")

# One player alone at 30 frames a second.
player capped "Set Client_Name capped
Set MaxFPS 30
$joined"
if ! await "$work/capped/kavrin.log" 30 "Client: Loading map 'demo'"; then
    echo "dedicated_cost: the capped player did not join" >&2
    exit 1
fi
sleep 2
share player_maxfps30_cpu 1 "$player_pid"
for p in "${pids[@]}"; do kill "$p" 2> /dev/null; wait "$p" 2> /dev/null; done
pids=()
fi

load four -- 4 --move 1
load replay2000 -- 4 --move 1 --replay 2000
load replay20000 -- 4 --move 1 --replay 20000
load flood -- 4 --move 1 --flood 100000 --threads "$senders"
load junk -- 4 --move 1 --junk 1000
load thirtyTwoOwnRate -- 32 --move 1
load thirtyTwo -set S_MinRate 40000 -- 32 --move 1
load emptyJunk1000 -- 0 --junk 1000
load emptyJunk100000 -- 0 --junk 100000 --threads "$senders"
load flood250000 -- 4 --move 1 --flood 250000 --threads "$senders"
load refused -- 1 --move 1 --refused 100
LOAD_SECONDS=60 load refusedMany -- 1 --move 1 --refused 100 --refused-addresses 1000
# Real joins one after another, alone, under floods, and while HOLDERS
# addresses (8, 32 and 64 by default) try to hold every place (the default
# places an address): eight connections each, and one each for the counts in
# HOLDERS_SINGLE (32 by default); then 256 addresses of one connection each,
# from two load programs (a program holds at most 256 sockets).
LOAD_SECONDS=60 load joins -- 4 --move 1 --joins 20
LOAD_SECONDS=60 load floodJoins -- 4 --move 1 --flood 100000 --threads "$senders" --joins 20
LOAD_SECONDS=60 load flood250000Joins -- 4 --move 1 --flood 250000 --threads "$senders" --joins 20
for n in ${HOLDERS:-8 32 64}; do
    LOAD_SECONDS=60 load "holders$n" -set S_MaxClientsPerAddress 4 -- 0 --holders "$n" --joins 20
done
for n in ${HOLDERS_SINGLE:-32}; do
    LOAD_SECONDS=60 load "holdersSingle$n" -set S_MaxClientsPerAddress 4 -- 0 --holders "$n" --holder-tries 1 --joins 20
done
if [ -z "${ONLY:-}" ] || [[ " $ONLY " == *" holdersSingle256 "* ]]; then
    start_server "$work/holdersSingle256" -set S_MaxClientsPerAddress 4
    pids+=("$server")
    sleep 1
    ${PIN_LOAD:+taskset -c "$PIN_LOAD"} "$load" "$port" 0 62 --holders 128 --holder-tries 1 --holder-offset 128 \
        > /dev/null 2>&1 &
    other=$!
    pids+=("$other")
    ${PIN_LOAD:+taskset -c "$PIN_LOAD"} "$load" "$port" 0 60 --server-pid "$server" --holders 128 --holder-tries 1 \
        --joins 20 | grep -v '^players_joined' | sed "s/^/holdersSingle256_/"
    kill "$other" "$server" 2> /dev/null
    wait "$other" "$server" 2> /dev/null
    pids=()
fi
# Real players' joins under the floods.
real_joins realFloodJoins 100000 20
real_joins realFlood250000Joins 250000 20
