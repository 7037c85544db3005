#!/usr/bin/env bash
# Builds the development program and starts it. Its data folder and autostart entries stay in
# build/dev/prefix and its power-off command is a recorder (build/dev/recorder/calls.log).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/dev/Zarvel2
fi

# No display here (a server or a container): show the program on a virtual one instead.
echo "No display found (DISPLAY is not set): starting Kelvara on a virtual display (Xvfb) for 10 seconds."
source scripts/virtual-display.sh
virtual_display_start
./build/dev/Zarvel2 &
program=$!
sleep 8
mkdir -p build/dev/screenshots
import -display "$DISPLAY" -window root build/dev/screenshots/run.png
echo "Screenshot: build/dev/screenshots/run.png"
sleep 2
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
virtual_display_stop
