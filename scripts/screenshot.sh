#!/usr/bin/env bash
# Shows the development build on a virtual display with a window manager and saves a picture of
# each tab to build/dev/screenshots/: how anyone checks the look after a change.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev

out=build/dev/screenshots
mkdir -p "$out"
source scripts/virtual-display.sh
virtual_display_start
trap virtual_display_stop EXIT
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)

./build/dev/Zarvel2 &
program=$!
trap 'kill $program 2>/dev/null || true; virtual_display_stop' EXIT
window=""
for _ in $(seq 50); do
  window=$(xdotool search --onlyvisible --name '^Kelvara$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "The window did not appear" >&2; exit 1; }
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$window")"

for tab in 0 1 2; do
  xdotool mousemove $((X + 69 + 138 * tab)) $((Y + 682 - 18)) click 1
  sleep 0.5
  import -display "$DISPLAY" -window root -crop "414x682+${X}+${Y}" "$out/tab$((tab + 1)).png"
done
import -display "$DISPLAY" -window root "$out/screen.png"
echo "Screenshots: $out/tab1.png $out/tab2.png $out/tab3.png $out/screen.png"
