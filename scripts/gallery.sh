#!/bin/sh
# Renders every screen of the gallery to build/gallery/<screen>@<scale>x.png under a private Xvfb
# with the Openbox window manager, at scale 1 and 2, without and with a compositing manager
# (xcompmgr; those pictures go to build/gallery/composited/). The same run holds each picture to
# the legibility check and exits non-zero when one fails.
#   scripts/gallery.sh            # builds test_gallery with the ci preset first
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
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

shoot() {  # display scale composited folder
    display=$1 scale=$2 composited=$3 folder=$4
    # A 1600x1000 screen in device-independent pixels at either scale.
    Xvfb ":$display" -screen 0 "$((1600 * scale))x$((1000 * scale))x24" -nolisten tcp +extension Composite >/dev/null 2>&1 &
    xvfb=$!
    pids="$pids $xvfb"
    tries=0
    until xdpyinfo -display ":$display" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "Xvfb :$display did not start" >&2; return 1; }
        sleep 0.1
    done
    DISPLAY=":$display" openbox >/dev/null 2>&1 &
    pids="$pids $!"
    if [ "$composited" = yes ]; then
        DISPLAY=":$display" xcompmgr -c >/dev/null 2>&1 &
        pids="$pids $!"
    fi
    # A session bus of the run's own with the AT-SPI bus launcher on it (at-spi2-core), so Qt's
    # AT-SPI bridge comes up and the accessibility events of the screens are dispatched.
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    pids="$pids $(echo "$bus" | sed -n 2p)"
    DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p) /usr/libexec/at-spi-bus-launcher >/dev/null 2>&1 &
    pids="$pids $!"
    echo "scale $scale, compositor $composited -> $folder"
    DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p) QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" ZP_GALLERY_DIR="$folder" \
        "$binary" --gtest_brief=1 || status=1
    cleanup
    pids=""
}

display=$((200 + $$ % 500))
shoot "$display" 1 no "$out"
shoot "$((display + 1))" 2 no "$out"
shoot "$((display + 2))" 1 yes "$out/composited"
shoot "$((display + 3))" 2 yes "$out/composited"
ls "$out"/*.png "$out"/composited/*.png | wc -l | xargs echo "pictures:"
exit $status
