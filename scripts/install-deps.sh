#!/usr/bin/env bash
# Installs the Debian 12 packages Ambrelle builds, runs and tests with. Safe to run again:
# it only asks apt for what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config make git ca-certificates
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev libsoup-3.0-dev libsecret-1-dev libsodium-dev
  nlohmann-json3-dev libgdk-pixbuf-2.0-dev libarchive-dev zstd nginx-light
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools
  libgtk-4-media-gstreamer
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3.11 python3.11-venv
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  procps psmisc curl
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
