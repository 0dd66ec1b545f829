#!/usr/bin/env bash
# --autoexit on a clip whose first frame takes the decoder longer than an open
# waits for it (one huge grainy progressive frame): the file has opened, so
# it plays to its end and the run ends with status 0, not "nothing to play".
#   autoexit-slow-test.sh PLAYER MAKE_CLIP
set -euo pipefail
player=$1 make_clip=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_clip" "$work/huge.kqc" 0 0 0 2 25 8192 5120
status=0
QT_QPA_PLATFORM=offscreen "$player" --autoexit --stats "$work/huge.kqc" >"$work/out" 2>"$work/err" || status=$?
cat "$work/err" >&2
if [[ $status -ne 0 ]]; then
  echo "FAIL: status $status" >&2
  exit 1
fi
if ! grep -q '"frames_shown": 2' "$work/out"; then
  echo "FAIL: expected both frames shown: $(cat "$work/out")" >&2
  exit 1
fi
echo "ok: $(cat "$work/out")"
