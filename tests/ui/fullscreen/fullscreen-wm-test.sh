#!/usr/bin/env bash
# Full screen under a real window manager (openbox on a virtual X server): from
# a normal and from a maximized window, F or Esc must come back to exactly the
# state, geometry and frame the window had. A window manager answers
# asynchronously and may pass through other states on the way, which Qt's
# offscreen platform never does. Exits 77 (skipped) when the X tools are missing.
#   fullscreen-wm-test.sh PLAYER MAKE_CLIP
set -euo pipefail
player=$1 make_clip=$2

source "$(dirname "$0")/../x-session.sh"
require_tools "full-screen test" xvfb-run openbox xdotool xprop wmctrl
make_work
clip="$work/clip.kqc"
"$make_clip" "$clip" 200 60 40 3 25

cat > "$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
player=$1 clip=$2
cd "$(dirname "$0")"
screen="1280x800"

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; wait 2>/dev/null' EXIT
# The window manager first, so that it frames the window from the start.
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
"$player" "$clip" >player.log 2>&1 &
pid=$!
trap 'kill $pid $wm 2>/dev/null; wait 2>/dev/null' EXIT

# What the window manager says of the window: its state atoms, its client
# geometry and its frame.
look() {
  local state geometry frame
  state=$(xprop -id "$win" _NET_WM_STATE 2>/dev/null | sed -e 's/.*= *//' -e 's/_NET_WM_STATE_//g' -e 's/[(].*//')
  geometry=$(xdotool getwindowgeometry "$win" 2>/dev/null | sed -n -e 's/.*Position: \([0-9,]*\).*/\1/p' \
    -e 's/.*Geometry: \([0-9x]*\).*/\1/p' | paste -sd' ')
  frame=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -e 's/.*= *//')
  echo "state[$state] at[$geometry] frame[$frame]"
}
# Waits until look() gives what is wanted (a pattern, or with a third
# argument the exact text) and still gives it a second later: a window manager
# that bounces back would otherwise pass.
matches() { if [[ -n ${exact:-} ]]; then [[ $(look) == "$want" ]]; else [[ $(look) == $want ]]; fi; }
await() {
  local want=$1 what=$2 exact=${3:-}
  for _ in $(seq 1 300); do
    if matches; then
      sleep 1
      matches && return 0
    fi
    sleep 0.1
  done
  echo "FAIL $what: wanted $want, have $(look)"
  return 1
}

win=""
for _ in $(seq 1 300); do
  win=$(xdotool search --onlyvisible --class zoduduzo 2>/dev/null | head -n 1)
  [[ -n $win && -n $(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep '=') ]] && break
  sleep 0.1
done
[[ -n $win ]] || { echo "FAIL: the window did not appear"; cat player.log; exit 1; }
sleep 1

status=0
for start in normal maximized; do
  if [[ $start == maximized ]]; then
    wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
    await "state\[*MAXIMIZED_VERT*MAXIMIZED_HORZ*\]*" "maximize" || { status=1; continue; }
  fi
  before=$(look)
  echo "$start: $before"
  for leave in f Escape; do
    xdotool windowactivate --sync "$win" >/dev/null 2>&1
    xdotool key f
    await "state\[FULLSCREEN\] at\[0,0 $screen\]*" "$start, F" || { status=1; break; }
    echo "  full screen: $(look)"
    xdotool key "$leave"
    await "$before" "$start, back by $leave" exact || { status=1; break; }
    echo "  back by $leave: $(look)"
  done
done
exit $status
INSIDE
chmod +x "$work/inside.sh"

# The test run may ask Qt for its offscreen platform; this one needs X.
QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$work/inside.sh" "$player" "$clip"
