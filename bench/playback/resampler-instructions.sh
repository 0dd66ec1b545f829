#!/usr/bin/env bash
# Instructions that Resample() takes for one picture of each of resampler_bench's
# cases, counted by callgrind: a figure that other work on the machine does not
# change. The weights are made beforehand, as playback makes them once a run.
#   bench/playback/resampler-instructions.sh [BUILD_DIR]
set -euo pipefail
build=${1:-$(dirname "$0")/../../build}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%-24s %9s -> %-9s %s\n' case from to Resample
for k in 0 1 2 3 4 5 6; do
  line=$(valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*MeasuredResample*' \
    "$build/bin/resampler_bench" --rounds 1 --case "$k" 2>/dev/null | tail -n 1 | cut -c1-48)
  total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  printf '%s %8.1f M instructions\n' "$line" "$(echo "$total / 1000000" | bc -l)"
done
