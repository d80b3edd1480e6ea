#!/usr/bin/env bash
# Sets up everything Corvana needs on Debian 12, builds it incrementally and then either runs
# the app (`./corvana.sh run`) or every test (`./corvana.sh test`).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

BUILD_DIR=${CORVANA_BUILD_DIR:-build}
# Paths inside the checkout hash relative to it, so every clone on this machine shares ccache.
export CCACHE_BASEDIR="$PWD"
# With debug info ccache also hashes the build folder unless told not to; clones in other folders
# would then never share a cached object.
export CCACHE_NOHASHDIR=1
# Qt's test library puts the target's source and build folders on every command line that uses
# it; Qt 6.4 reads neither (the build folder only for QFINDTESTDATA, unused here), but as options
# they kept each clone's compiles from being found without running the preprocessor first.
export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_SOURCEDIR=* -DQT_TESTCASE_BUILDDIR=*"
# The tests share a precompiled header (cmake/CorvanaTestPrelude.cmake). ccache caches it and
# the compiles that use it only when told that the header's macros and time stamps need not be
# checked: it hashes the header's contents instead, and none of our sources reads __DATE__ or
# __TIME__.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
PACKAGES=(
    build-essential cmake ninja-build ccache mold pkg-config git
    qt6-base-dev qt6-declarative-dev qt6-declarative-private-dev qt6-svg-dev qt6-websockets-dev qcoro-qt6-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qtqml qml6-module-qt-labs-folderlistmodel
    nlohmann-json3-dev zlib1g-dev libqrencode-dev libsqlite3-dev libyuv-dev libboost-dev libssl-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-nice gstreamer1.0-libav gstreamer1.0-x
    libx11-dev libxtst-dev libxrandr-dev libxext-dev libxdamage-dev libxfixes-dev
    fonts-inter xvfb xauth xdotool x11-utils x11-xserver-utils coturn iproute2 nftables iptables procps
    g++-mingw-w64-x86-64-posix socat wine64 wine
    openbox trayer qtkeychain-qt6-dev gnome-keyring libsecret-tools dbus
    fonts-material-design-icons-iconfont zbar-tools
)

log() { printf '\033[1m[corvana]\033[0m %s\n' "$*" >&2; }

ensure_packages() {
    local missing=() p
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    log "installing ${#missing[@]} packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
    fi
    cmake --build "$BUILD_DIR" -- -j"$(nproc)"
}

# Starts Xvfb on a free display when there is none; prints the display it set.
ensure_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        # -noreset: without it the server resets whenever its last client leaves, and a test
        # connecting during that reset is refused (or loses its connection mid-request).
        Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        XVFB_PID=$!
        trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        export DISPLAY=":$n"
        log "started Xvfb on $DISPLAY"
        return 0
    done
    log "no free X display number"; return 1
}

# Starts the bundled signaling server on the default URL when nothing listens there. A listener
# already there is used only when it is a corvana-signal of this user: anything else would get
# the device key and session passwords the app sends it.
ensure_signal_server() {
    local server="$BUILD_DIR/corvana-signal"
    [ -x "$server" ] || return 0
    local url port
    url=$(sed -n 's/^CORVANA_SIGNALING_URL:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
    port=$(printf '%s' "$url" | sed -n 's#^ws://\(127\.0\.0\.1\|localhost\):\([0-9]*\).*#\2#p')
    [ -n "$port" ] || return 0
    if ss -ltn "( sport = :$port )" | grep -q LISTEN; then
        local pids pid
        # Processes of other users are not shown to an ordinary user: those never match.
        pids=$(ss -ltnpH "( sport = :$port )" | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u || true)
        for pid in $pids; do
            if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = corvana-signal ] &&
                [ "$(stat -c %u "/proc/$pid" 2>/dev/null)" = "$(id -u)" ]; then
                log "using your corvana-signal already listening on port $port (pid $pid)"
                return 0
            fi
        done
        log "port $port is in use by a program that is not your corvana-signal${pids:+ (pid $(echo $pids))}:"
        log "stop it, or configure another signaling URL (-DCORVANA_SIGNALING_URL=ws://127.0.0.1:PORT)"
        exit 1
    fi
    log "starting a local signaling server on port $port"
    "$server" --listen 127.0.0.1 --port "$port" &
    SIGNAL_PID=$!
    trap 'kill "$SIGNAL_PID" 2>/dev/null || true' EXIT
}

case "${1:-}" in
run)
    ensure_packages
    build
    ensure_signal_server
    "$BUILD_DIR/corvana" "${@:2}"
    ;;
test)
    ensure_packages
    if [ "${2:-}" = "--asan" ]; then
        # The whole tree under AddressSanitizer + UndefinedBehaviorSanitizer, in its own folder,
        # running the unit and integration tests. GCC's flow warnings misfire under
        # instrumentation, so warnings stay warnings there. Leak checking is off: Qt, fontconfig
        # and GStreamer keep process-lifetime allocations that would fail every test at exit.
        BUILD_DIR=${CORVANA_BUILD_DIR:-build-asan}
        build -DCORVANA_SANITIZE=ON -DCORVANA_WERROR=OFF
        ensure_display
        export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0}
        export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
        ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --timeout 1800 -L 'unit|integration' "${@:3}"
        exit $?
    fi
    build
    ensure_display
    # Most tests spend their time waiting on real time (sessions, timers, impaired networks), and
    # two at a time kept this machine's two cores about 60 % idle, so two run per core.
    # Integration tests stream real video between real processes; a test that fails is run once
    # more, alone, so one scheduling hiccup does not fail the run. Tests that needed that second
    # try are named, so flaky ones are seen and fixed.
    status=0
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(($(nproc) * 2))" --timeout 600 "${@:2}" || status=$?
    failed_log="$BUILD_DIR/Testing/Temporary/LastTestsFailed.log"
    if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then
        retried=$(cut -d: -f2- "$failed_log" | tr '\n' ' ')
        log "second try for: $retried"
        status=0
        ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 --rerun-failed || status=$?
        if [ "$status" -eq 0 ]; then
            log "passed only on the second try (flaky): $retried"
        fi
    fi
    exit "$status"
    ;;
fuzz-setup)
    # Optional: the compiler and runtime the fuzz targets need (tools/fuzz.sh), not part of the
    # normal set-up.
    PACKAGES=(clang libfuzzer-14-dev)
    ensure_packages
    ;;
*)
    echo "usage: $0 run | test [--asan] [ctest arguments] | fuzz-setup" >&2
    exit 2
    ;;
esac
