#!/bin/bash
# Frames a second of both programs on three levels at one size (1280 x 720
# by default): the demo, a community-sized level of levelgen's (3,500
# brushes) and a 10,000-brush one, each compiled by mapgen into a copy of the
# demo base. The pair tests' drivers draw the frames (tests/pair, --bench: a
# still world, the frames the drawing's); the demo through its own poses,
# the made levels from their player spot, looking round in eight headings.
# The OpenGL program runs on llvmpipe with one thread and with eight; the
# software program, then the OpenGL one, by turns in the same run, so that
# the load falls on both alike.
#   bench/gl/levels_fps.sh [BUILD_DIR] [FRAMES] [WxH]
# The made levels are named lv3500 and lv10000 (map names are short).
# Columns: fps of each, ratio = OpenGL fps / software fps (the target: at
# least 0.25 with eight threads, 0.10 with one), the load average before.
set -u
build=${1:-build/rel}
frames=${2:-300}
size=${3:-1280x720}
pair=$build/tests/pair
demo_base=${OSTREL_DEMO_BASE:-$build/demo/kavrin}
for f in "$pair/pair_driver_soft" "$pair/pair_driver_gl" "$build/bin/levelgen" "$build/bin/mapgen" \
    "$demo_base/maps"; do
    if [ ! -e "$f" ]; then
        echo "no $f: build pair_driver_soft, pair_driver_gl, levelgen_tool, mapgen_tool and the demo first" >&2
        exit 1
    fi
done
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
base=$scratch/kavrin
cp -rL "$demo_base" "$base"

# A made level: levelgen's text, compiled into the base as maps/NAME.
make_level() { # name brushes
    "$build/bin/levelgen" --brushes "$2" "$scratch/$1.map" >/dev/null 2>&1 &&
        "$build/bin/mapgen" "$scratch/$1.map" "$base/maps/$1" "$base" >"$scratch/$1.mapgen.log" 2>&1
}

fps() { # driver map threads [pose file]
    local threads=()
    [ "$3" != default ] && threads=(LP_NUM_THREADS=$3)
    local poses=()
    [ -n "${4:-}" ] && poses=(--poses "$4")
    env "${threads[@]}" OSTREL_DEMO_BASE="$base" "$1" --bench "$frames" --width "${size%x*}" \
        --height "${size#*x}" --map "$2" "${poses[@]}" 2>/dev/null | sed -n 's/.* fps \([0-9.]*\)$/\1/p'
}

# The player's spot after the level settles, looking round.
spot_poses() { # map out
    local at
    at=$(OSTREL_DEMO_BASE="$base" PAIR_SHOW_CAMERA=1 "$pair/pair_driver_soft" --bench 1 --width 64 --height 48 \
        --map "$1" 2>/dev/null | awk '/^camera/ { print $2, $3, $4; exit }')
    [ -n "$at" ] || return 1
    for h in 0 0.125 0.25 0.375 0.5 0.625 0.75 0.875; do
        echo "$at $h 0"
    done >"$2"
}

echo "machine: $(nproc) cores; $size, $frames frames a run"
printf "%-10s %-8s %9s %9s %7s  %s\n" level llvmpipe soft_fps gl_fps gl:soft "load (1, 5, 15 min)"
for level in demo lv3500:3500 lv10000:10000; do
    name=${level%%:*}
    pose_file=
    if [ "$name" != demo ]; then
        if ! make_level "$name" "${level#*:}" || ! spot_poses "$name" "$scratch/$name.poses"; then
            echo "$name: levelgen or mapgen failed" >&2
            continue
        fi
        pose_file=$scratch/$name.poses
    fi
    for threads in 1 8; do
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        soft=$(fps "$pair/pair_driver_soft" "$name" default $pose_file)
        gl=$(fps "$pair/pair_driver_gl" "$name" "$threads" $pose_file)
        ratio=$(awk -v s="${soft:-0}" -v g="${gl:-0}" 'BEGIN { if (s > 0) printf "%.2f", g / s; else print "-" }')
        printf "%-10s %-8s %9s %9s %7s  %s\n" "$name" "$threads" "${soft:--}" "${gl:--}" "$ratio" "$load"
    done
done
echo "load average at end $(cut -d' ' -f1-3 /proc/loadavg)"
