#!/usr/bin/env bash
# Measures how the art's shape compares with the picture's (or the
# selection's) as browsers and librsvg draw it: the page and the web page in
# headless Chromium and Firefox, the SVG in Chromium and rsvg-convert, the
# PNG as written. A white picture in monochrome fills every cell with "@"
# (or the custom text), so the art's extent is the drawn extent of
# everything that is not black ground.
#
#   bash bench/proportions.sh [build]
set -euo pipefail
build="${1:-build}"
convert_bin="$build/kamojira-convert"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
convert -size 400x300 xc:white "$work/white.png"

sandbox=()
[[ $(id -u) == 0 ]] && sandbox=(--no-sandbox)
chromium_shot() {  # FILE SHOT
  timeout 60 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$(mktemp -d -p "$work")" "${sandbox[@]}" \
    --hide-scrollbars --window-size=1600,1400 --screenshot="$2" "file://$1" >/dev/null 2>&1
}
firefox_shot() {  # FILE SHOT
  local profile
  profile="$(mktemp -d -p "$work")"
  timeout 90 firefox-esr --headless --no-remote --profile "$profile" --window-size=1600,1400 \
    --screenshot "$2" "file://$1" >/dev/null 2>&1
}
extent() {  # SHOT: width height of what is not the ground (a page's white around an SVG, then the art's black)
  convert "$1" -fuzz 20% -trim +repage -fuzz 20% -trim -format '%w %h\n' info:
}
# The art's block's laid-out box in Chromium (the page's <PRE>, the web page's <div>), without its padding: exact, where the
# screenshots measure ink.
chromium_box() {  # FILE
  local copy="$work/box.html"
  cp "$1" "$copy"
  printf '%s\n' '<script>var p=document.querySelector("pre,div"),r=p.getBoundingClientRect(),s=getComputedStyle(p);' \
    'document.body.setAttribute("data-box",(r.width-parseFloat(s.paddingLeft)-parseFloat(s.paddingRight))+" "+' \
    '(r.height-parseFloat(s.paddingTop)-parseFloat(s.paddingBottom)));</script>' >>"$copy"
  timeout 60 chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$(mktemp -d -p "$work")" "${sandbox[@]}" \
    --dump-dom "file://$copy" 2>/dev/null | grep -o 'data-box="[^"]*"' | cut -d'"' -f2
}
report() {  # WHAT VIEWER SHOT EXPECTED_RATIO, or WHAT VIEWER "" RATIO "W H"
  local w h
  if [[ -n $3 ]]; then read -r w h < <(extent "$3"); else read -r w h <<<"$5"; fi
  awk -v what="$1" -v viewer="$2" -v w="$w" -v h="$h" -v want="$4" \
    'BEGIN { r = w / h; printf "%-34s %-16s %7.1f x %-7.1f %6.3f against %6.3f: %+6.1f %%\n", what, viewer, w, h, r, want, 100 * (r / want - 1) }'
}

printf '%-34s %-16s %-17s %s\n' "art" "viewer" "extent" "width / height"
while IFS='|' read -r name args ratio; do
  for format in page web svg png; do
    out="$work/$format-${name//[^a-z0-9]/_}"
    file="$out.$format"
    [[ $format == page || $format == web ]] && file="$out.html"
    # shellcheck disable=SC2086
    "$convert_bin" -q -f "$format" $args -o "$file" "$work/white.png"
    case $format in
      page | web)
        [[ $format == web ]] && report "$name, $format" "chromium (box)" "" "$ratio" "$(chromium_box "$file")"
        chromium_shot "$file" "$out.chromium.png" && report "$name, $format" chromium "$out.chromium.png" "$ratio"
        firefox_shot "$file" "$out.firefox.png" && report "$name, $format" firefox "$out.firefox.png" "$ratio" ;;
      svg)
        chromium_shot "$out.svg" "$out.chromium.png" && report "$name, svg" chromium "$out.chromium.png" "$ratio"
        rsvg-convert "$out.svg" -o "$out.rsvg.png" && report "$name, svg" rsvg-convert "$out.rsvg.png" "$ratio" ;;
      png) report "$name, png" "(as written)" "$out.png" "$ratio" ;;
    esac
  done
done <<'CASES'
80 columns, the whole picture|-m mono -w 80|1.3333
a selection 3:1|-m mono -w 90 --region 50,50,300,100|3.0
custom text "ab"|-m text -t ab -w 40|1.3333
a wide custom text 漢|-m text -t 漢 -w 40|1.3333
CASES
