#!/usr/bin/env bash
# Installs every system package the build, the application and the tests need.
# Idempotent: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-tools-dev-tools
  qt6-3d-dev qt6-multimedia-dev qt6-networkauth-dev qt6-svg-dev
  qt6-image-formats-plugins libqt6opengl6-dev libxcb-cursor0 libxkbcommon-x11-0
  # music playback through GStreamer
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  timgm6mb-soundfont gstreamer1.0-tools gstreamer1.0-plugins-ugly
  # data, images, archives, crypto
  libsqlite3-dev zlib1g-dev libssl-dev openssl libjpeg62-turbo-dev libjxr-dev libjxr-tools
  unzip zip
  # mail
  libvmime-dev dovecot-core dovecot-pop3d python3 python3-aiosmtpd
  # a private network namespace for the port-995 mail test
  iproute2 util-linux
  # tests and benchmarks
  xvfb xauth xdotool libgl1-mesa-dri libglx-mesa0 mesa-utils x11-utils imagemagick
  libbenchmark-dev fonts-dejavu-core
  openbox
  # peers: nc is the benchmark's yardstick, clang builds the protocol fuzzers
  netcat-openbsd clang
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
