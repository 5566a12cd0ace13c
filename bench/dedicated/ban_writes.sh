#!/bin/bash
# bans.txt as a host meets it, with the real dedicated server:
# - full_disk: bans.txt a link to a list on a full tmpfs (mounted here: root
#   only, else skipped), its last page nearly full, so that a line fits only
#   in part; `Ban 10.0.0.0/16` and `Ban 10.1.2.34`: whether the file is as it
#   was, and the server's lines;
# - quit_2500: a 64 MB bans.txt of random addresses, 2,500 of them unbanned
#   and one address banned after them, then `Quit`: the time from Quit to the
#   program's end, and what reached the file;
# - signals: the same with 30 Unbans, a Ban and Quit typed at once, SIGTERM and SIGINT
#   at the given times after it (3 s and 6 s; then at once and 0.5 s,
#   while the rewrite may still run; the last on a core that two busy
#   loops share, so that it does): the exit, what reached the file, and whether every unban
#   not in it was told.
#   bench/dedicated/ban_writes.sh [BUILD_DIR]
# Prints one "name value unit" line per figure, and the server's lines about
# bans.txt; with KEEP set, the folders are kept.
set -u
build=$(cd "${1:-build/rel}" && pwd) || exit 1
ostrel=${OSTREL:-$build/ostrel}
base=$build/demo/kavrin
for f in "$ostrel" "$base/server.cfg"; do
    if [ ! -e "$f" ]; then
        echo "no $f: build ostrel and the demo base first" >&2
        exit 1
    fi
done
work=$(mktemp -d)
server=""
mounted=""
hogs=()
cleanup() {
    [ -n "$server" ] && kill -9 "$server" 2> /dev/null
    [ ${#hogs[@]} -gt 0 ] && kill "${hogs[@]}" 2> /dev/null
    wait 2> /dev/null
    [ -n "$mounted" ] && umount "$mounted"
    if [ -n "${KEEP:-}" ]; then echo "ban_writes: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Times in microseconds, without starting a process (a loaded machine takes
# tenths of a second to start one).
now_us() { echo $((${EPOCHREALTIME/./})); }
since() { local d=$(($(now_us) - $1)); printf '%d.%02d' $((d / 1000000)) $((d % 1000000 / 10000)); }
# await FILE SECONDS TEXT: whether the file comes to hold the text in time.
await() {
    local i
    for ((i = 0; i < $2 * 20; i++)); do
        grep -qF -- "$3" "$1" 2> /dev/null && return 0
        sleep 0.05
    done
    return 1
}
# start FOLDER PREPARE: a dedicated server in a copy of the demo base (the
# function PREPARE FOLDER run first), its console a named pipe (fd 7 here),
# its lines in FOLDER/server.txt; $server.
start() {
    local folder=$1 attempt port
    mkdir -p "$folder" && cp -r "$base" "$folder/kavrin" && mkfifo "$folder/console" || exit 1
    "$2" "$folder"
    for attempt in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 30000))
        (cd "$folder" && exec env -u DISPLAY -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER ${PIN:+taskset -c "$PIN"} \
            "$ostrel" -dedicated -set Net_Port "$port" 0<> console > server.txt 2>&1) &
        server=$!
        exec 7> "$folder/console"
        if await "$folder/server.txt" 60 "Server: Loading map 'demo'"; then
            return
        fi
        exec 7>&-
        kill "$server" 2> /dev/null
        wait "$server" 2> /dev/null
    done
    echo "ban_writes: no dedicated server started" >&2
    exit 1
}
# finish SECONDS: $code, the server's exit code once it ended within SECONDS
# (else it is killed: -1).
finish() {
    local i
    code=-1
    for ((i = 0; i < $1 * 100; i++)); do
        if ! kill -0 "$server" 2> /dev/null; then
            wait "$server"
            code=$?
            break
        fi
        sleep 0.01
    done
    if [ "$code" = -1 ]; then
        kill -9 "$server"
        wait "$server" 2> /dev/null
    fi
    server=""
    exec 7>&-
}

# --- full_disk: ROOM BAN, the room left in the list's last page
full_disk() {
    local room=$1 ban=$2 name=full_disk_$1 before after
    mkdir -p "$work/$name/full" && mount -t tmpfs -o size=64k tmpfs "$work/$name/full" || return 1
    mounted=$work/$name/full
    { echo "203.0.113.9"; printf '#%*s\n' $((4096 - room - 12 - 2)) ' ' | tr ' ' '-'; } > "$mounted/shared.txt"
    dd if=/dev/zero of="$mounted/filler" bs=4k 2> /dev/null
    before=$(md5sum < "$mounted/shared.txt")
    link_full() { ln -s "$mounted/shared.txt" "$1/kavrin/bans.txt"; }
    start "$work/$name/server" link_full
    echo "Ban $ban" >&7
    await "$work/$name/server/server.txt" 10 "Can't write" || await "$work/$name/server/server.txt" 1 "Banned"
    echo "Quit" >&7
    finish 20
    after=$(md5sum < "$mounted/shared.txt")
    echo "${name}_ban_$ban file_as_it_was $([ "$before" = "$after" ] && echo 1 || echo 0) yes"
    echo "${name}_ban_$ban last_line '$(tail -n 1 "$mounted/shared.txt" | cut -c1-20)'"
    grep -E "Can't write|Banned" "$work/$name/server/server.txt" | sed "s/^/${name}_said: /"
    umount "$mounted" && mounted=""
}
if [ "$(id -u)" = 0 ]; then
    full_disk 10 10.0.0.0/16
    full_disk 8 10.1.2.34
else
    echo "full_disk skipped (needs root to mount a tmpfs)"
fi

# --- a 64 MB list, and the addresses to unban from it
list=$work/list.txt
awk 'BEGIN { srand(90); n = 0; while (n < 64 * 1024 * 1024 - 4096) {
        l = sprintf("%d.%d.%d.%d", 1 + int(rand() * 223), int(rand() * 256), int(rand() * 256), int(rand() * 256));
        print l; n += length(l) + 1 } }' > "$list"
lines=$(wc -l < "$list")
awk -v n="$lines" 'NR % int(n / 2500) == 0 && c < 2500 { print; c++ }' "$list" | sort -u > "$work/unbans.txt"
echo "list_bytes $(stat -c %s "$list") bytes"
echo "list_lines $lines lines"

# run NAME UNBANS SIGNAL_TIMES...: the server on a copy of the list; UNBANS
# of the chosen addresses, a ban of 10.200.0.1, Quit, then SIGTERM and
# SIGINT at the times given (milliseconds after Quit).
run() {
    local name=$1 count=$2 quit folder=$work/$1 t
    shift 2
    copy_list() { cp "$list" "$1/kavrin/bans.txt"; }
    start "$folder" copy_list
    head -n "$count" "$work/unbans.txt" > "$folder/unbanned.txt"
    if [ $# = 0 ]; then
        sed 's/^/Unban /' "$folder/unbanned.txt" >&7
        echo "Ban 10.200.0.1" >&7
        await "$folder/server.txt" 120 "Banned 10.200.0.1" || { echo "$name: commands not taken" >&2; return; }
        quit=$(now_us)
        echo "Quit" >&7
    else
        # In one go: Quit comes as the rewrite begins.
        { sed 's/^/Unban /' "$folder/unbanned.txt"; echo "Ban 10.200.0.1"; echo "Quit"; } >&7
        quit=$(now_us)
    fi
    local signals=(SIGTERM SIGINT) i=0
    for t in "$@"; do
        while kill -0 "$server" 2> /dev/null && [ "${EPOCHREALTIME/./}" -lt $((quit + t * 1000)) ]; do
            sleep 0.01
        done
        kill -"${signals[$i]}" "$server" 2> /dev/null || break
        i=$((i + 1))
    done
    finish 120
    echo "${name}_quit_to_exit $(since "$quit") s"
    echo "${name}_exit_code $code code"
    local kept told=0 lost=0 a
    # An unban in the file: no line of the address is left.
    grep -xFf "$folder/unbanned.txt" "$folder/kavrin/bans.txt" | sort -u > "$folder/left.txt"
    kept=$((count - $(wc -l < "$folder/left.txt")))
    while read -r a; do
        if grep -qE "(\(|, | )${a//./\\.}(,|\)|$)" "$folder/server.txt"; then told=$((told + 1)); else lost=$((lost + 1)); fi
    done < "$folder/left.txt"
    echo "${name}_unbans_in_file $kept of $count"
    echo "${name}_unbans_not_in_file_told $told of $count"
    echo "${name}_unbans_lost_untold $lost of $count"
    echo "${name}_ban_in_file $(grep -cxF 10.200.0.1 "$folder/kavrin/bans.txt") yes"
    echo "${name}_leftover_new $(ls "$folder/kavrin" | grep -c 'bans.txt.new') files"
    grep -E "Writing|not written|stopped by signal|Can't" "$folder/server.txt" | cut -c1-160 | sed "s/^/${name}_said: /"
}

run quit_2500 2500
run signals_3_6 30 3000 6000
run signals_early 30 0 500
# The same on a core that two busy loops share: the rewrite takes longer
# than the half second between the signals.
for i in 1 2; do
    taskset -c 1 sh -c 'while :; do :; done' &
    hogs+=($!)
done
PIN=1 run signals_loaded 30 0 500
kill "${hogs[@]}"
hogs=()
