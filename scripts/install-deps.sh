#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need, when missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev libxcb1-dev
  libsqlcipher-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librsvg2-bin
  # running and testing on a virtual display
  sqlcipher xvfb xauth openbox xdotool x11-utils imagemagick
  dbus dbus-x11 fonts-noto-cjk desktop-file-utils strace
  python3 python3-gi libglib2.0-bin at-spi2-core gir1.2-atspi-2.0
  # packaging
  dpkg-dev file
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${missing[@]}"
