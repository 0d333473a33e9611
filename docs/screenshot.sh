#!/usr/bin/env bash
# Makes docs/window-and-preview.png, the README's picture: the window with a
# picture loaded (the package's icon) and its preview beside it, on a private
# Xvfb server with no window manager. Installs what it needs and builds the
# window first.
#
#   bash docs/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh xvfb xauth imagemagick xdotool
bash scripts/build.sh kamojira >/dev/null
output="${1:-docs/window-and-preview.png}"

# Xvfb picks a free display and writes its number to the file.
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
window=""
trap '[[ -n $window ]] && kill "$window" 2>/dev/null; kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")" XDG_RUNTIME_DIR="$work"
unset QT_QPA_PLATFORM

# The package's icon as the picture, typed into the path field as a user
# types it (the field has the focus at start) and loaded with Enter.
cp packaging/icons/256x256.png "$work/kamojira.png"
(cd "$work" && exec "$OLDPWD/build/kamojira") &
window=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^KAMOJIRA$' | head -n1)
xdotool windowfocus --sync "$main"
xdotool type --delay 20 kamojira.png
xdotool key Return
sleep 0.5
xdotool key ctrl+p  # the preview, beside the window
preview=$(timeout 20 xdotool search --sync --onlyvisible --name 'KAMOJIRA .+' | head -n1)
sleep 1  # the preview draws once the window has settled

# The two windows and nothing else of the screen.
geometry() { xdotool getwindowgeometry --shell "$1" | awk -F= '{v[$1]=$2} END {print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}'; }
read -r mx my mw mh <<<"$(geometry "$main")"
read -r px py pw ph <<<"$(geometry "$preview")"
left=$((mx < px ? mx : px)) top=$((my < py ? my : py))
right=$((mx + mw > px + pw ? mx + mw : px + pw)) bottom=$((my + mh > py + ph ? my + mh : py + ph))
((right > left && bottom > top)) || { echo "screenshot: the windows were not found" >&2; exit 1; }
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$work/shot.png"
mv "$work/shot.png" "$output"
echo "$output: $((right - left)) x $((bottom - top)) pixels"
