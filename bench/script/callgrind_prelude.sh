# Shared by the scripts here that count x86 instructions under callgrind.
# need_bench BUILD_DIR PATH TARGET: sets bench (the program at PATH under
# BUILD_DIR) and work (a scratch folder, gone on exit), or ends the script
# saying what is missing.
need_bench() {
    bench=$1/$2
    if [ ! -x "$bench" ]; then
        echo "no $bench: build $3 first" >&2
        exit 1
    fi
    if ! command -v valgrind > /dev/null; then
        echo "valgrind is not installed" >&2
        exit 1
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}
