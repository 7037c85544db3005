#!/usr/bin/env bash
# Installs what the Windows builds need, when missing: the MinGW-w64 cross compilers (the -posix
# ones: the -win32 ones have no std::mutex), Wine for the 64-bit tests, GoogleTest's sources, wixl
# and msitools for the MSI, and Debian's source entries with the tools that turn SQLCipher's source
# package into a Windows library (scripts/build-sqlcipher-windows.sh).
set -euo pipefail
here="$(dirname "$0")"

packages=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64
  googletest
  # building SQLCipher from its source package; sqlcipher reads the stores written under Wine
  dpkg-dev tcl8.6 make patch gcc sqlcipher
  # the end-to-end tests under Wine: an XEmbed tray for Wine to dock its icons into
  python3-xlib
  # the MSI, made in the default build (wixl, msibuild) and read by its tests (msiinfo)
  wixl msitools
)
bash "$here/apt-install-missing.sh" "${packages[@]}"

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
# apt-get source needs deb-src entries beside the deb ones.
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then
  echo "Adding deb-src to $sources"
  $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
fi
if ! apt-cache showsrc sqlcipher 2>/dev/null | grep -q '^Package: sqlcipher'; then
  $sudo apt-get update -q
fi
