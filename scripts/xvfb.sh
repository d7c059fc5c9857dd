#!/usr/bin/env bash
# Starts one Xvfb display for the test run (if none answers yet) and prints its DISPLAY value.
display="${TOLMERIK_DISPLAY:-:99}"
if ! xdpyinfo -display "$display" >/dev/null 2>&1; then
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
fi
echo "$display"
