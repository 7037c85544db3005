# Sourced: a virtual X display with a window manager, for running the program without a screen.

virtual_display_start() {
  local number
  for number in $(seq 90 140); do
    [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ] || break
  done
  export DISPLAY=":${number}"
  Xvfb "$DISPLAY" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  KELVARA_XVFB_PID=$!
  for _ in $(seq 50); do
    xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break
    sleep 0.1
  done
  openbox >/dev/null 2>&1 &
  KELVARA_WM_PID=$!
  sleep 0.5
}

virtual_display_stop() {
  kill "${KELVARA_WM_PID:-}" "${KELVARA_XVFB_PID:-}" 2>/dev/null || true
  wait "${KELVARA_WM_PID:-}" "${KELVARA_XVFB_PID:-}" 2>/dev/null || true
}
