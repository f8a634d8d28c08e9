#!/usr/bin/env bash
# Installs every Debian package the client needs to build, run and test.
# Idempotent: when everything is already present it does nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev ccache
  qt6-base-dev libgl-dev
  libssl-dev openssl
  libturbojpeg0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # interface: SVG images, the Lato typeface, the desktop entry check
  qt6-svg-dev fonts-lato desktop-file-utils
  # X11: capture, displays, window lists; Xvfb and window managers for the tests
  libxcb-shm0-dev libxcb-randr0-dev libxcb-composite0-dev libxcb-ewmh-dev libxcb-shape0-dev
  libxcb-xfixes0-dev libxcb-damage0-dev libxcb-res0-dev libxcb-util-dev libxcb-xtest0-dev libxcb-xinput-dev
  xvfb evilwm openbox xcompmgr picom xdotool x11-utils x11-xserver-utils x11-apps
  # the gallery and the screen-reader end-to-end tests: an AT-SPI bus for Qt's accessibility bridge
  at-spi2-core
  # discovery, keychain, sleep locks: DNS test resolver, Secret Service, D-Bus, namespaces
  dnsmasq-base qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus iproute2
  # audio and the media stream
  libpulse-dev pulseaudio pulseaudio-utils
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  gstreamer1.0-pulseaudio gstreamer1.0-x
  # load for the stress run of the tests that start servers
  stress-ng
  # the layering check, and the lock-holding runs of the working-folder test (flock is util-linux's)
  python3 util-linux
  # folder zipping
  libzip-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
