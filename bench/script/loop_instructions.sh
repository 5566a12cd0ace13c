#!/bin/bash
# x86 instructions one pass of the counted loop (sum) costs, the script machine
# beside Lua 5.4, counted by callgrind: each side runs sum(n) for two n, and
# the difference of the totals over the difference of the passes is the cost
# of a pass, free of start-up and link. The same for a call of fib (both
# return 1 for n <= 2, so fib(n) makes 2 fib(n) - 1 calls). Prints "name
# value unit" lines.
#   bench/script/loop_instructions.sh [BUILD_DIR]
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/callgrind_prelude.sh"
need_bench "${1:-build/rel}" bench/script/bench_script_lua bench_script_lua
small=100000
large=300000

total() { # side function n
    valgrind --tool=callgrind --callgrind-out-file="$work/out" "$bench" count "$1" "$2" "$3" > /dev/null 2> "$work/log" ||
        { cat "$work/log" >&2; exit 1; }
    sed -n 's/^summary: *//p' "$work/out"
}

for side in script lua; do
    low=$(total "$side" sum "$small")
    high=$(total "$side" sum "$large")
    awk -v s="$side" -v l="$low" -v h="$high" -v n=$((large - small)) \
        'BEGIN { printf "loop_pass_%s %.1f x86_instructions\n", s, (h - l) / n }'
done
# fib(20) makes 13,529 calls and fib(24) 92,735.
for side in script lua; do
    low=$(total "$side" fib 20)
    high=$(total "$side" fib 24)
    awk -v s="$side" -v l="$low" -v h="$high" \
        'BEGIN { printf "fib_call_%s %.1f x86_instructions\n", s, (h - l) / (92735 - 13529) }'
done
