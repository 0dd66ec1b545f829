#!/usr/bin/env bash
# Runs the real player under a virtual X server on a clip of solid-colour
# frames, photographs the screen and checks that the video area shows the
# frames' colour. Exits 77 (skipped) when the X tools are missing.
#   screenshot-test.sh PLAYER MAKE_CLIP SHOT.png
set -euo pipefail
player=$1 make_clip=$2 shot=$3

source "$(dirname "$0")/x-session.sh"
require_tools "screenshot test" xvfb-run import convert
make_work
# A folder name with a blank, as files opened from a desktop often have.
mkdir -p "$work/my clips"
clip="$work/my clips/solid.kqc"
"$make_clip" "$clip" 40 160 220 3 25

# The window is centred on a 1280 x 1024 screen; its video area (630 x 354)
# then covers the middle of the screen, slightly below the centre.
cat > "$work/inside.sh" <<'INSIDE'
#!/usr/bin/env bash
set -u
player=$1 clip=$2 shot=$3
"$player" "$clip" &
pid=$!
colour=""
for _ in $(seq 1 50); do
  sleep 0.2
  import -window root "$shot" 2>/dev/null || continue
  colour=$(convert "$shot" -crop 200x150+540+420 +repage -resize '1x1!' \
    -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:)
  read -r r g b <<<"$colour"
  if (( r < 70 && g > 130 && g < 190 && b > 190 )); then break; fi
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "$colour"
INSIDE
chmod +x "$work/inside.sh"

# The test run may ask Qt for its offscreen platform; this one needs X.
colour=$(QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$work/inside.sh" "$player" "$clip" "$shot" | tail -n 1)
echo "video area colour: $colour (frames are 40 160 220), screenshot: $shot"
read -r r g b <<<"$colour"
if (( r < 70 && g > 130 && g < 190 && b > 190 )); then
  exit 0
fi
echo "the video area does not show the frame's colour"
exit 1
