#!/usr/bin/env bash
# The shown picture against ImageMagick's Lanczos resize of the full decode, for
# textured frames from 320 x 180 to 4K, each shown in the default video area
# (630 x 354), the largest window's (1014 x 602) and at full screen on
# 1920 x 1080 and 2560 x 1440: the 720p and 1080p frames are enlarged there.
#   bench/playback/quality.sh [BUILD_DIR]
set -euo pipefail
build=${1:-$(dirname "$0")/../../build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for size in 1920x1080 3840x2160 1280x720 320x180; do
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=30" -vf noise=alls=12:allf=t \
    -frames:v 1 -q:v 3 "$dir/$size.jpg"
  for area in 630x354 1014x602 1920x1080 2560x1440; do
    convert "$dir/$size.jpg" -filter Lanczos -resize "$area!" "$dir/ref.png"
    "$build/bin/playback_quality" "$dir/$size.jpg" "$area" "$dir/ref.png"
  done
done
