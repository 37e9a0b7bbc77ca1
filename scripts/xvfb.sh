#!/usr/bin/env bash
# Sourced: starts a private Xvfb server when no display is set and exports DISPLAY.
# The server ends with the shell that sourced this file.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { VANTREL_XVFB_NUM=$n; break; }
  done
  Xvfb ":$VANTREL_XVFB_NUM" -screen 0 1920x1080x24 -nolisten tcp +extension GLX >/tmp/vantrel-xvfb-$VANTREL_XVFB_NUM.log 2>&1 &
  VANTREL_XVFB_PID=$!
  export DISPLAY=":$VANTREL_XVFB_NUM"
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  trap 'kill $VANTREL_XVFB_PID 2>/dev/null || true' EXIT
fi
# Software OpenGL for the 3D window.
export LIBGL_ALWAYS_SOFTWARE=1
