#!/usr/bin/env bash
# The real player on a private session bus (dbus-run-session), driven as the
# desktop's media controls drive it: playerctl lists, pauses, plays, seeks,
# reads the length and opens another file over MPRIS, while a stand-in screen
# saver on the same bus records Inhibit and UnInhibit. A third run without any
# bus shows the player works as before and says nothing about it.
# Exits 77 (skipped) when dbus-run-session or playerctl is missing.
#   desktop-bus-test.sh PLAYER KQC SCREEN_SAVER_STAND_IN
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${1:-} == --inside ]]; then
  shift
  player=$1 work=$2 standin=$3
  failures=0
  fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
  # wait_for SECONDS COMMAND...: until the command succeeds.
  wait_for() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq 1 "$tries"); do
      "$@" >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    return 1
  }
  pc() { playerctl -p zoduduzo "$@" 2>&1; }
  status_is() { [[ $(pc status) == "$1" ]]; }
  count() { grep -c "^$1 " "$work/saver.log" || true; }
  balanced() { [[ $(count Inhibit) -gt 0 && $(count Inhibit) == $(count UnInhibit) ]]; }
  mpris() {
    dbus-send --session --print-reply --dest="$1" /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.$2"
  }

  "$standin" >"$work/saver.log" 2>&1 &
  helpers=$!
  trap 'kill $helpers 2>/dev/null || true' EXIT
  wait_for 10 grep -q ready "$work/saver.log" || { echo "the screen saver stand-in did not start"; exit 1; }
  dbus-monitor --session "type='signal',path='/org/mpris/MediaPlayer2'" >"$work/signals.log" 2>&1 &
  helpers="$helpers $!"

  "$player" "$work/long.kqc" 2>"$work/player.err" &
  pid=$!
  wait_for 15 sh -c 'playerctl -l | grep -qx zoduduzo' || fail "playerctl does not list the player: $(playerctl -l 2>&1)"
  echo "playerctl -l: $(playerctl -l 2>&1 | tr '\n' ' ')"
  wait_for 10 status_is Playing || fail "status after start: $(pc status)"
  wait_for 5 grep -q '^Inhibit ' "$work/saver.log" || fail "no Inhibit while playing"
  echo "at start: status $(pc status), screen saver: $(tail -n 1 "$work/saver.log")"

  pc pause
  wait_for 5 status_is Paused || fail "status after pause: $(pc status)"
  wait_for 5 balanced || fail "no UnInhibit on pause: $(cat "$work/saver.log")"
  echo "after pause: status $(pc status), screen saver: $(tail -n 1 "$work/saver.log")"

  pc play
  wait_for 5 status_is Playing || fail "status after play: $(pc status)"
  wait_for 5 sh -c "[ \$(grep -c '^Inhibit ' '$work/saver.log') -eq 2 ]" || fail "no second Inhibit on play"
  pc pause

  # 250 frames at 25 frames per second: 10 s.
  length=$(pc metadata mpris:length)
  [[ $length == 10000000 ]] || fail "length $length, expected 10000000"
  url=$(pc metadata xesam:url)
  [[ $url == "file://$work/long.kqc" ]] || fail "url $url"
  title=$(pc metadata xesam:title)
  [[ $title == long ]] || fail "title $title"
  echo "metadata: length $length, url $url, title $title"

  pc position 4
  wait_for 5 sh -c '[ "$(playerctl -p zoduduzo position)" = "4.000000" ]' || fail "position after seeking to 4 s: $(pc position)"
  pc position 1.5-
  # 37.5 frames back, rounded away from zero: frame 62.
  wait_for 5 sh -c '[ "$(playerctl -p zoduduzo position)" = "2.480000" ]' || fail "position after 1.5 s back: $(pc position)"
  echo "positions: to 4 s, then 1.5 s back: $(pc position) (whole frames at 25 fps)"
  # A position meant for another track is ignored.
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zoduduzo /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player.SetPosition objpath:/org/zoduduzo/track/999 int64:8000000 >/dev/null
  [[ $(pc position) == 2.480000 ]] || fail "SetPosition for another track moved to $(pc position)"
  grep -q 'member=Seeked' "$work/signals.log" || fail "no Seeked signal"
  grep -q '"PlaybackStatus"' "$work/signals.log" || fail "no PropertiesChanged for PlaybackStatus"

  # A rate becomes the nearest of the three speeds: slow is 8 of 25 frames.
  for asked in 1.8:2 0.1:0.32 1.1:1; do
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zoduduzo /org/mpris/MediaPlayer2 \
      org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:Rate "variant:double:${asked%%:*}" >/dev/null
    rate=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zoduduzo /org/mpris/MediaPlayer2 \
      org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Rate | awk '/double/ {print $3}')
    [[ $rate == "${asked##*:}" ]] || fail "rate ${asked%%:*} gave $rate, expected ${asked##*:}"
  done

  # Next and previous walk the folder of a file opened alone: "a short.kqc"
  # sorts before "long.kqc", and nothing comes after it.
  can() {
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zoduduzo /org/mpris/MediaPlayer2 \
      org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" | awk '/boolean/ {print $3}'
  }
  [[ $(can CanGoNext) == false && $(can CanGoPrevious) == true ]] ||
    fail "CanGoNext $(can CanGoNext), CanGoPrevious $(can CanGoPrevious) for the last file of the folder"
  pc previous
  wait_for 5 sh -c "playerctl -p zoduduzo metadata xesam:url | grep -q 'a%20short.kqc'" ||
    fail "Previous did not open the folder's previous file: $(pc metadata xesam:url)"
  wait_for 5 sh -c '[ "$(playerctl -p zoduduzo metadata mpris:length)" = 2000000 ]' || fail "length after Previous"
  [[ $(can CanGoNext) == true ]] || fail "CanGoNext after Previous: $(can CanGoNext)"
  pc next
  wait_for 5 sh -c "playerctl -p zoduduzo metadata xesam:url | grep -q 'long.kqc'" ||
    fail "Next did not go back to the folder's next file: $(pc metadata xesam:url)"
  echo "next and previous: through the folder, back on $(pc metadata xesam:title)"
  mpris org.mpris.MediaPlayer2.zoduduzo Raise >/dev/null || fail "Raise failed"
  if mpris org.mpris.MediaPlayer2.zoduduzo Player.OpenUri string:http://example.org/a.kqc >/dev/null 2>&1; then
    fail "OpenUri took an http address"
  fi

  # Another file by its address plays to its end: 20 frames at 10 frames per
  # second. The end lets go of the screen saver.
  pc open "file://$work/a%20short.kqc"
  wait_for 5 sh -c "playerctl -p zoduduzo metadata xesam:url | grep -q 'a%20short.kqc'" ||
    fail "OpenUri did not open the file: $(pc metadata xesam:url)"
  # It plays (a busy machine may see it end before a status is read).
  wait_for 5 sh -c "[ \$(grep -c '^Inhibit ' '$work/saver.log') -eq 3 ]" || fail "OpenUri did not play: $(pc status)"
  wait_for 10 status_is Paused || fail "status at the end of the clip: $(pc status)"
  wait_for 5 balanced || fail "no UnInhibit at the end of the clip: $(cat "$work/saver.log")"
  echo "at the end of a clip: status $(pc status), position $(pc position), screen saver: $(tail -n 1 "$work/saver.log")"

  # A second player takes a name of its own.
  "$player" 2>/dev/null &
  second=$!
  wait_for 15 sh -c "playerctl -l | grep -qx zoduduzo.instance$second" ||
    fail "the second player is not listed as zoduduzo.instance$second: $(playerctl -l 2>&1)"
  echo "two players: $(playerctl -l 2>&1 | tr '\n' ' ')"
  mpris "org.mpris.MediaPlayer2.zoduduzo.instance$second" Quit >/dev/null || fail "Quit failed"
  wait_for 10 sh -c "! kill -0 $second" || { fail "the second player did not quit"; kill "$second"; }

  # Quit while playing lets go of the screen saver before the program ends.
  pc play
  wait_for 5 sh -c "[ \$(grep -c '^Inhibit ' '$work/saver.log') -eq 4 ]" || fail "no Inhibit on play"
  mpris org.mpris.MediaPlayer2.zoduduzo Quit >/dev/null || fail "Quit failed"
  wait_for 10 sh -c "! kill -0 $pid" || { fail "the player did not quit"; kill "$pid"; }
  wait "$pid" || fail "the player ended with status $?"
  balanced || fail "no UnInhibit at quit: $(cat "$work/saver.log")"
  echo "screen saver calls: $(count Inhibit) Inhibit, $(count UnInhibit) UnInhibit"
  if [[ -s "$work/player.err" ]]; then
    echo "player stderr:"; cat "$work/player.err"
  fi
  exit $((failures > 0))
fi

player=$1 kqc=$2 standin=$3
source "$here/../x-session.sh"
require_tools "desktop bus test" dbus-run-session dbus-send dbus-monitor playerctl
make_work
"$kqc" demo "$work/long.kqc" --size 160x120 --frames 250 --fps 25 >/dev/null
"$kqc" demo "$work/a short.kqc" --size 160x120 --frames 20 --fps 10 >/dev/null
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

status=0
dbus-run-session -- "$here/desktop-bus-test.sh" --inside "$player" "$work" "$standin" || status=1

# No session bus at all: the clip plays to its end as before, and nothing is
# said about the bus.
if ! DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$player" --autoexit "$work/a short.kqc" 2>"$work/nobus.err"; then
  echo "FAIL: without a session bus the player failed: $(cat "$work/nobus.err")"
  status=1
fi
if grep -qi 'bus' "$work/nobus.err"; then
  echo "FAIL: without a session bus the player complained: $(cat "$work/nobus.err")"
  status=1
fi
exit $status
