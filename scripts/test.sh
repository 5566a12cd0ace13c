#!/usr/bin/env bash
# Builds and runs every test: the release build, the sanitizer build and a
# short run of each fuzz target. Build folders: build/rel, and build/asan for
# both the sanitizer tests and the fuzz targets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/deps.sh
jobs="${JOBS:-$(nproc)}"
# Tests spend a part of their time waiting (on sockets, clocks, programs they
# start): two at a time a core keep the cores busy.
test_jobs="${TEST_JOBS:-$((jobs * 2))}"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy OSTREL_NO_MESSAGE_BOX=1
# A test that lacks what it needs from the machine (an OpenGL context, an X
# display, a tool) fails here instead of skipping (tests/support/skip_or_fail.h).
export OSTREL_NO_SKIP=1
status=0

# Each stage ends with its wall time and the processor time (user + system)
# spent by every process it waited for (`times` in this shell: a subshell
# would not see them).
stage="" stage_start=0 stage_cpu=0 times_file="$(mktemp)"

# The tests and fuzz targets keep their scratch in the temporary folder and
# remove it when done: the run gets a temporary folder of its own, and each
# stage of tests must leave it empty.
scratch_root="$(mktemp -d "${TMPDIR:-/tmp}/ostrel_test.XXXXXX")"
export TMPDIR="$scratch_root"
trap 'rm -f "$times_file"; rm -rf "$scratch_root"' EXIT
scratch_left() {
  local left
  left=$(find "$scratch_root" -mindepth 1 -maxdepth 1 -printf '  %f\n' | sort)
  if [ -n "$left" ]; then
    echo "== FAILED: the $stage left in the temporary folder:"
    echo "$left"
    find "$scratch_root" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
    status=1
  fi
}
step() {
  local now cpu
  times > "$times_file"
  now=$(date +%s)
  cpu=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } print t }' "$times_file")
  if [ -n "$stage" ]; then
    awk -v s="$stage" -v w=$((now - stage_start)) -v c="$cpu" -v c0="$stage_cpu" \
      'BEGIN { printf "== %s took %d s, %.1f processor-minutes\n", s, w, (c - c0) / 60 }'
  fi
  stage="$*" stage_start=$now stage_cpu=$cpu
  echo "== $* ($(date +%T))"
}

step "release build"
# CI builds from a clean clone and reads no variables in a debugger: line
# tables (-g1) place a failure or a profile at a fifth less compile time.
rel_flags=()
if [ "${CI:-}" = true ]; then
  rel_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
fi
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${rel_flags[@]}" > /dev/null
cmake --build build/rel -j "$jobs"
step "release tests"
ctest --test-dir build/rel -j "$test_jobs" --output-on-failure --timeout 300 -LE xvfb || status=1
scratch_left
step "window tests on Xvfb"
# One X server for them all, one test at a time: they share its keyboard
# focus. It keeps running as it is when a test's last window closes, rather
# than starting over while the next test connects.
xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
  ctest --test-dir build/rel --output-on-failure --timeout 300 -L xvfb || status=1
scratch_left

step "sanitizer build"
# One clang build serves the sanitizer tests and the fuzz targets: every
# object carries the fuzzer's coverage marks, the tests link without the
# fuzzer and the fuzz targets with it. Line tables (-g1) are all that the
# sanitizers' reports and the fuzzer's crash traces read, at a quarter less
# compile time than full debug data. -O2 builds no slower than -O1 here and
# runs the tests an eighth faster; assertions stay on.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOSTREL_SANITIZE=ON -DOSTREL_FUZZ=ON -DOSTREL_BENCH=OFF -DOSTREL_PROGRAMS=OFF \
      -DCMAKE_CXX_FLAGS="-O2" -DCMAKE_CXX_FLAGS_DEBUG="-g1" > /dev/null
cmake --build build/asan -j "$jobs"
step "sanitizer tests"
# Under the sanitizers, clang gives the script interpreter's dispatch
# a frame of some 200 KB: scripts that nest calls as deep as the interpreter
# lets them would run out of the usual 8 MB stack long before its own bound
# ends them, as the release build's small frames never do. The stack may grow
# to 1 GB (only what is used is taken) for the tests and the fuzz targets.
ulimit -S -s $((1024 * 1024)) 2> /dev/null || ulimit -S -s unlimited 2> /dev/null || true
# The end-to-end tests play the demo base that the release build wrote.
# A test here is a whole suite (one process each): the time bound is a
# suite's, the longest of which take two and a half minutes on two cores.
OSTREL_DEMO_BASE="$root/build/rel/demo/kavrin" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$test_jobs" --output-on-failure --timeout 1200 -LE 'no_sanitizer|xvfb' || status=1
scratch_left

step "fuzz runs"
FUZZ_BUILD=build/asan scripts/fuzz.sh "${FUZZ_SECONDS:-150}" || status=1
scratch_left

step "done"
exit $status
