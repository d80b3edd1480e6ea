#!/usr/bin/env bash
# Cross-builds the Win32 parts with MinGW-w64 and runs their test programs under Wine, on a
# private Xvfb screen and a fresh Wine prefix made once per test run. Exits 77 (skipped) with
# the reason when MinGW-w64 or Wine is missing.
#   run_windows_tests.sh build SOURCE_DIR BINARY_DIR [ICON]
#   run_windows_tests.sh start BINARY_DIR
#   run_windows_tests.sh run   BINARY_DIR PROGRAM.exe [ARGUMENTS…]   (/absolute paths become Z:\…)
#   run_windows_tests.sh injector BINARY_DIR SCRIPT_TOOL   (the injector's records, replayed)
#   run_windows_tests.sh stop  BINARY_DIR
set -euo pipefail

skip() {
    echo "skipped: $*"
    exit 77
}

wine_environment() {
    export WINEPREFIX="$1/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

command_name=${1:?command}
shift
case "$command_name" in
build)
    source_dir=$1 binary_dir=$2 icon=${3:-}
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || command -v x86_64-w64-mingw32-g++ >/dev/null ||
        skip "MinGW-w64 is not installed (apt-get install g++-mingw-w64-x86-64-posix)"
    export CCACHE_BASEDIR="$source_dir" CCACHE_NOHASHDIR=1
    options=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake")
    if command -v ccache >/dev/null; then
        options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    [ -n "$icon" ] && [ -f "$icon" ] && options+=(-DCORVANA_APP_ICON="$icon")
    cmake -S "$source_dir/tests/windows" -B "$binary_dir" "${options[@]}" >/dev/null
    # At the lowest priority: it runs beside tests that stream video in real time, and takes
    # only the processor time those leave.
    nice -n 19 cmake --build "$binary_dir" -- -j2
    ;;
start)
    binary_dir=$1
    # A session left by an interrupted run goes first.
    "$0" stop "$binary_dir"
    command -v wine >/dev/null || skip "Wine is not installed (apt-get install wine64 wine)"
    command -v Xvfb >/dev/null || skip "Xvfb is not installed"
    mkdir -p "$binary_dir"
    display=
    for n in $(seq 160 220); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 2560x1600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
            display=":$n"
            break
        fi
    done
    [ -n "$display" ] || { echo "no free X display for Wine"; exit 1; }
    printf 'DISPLAY=%s\nXVFB_PID=%s\n' "$display" "$xvfb_pid" >"$binary_dir/wine-session.env"
    export DISPLAY="$display"
    wine_environment "$binary_dir"
    # A server left from an interrupted run would outlive its deleted prefix.
    [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # One server for the whole run saves every test program its start-up.
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    echo "Wine prefix ready on $DISPLAY"
    ;;
run)
    binary_dir=$1 program=$2
    shift 2
    [ -f "$binary_dir/wine-session.env" ] || skip "no Wine session (Wine or Xvfb missing)"
    [ -f "$binary_dir/$program" ] || skip "the cross-build did not produce $program"
    # shellcheck disable=SC1091
    . "$binary_dir/wine-session.env"
    export DISPLAY
    wine_environment "$binary_dir"
    arguments=()
    for argument in "$@"; do
        [[ "$argument" == /* ]] && argument="Z:${argument//\//\\}"
        arguments+=("$argument")
    done
    exec wine "$binary_dir/$program" "${arguments[@]}"
    ;;
injector)
    binary_dir=$1 tool=$2
    [ -f "$binary_dir/wine-session.env" ] || skip "no Wine session (Wine or Xvfb missing)"
    program="$binary_dir/tests/tst_win_injector_replay.exe"
    [ -f "$program" ] || skip "the cross-build did not produce tst_win_injector_replay.exe"
    # shellcheck disable=SC1091
    . "$binary_dir/wine-session.env"
    export DISPLAY
    wine_environment "$binary_dir"
    read -r -a geometry < <(wine "$program" --geometry | tr -d '\r')
    echo "monitor, virtual desktop and window: ${geometry[*]}"
    records="$binary_dir/injector-records.txt"
    QT_QPA_PLATFORM=offscreen "$tool" "${geometry[@]}" >"$records"
    exec wine "$program" --replay "Z:${records//\//\\}"
    ;;
stop)
    binary_dir=$1
    [ -f "$binary_dir/wine-session.env" ] || exit 0
    # shellcheck disable=SC1091
    . "$binary_dir/wine-session.env"
    wine_environment "$binary_dir"
    wineserver -k 2>/dev/null || true
    kill "$XVFB_PID" 2>/dev/null || true
    rm -f "$binary_dir/wine-session.env"
    ;;
*)
    echo "unknown command $command_name" >&2
    exit 2
    ;;
esac
