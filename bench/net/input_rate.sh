#!/bin/bash
# UDP datagrams a second sent by a server and one remote client: two `ostrel`
# programs, headless, each in a network namespace of its own joined by a veth
# pair, so that /proc/net/snmp read in a namespace counts that program's
# datagrams alone (the server's own client talks to it over loopback, which
# sends none). Three cases: the demo map loaded; the map closed by the
# server's CloseMap; a server that never loaded one.
#   bench/net/input_rate.sh [BUILD_DIR] [SECONDS]
# Needs root (ip netns). Prints one "name value unit" line per figure; with
# KEEP set, the programs' folders and logs are kept.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# await FILE SECONDS PATTERN, as the UDP tests wait for their programs.
source "$here/../../tests/e2e/udp/reports.sh"
build=$(cd "${1:-build/rel}" && pwd) || exit 1
seconds=${2:-5}
ostrel=$build/ostrel
base=$build/demo/kavrin
for f in "$ostrel" "$base/maps"; do
    if [ ! -e "$f" ]; then
        echo "no $f: build ostrel and the demo base first" >&2
        exit 1
    fi
done
tag=$(printf '%05x' $(( RANDOM * 32768 + RANDOM )) | tail -c 5)
ns_s="ostrel-$tag-s"; ns_c="ostrel-$tag-c"
server_ip=10.215.0.2
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
    wait 2> /dev/null
    ip netns del "$ns_s" 2> /dev/null
    ip netns del "$ns_c" 2> /dev/null
    if [ -n "${KEEP:-}" ]; then echo "input_rate: logs kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
if ! ip netns add "$ns_s" 2> /dev/null; then
    echo "input_rate: ip netns is not permitted here (needs root and iproute2)" >&2
    exit 1
fi
ip netns add "$ns_c" || exit 1
ip link add "is$tag" type veth peer name "ic$tag" || exit 1
ip link set "is$tag" netns "$ns_s"
ip link set "ic$tag" netns "$ns_c"
ip -n "$ns_s" addr add "$server_ip/24" dev "is$tag"
ip -n "$ns_c" addr add 10.215.0.1/24 dev "ic$tag"
for ns in "$ns_s" "$ns_c"; do
    ip -n "$ns" link set lo up
    ip -n "$ns" link set "i${ns: -1}$tag" up
done

out_datagrams() { # namespace
    ip netns exec "$1" awk '$1 == "Udp:" && $4 ~ /^[0-9]+$/ { print $5; exit }' /proc/net/snmp
}
# A folder with a link to the base and its own start-up script; the program
# runs in it, so that its log (kavrin.log) stays apart.
program() { # namespace folder script
    mkdir -p "$work/$2/kavrin"
    for entry in "$base"/*; do
        [ "$(basename "$entry")" = main.cfg ] || ln -s "$entry" "$work/$2/kavrin/"
    done
    printf '%b' "$3" > "$work/$2/kavrin/main.cfg"
    (cd "$work/$2" && exec ip netns exec "$1" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        OSTREL_NO_MESSAGE_BOX=1 "$ostrel" -log -set Log_Filter mMwel -width 320 -height 240 > out.txt 2>&1) &
    pids+=($!)
}
stop_programs() {
    for p in "${pids[@]}"; do kill "$p" 2> /dev/null; done
    wait 2> /dev/null
    pids=()
}

measure() { # case name, server script, text in a log before the count ("server:" or "client:" first)
    local name=$1
    rm -rf "$work/server" "$work/client"
    program "$ns_s" server "$2"
    sleep 1
    program "$ns_c" client 'Connect '"$server_ip"'\n'
    if ! await "$work/client/kavrin.log" 15 "Client: Accepted to"; then
        echo "input_rate: $name: the client was not accepted" >&2
        tail -n 8 "$work/client/kavrin.log" "$work/server/kavrin.log" "$work/client/out.txt" >&2
        stop_programs
        return 1
    fi
    if [ -n "$3" ] && ! await "$work/${3%%:*}/kavrin.log" 30 "${3#*: }"; then
        echo "input_rate: $name: no '${3#*: }' in the ${3%%:*}'s log" >&2
        stop_programs
        return 1
    fi
    sleep 2
    local s0 c0 s1 c1
    s0=$(out_datagrams "$ns_s"); c0=$(out_datagrams "$ns_c")
    sleep "$seconds"
    s1=$(out_datagrams "$ns_s"); c1=$(out_datagrams "$ns_c")
    stop_programs
    awk -v n="$name" -v s=$((s1 - s0)) -v c=$((c1 - c0)) -v t="$seconds" 'BEGIN {
        printf "input_rate/%s/server %.0f datagrams/s\n", n, s / t
        printf "input_rate/%s/client %.0f datagrams/s\n", n, c / t
        printf "input_rate/%s/total %.0f datagrams/s\n", n, (s + c) / t
    }'
}

map='Set Client_Administrator True\nConnect local\nWait 5\nMap demo\n'
measure map "$map" "client: Client: Loading map 'demo'"
# Wait counts frames: a few seconds of play before the map closes.
measure closed "${map}Wait 3000\nCloseMap\nEcho \"input_rate: map closed\"\n" "server: input_rate: map closed"
measure none 'Set Client_Administrator True\nConnect local\n' ""
