#!/usr/bin/env bash
# Installs the system packages Vantrel needs.
#   install-deps.sh app     what building and running the program needs
#   install-deps.sh tests   that, plus what the tests and benchmarks need (default)
# Idempotent: packages already present are left as they are. The mail server packages of the
# tests are installed without leaving a system mail service enabled or running: the tests start
# private servers of their own.
set -euo pipefail

group="${1:-tests}"
case "$group" in
  app|tests) ;;
  *) echo "usage: $0 [app|tests]" >&2; exit 2 ;;
esac

APP_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-tools-dev-tools
  qt6-3d-dev qt6-multimedia-dev qt6-networkauth-dev qt6-svg-dev
  qt6-image-formats-plugins libqt6opengl6-dev libxcb-cursor0 libxkbcommon-x11-0
  # music playback through GStreamer
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  timgm6mb-soundfont gstreamer1.0-plugins-ugly
  # data, images, crypto, mail library
  libsqlite3-dev zlib1g-dev libssl-dev libjpeg62-turbo-dev libjxr-dev libvmime-dev
)

TEST_PACKAGES=(
  # test mail servers (started privately by the tests) and their certificates
  dovecot-core dovecot-pop3d python3 python3-aiosmtpd openssl
  # archives checked with the real tools, JPEG XR samples, music samples
  unzip zip libjxr-tools gstreamer1.0-tools
  # a private network namespace for the port-995 mail test
  iproute2 util-linux
  # tests and benchmarks; a window manager for the tests' X server
  openbox xvfb xauth xdotool libgl1-mesa-dri libglx-mesa0 mesa-utils x11-utils imagemagick
  libbenchmark-dev fonts-dejavu-core
  # nc and curl are the benchmarks' yardsticks for peers and POP3; clang builds the fuzzers
  netcat-openbsd curl clang
)

PACKAGES=("${APP_PACKAGES[@]}")
[ "$group" = app ] || PACKAGES+=("${TEST_PACKAGES[@]}")

# System services that a test package would enable and start on installation.
MAIL_SERVICES=(dovecot)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# Stops and disables the system mail services that this run installed, so that none is left
# enabled or listening for mail.
quiet_mail_services() {
  case " ${missing[*]} " in *" dovecot-"*) ;; *) return 0 ;; esac
  for svc in "${MAIL_SERVICES[@]}"; do
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
      $SUDO systemctl disable --now "$svc" >/dev/null 2>&1 || true
    fi
    if [ -x "/etc/init.d/$svc" ]; then
      $SUDO "/etc/init.d/$svc" stop >/dev/null 2>&1 || true
      command -v update-rc.d >/dev/null 2>&1 && $SUDO update-rc.d "$svc" disable >/dev/null 2>&1 || true
    fi
  done
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present ($group)"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"

# While installing, no package may start a service (policy-rc.d answers "forbidden"); a policy
# file that was there before is put back afterwards.
policy=/usr/sbin/policy-rc.d
saved=""
if [ -e "$policy" ]; then
  saved="$(mktemp)"
  $SUDO cp -p "$policy" "$saved"
fi
restore_policy() {
  if [ -n "$saved" ]; then
    $SUDO cp -p "$saved" "$policy"
    rm -f "$saved"
  else
    $SUDO rm -f "$policy"
  fi
}
trap restore_policy EXIT
printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
$SUDO chmod 755 "$policy"

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

restore_policy
trap - EXIT
quiet_mail_services
