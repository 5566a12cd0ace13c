#!/bin/bash
# x86 instructions one pass of each bench_builtin loop costs, counted by
# callgrind: the interpreter's instructions (its own and what it calls) over
# its runs of 100,000 passes. Prints "name value unit" lines.
#   bench/script/builtin_instructions.sh [BUILD_DIR]
set -eu
. "$(dirname "${BASH_SOURCE[0]}")/callgrind_prelude.sh"
need_bench "${1:-build/rel}" bench/server/bench_builtin bench_builtin
for bm in BM_LoopOnly BM_BuiltinTwoCells BM_PlainNativeTwoCells BM_BuiltinGetCmos BM_PlainNativeGetCmos; do
    valgrind --tool=callgrind --compress-strings=no --compress-pos=no --callgrind-out-file="$work/out" \
        "$bench" --benchmark_filter="$bm\$" --benchmark_min_time=0.01 > /dev/null 2> "$work/log" ||
        { cat "$work/log" >&2; exit 1; }
    # The calls of interpret and their inclusive cost: the line after each "calls=".
    awk -v name="$bm" '
        /^cfn=/ { into = index($0, "interpret(") > 0; next }
        /^calls=/ && into { split(substr($0, 7), c, " "); runs += c[1]; cost = 1; next }
        cost { total += $2; cost = 0; into = 0 }
        END { if (runs == 0) exit 1; printf "%s %.1f x86_instructions_a_pass\n", name, total / (runs * 100000) }
    ' "$work/out"
done
