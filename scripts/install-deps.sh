#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need, when missing.
set -euo pipefail
here="$(dirname "$0")"

packages=(
  # build
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev libxcb1-dev
  libsqlcipher-dev libssl-dev libsystemd-dev libqrencode-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang-format git
  librsvg2-bin
  # the window's face cut down to its characters (scripts/subset-window-font.py)
  python3-fonttools
  # running and testing on a virtual display
  sqlcipher xvfb xauth openbox xdotool x11-utils imagemagick
  # reading back the QR code that `kelvara pair` draws
  zbar-tools
  dbus dbus-x11 fonts-noto-cjk desktop-file-utils strace
  python3 python3-gi libglib2.0-bin at-spi2-core gir1.2-atspi-2.0
  python3-dbusmock
  # the phone page: its daemon's HTTPS server and JSON, its chart, and its tests over HTTPS (the
  # server's signature checked with python's cryptography)
  libcpp-httplib-dev nlohmann-json3-dev libjs-chart.js python3-requests python3-cryptography openssl
  # the page in a real browser: Debian's Chromium, driven by npm's playwright-core
  chromium
  # an XEmbed tray for the tray icon's test
  python3-xlib
  # packaging
  dpkg-dev file
  # the system test: a Debian 12 image booted under qemu, its disk read with debugfs, its journal
  # with journalctl
  debootstrap qemu-system-x86 qemu-utils e2fsprogs systemd
)
bash "$here/apt-install-missing.sh" "${packages[@]}"

# playwright-core for the page's browser test, in the test's own folder (tests/web/browser), with
# Debian's npm where no Node.js with its npm is installed already (NodeSource's conflicts with it).
command -v npm >/dev/null 2>&1 || bash "$here/apt-install-missing.sh" npm
bash "$here/install-browser-test-deps.sh"

# The Windows builds: cross compilers, Wine, and SQLCipher's source package.
bash "$here/install-windows-deps.sh"
