#!/usr/bin/env bash
# Makes camera-like clips for the playback benchmark: ffmpeg's test picture with
# moving grain (one clean 4K clip without), at JPEG quality about 90 (-q:v 3),
# packed by kqc.
#   bench/playback/make-clips.sh OUTDIR [KQC]
set -euo pipefail
out=${1:?usage: make-clips.sh OUTDIR [KQC]}
kqc=${2:-$(dirname "$0")/../../build/bin/kqc}
mkdir -p "$out"
make_clip() { # name size rate frames [clean]
  local frames="$out/$1-frames" grain=(-vf noise=alls=12:allf=t)
  [[ ${5:-} == clean ]] && grain=()
  mkdir -p "$frames"
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=$3" "${grain[@]}" \
    -frames:v "$4" -q:v 3 "$frames/f_%04d.jpg"
  "$kqc" pack "$out/$1.kqc" --fps "$3" --force "$frames" | tail -n 1
  rm -r "$frames"
}
make_clip 1080p-30 1920x1080 30 150
make_clip 1080p-120 1920x1080 120 480
make_clip 720p-240 1280x720 240 960
make_clip 4k-30 3840x2160 30 120
make_clip 4k-60 3840x2160 60 240 clean
make_clip 180p-25 320x180 25 50
