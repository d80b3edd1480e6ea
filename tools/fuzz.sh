#!/usr/bin/env bash
# Builds one libFuzzer target and runs it for SECONDS on its corpus.
#   tools/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a folder of tests/fuzz/corpus (signaling_client, signal_server, remote_input,
# control_message, turn_credentials, box_file, address_book_import, preferences_file).
# New interesting inputs go to build-fuzz/corpus/TARGET (the seeds stay untouched); a crash is
# written as build-fuzz/crashes/TARGET/crash-*: copy it into tests/fuzz/corpus/TARGET once the
# parser is fixed, so the normal build replays it.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

if [ $# -lt 2 ]; then
    echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2
seeds="tests/fuzz/corpus/$target"
if [ ! -d "$seeds" ]; then
    echo "no such target: $target (no folder $seeds)" >&2
    exit 2
fi
command -v clang++ >/dev/null || { echo "clang is missing: run ./corvana.sh fuzz-setup" >&2; exit 1; }

BUILD_DIR=${CORVANA_FUZZ_BUILD_DIR:-build-fuzz}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCORVANA_FUZZ=ON -DCORVANA_WERROR=OFF
fi
# CORVANA_FUZZ_SKIP_BUILD=1 runs what is built (another build may be using the folder).
if [ -z "${CORVANA_FUZZ_SKIP_BUILD:-}" ]; then
    cmake --build "$BUILD_DIR" --target "fuzz_$target" -- -j"${CORVANA_FUZZ_JOBS:-2}"
fi

work="$BUILD_DIR/corpus/$target"
crashes="$BUILD_DIR/crashes/$target"
mkdir -p "$work" "$crashes"
# The file targets write and sync a few files per input; on a memory file system a sync costs
# nothing, so the run measures the parsers rather than the disk.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
# Headless: the targets only need Qt Core and Network.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
exec "$BUILD_DIR/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$@" "$work" "$seeds"
