#!/usr/bin/env bash
# Plays the clips in the default window and at full screen on 1920x1080 and
# 2560x1440 displays: each on its own Xvfb with openbox as the window manager
# (full screen needs one).
#   bench/playback/run.sh CLIP.kqc...        (BUILD_DIR, DISPLAY_NUMBER to override)
set -euo pipefail
build=${BUILD_DIR:-$(dirname "$0")/../../build}
display=${DISPLAY_NUMBER:-93}
run_on() { # WxH window-mode clips...
  local size=$1 mode=$2
  shift 2
  Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  sleep 1
  DISPLAY=":$display" openbox >/dev/null 2>&1 &
  local wm=$!
  sleep 1
  echo "== display $size, $mode"
  DISPLAY=":$display" "$build/bin/playback_bench" --window "$mode" "$@" || true
  kill "$wm" "$xvfb" 2>/dev/null || true
  wait "$wm" "$xvfb" 2>/dev/null || true
}
run_on 1920x1080 default "$@"
run_on 1920x1080 full "$@"
run_on 2560x1440 full "$@"
