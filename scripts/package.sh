#!/usr/bin/env bash
# Builds the Debian package "kelvara" from the release preset (installed under /usr, the real
# power-off command) into build/release/packages/, and checks it in a scratch root. The packaged
# program is never started here: install it only on the family's computer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
rm -rf build/release/packages
cpack -G DEB --config build/release/CPackConfig.cmake -B build/release/packages
deb=$(ls build/release/packages/kelvara_*.deb)

# The release build has no tests; the development build's store-turn program exercises the
# packaged data folder as two users.
turn=
[ -x build/dev/tests/kelvara_store_turn ] && turn=build/dev/tests/kelvara_store_turn
if [ "$(id -u)" -eq 0 ]; then
  bash tests/package/check-package.sh build/release "$deb" "$turn"
else
  echo "Not checked in a scratch root: that needs root (sudo bash scripts/package.sh)."
fi
echo "Package: $deb"
