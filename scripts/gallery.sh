#!/bin/sh
# Renders every screen of the gallery to build/gallery/<screen>@<scale>x.png under a private Xvfb
# with the Openbox window manager, at scale 1 and 2, without and with a compositing manager
# (xcompmgr; those pictures go to build/gallery/composited/). The same run holds each picture to
# the legibility check and exits non-zero when one fails.
#   scripts/gallery.sh [ARGUMENTS]   # builds test_gallery with the ci preset first; the arguments
#                                    # go to each run of test_gallery (--gtest_filter=...)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
cmake --preset ci >/dev/null
cmake --build --preset ci -j 6 --target test_gallery
binary="$root/build/ci/tests/test_gallery"
out="$root/build/gallery"
rm -rf "$out"
mkdir -p "$out"

status=0
pids=""
scratch=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    pids=""
    if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
    scratch=""
}
trap cleanup EXIT INT TERM

# Waits, at most a minute, until a service's sign that it is ready is in the file.
await() {  # file service
    tries=0
    until [ -s "$1" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 600 ] || { echo "$2 did not start" >&2; return 1; }
        sleep 0.1
    done
}

shoot() {  # scale composited folder [arguments]
    scale=$1 composited=$2 folder=$3
    shift 3
    # Each run's own folder: the runtime folder of its services (the AT-SPI bus's socket among
    # them, which runs on the same machine would otherwise share) and the window manager's home.
    scratch=$(mktemp -d)
    # A 1600x1000 screen in device-independent pixels at either scale, on a display number that
    # is free; the server writes it once it takes clients.
    Xvfb -screen 0 "$((1600 * scale))x$((1000 * scale))x24" -nolisten tcp +extension Composite \
        -displayfd 3 3>"$scratch/display" >/dev/null 2>&1 &
    pids="$pids $!"
    await "$scratch/display" Xvfb
    display=$(cat "$scratch/display")
    # Openbox runs its startup command once it manages windows (no session, no user configuration).
    DISPLAY=":$display" HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" \
        openbox --sm-disable --startup "cp $scratch/display $scratch/wm-ready" >/dev/null 2>&1 &
    pids="$pids $!"
    await "$scratch/wm-ready" "openbox on :$display"
    if [ "$composited" = yes ]; then
        DISPLAY=":$display" xcompmgr -c >/dev/null 2>&1 &
        pids="$pids $!"
    fi
    export XDG_RUNTIME_DIR="$scratch"
    # A session bus of the run's own with the AT-SPI bus launcher on it (at-spi2-core), so Qt's
    # AT-SPI bridge comes up and the accessibility events of the screens are dispatched.
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    pids="$pids $(echo "$bus" | sed -n 2p)"
    DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p) /usr/libexec/at-spi-bus-launcher >/dev/null 2>&1 &
    pids="$pids $!"
    echo "scale $scale, compositor $composited -> $folder"
    DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p) QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" ZP_GALLERY_DIR="$folder" \
        "$binary" --gtest_brief=1 "$@" || status=1
    cleanup
}

shoot 1 no "$out" "$@"
shoot 2 no "$out" "$@"
shoot 1 yes "$out/composited" "$@"
shoot 2 yes "$out/composited" "$@"
ls "$out"/*.png "$out"/composited/*.png | wc -l | xargs echo "pictures:"
exit $status
