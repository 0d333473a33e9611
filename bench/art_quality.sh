#!/usr/bin/env bash
# How faithful the art is, beside chafa and jp2a, on the same pictures and grid, in one run;
# then how fast, as whole processes beside them, and the preview's updates.
#
#   bash bench/art_quality.sh [OUT] [RUNS]
#
# Eight photos from Debian's mate-backgrounds (fetched with apt-get download)
# and two drawings of this script's own (logo: flat colours and text; diagram:
# thin lines and grey steps), each centre-cropped to 4:3 and resized (Lanczos)
# to 1600 x 1200, are given to every tool at 120 x 45 cells as ANSI:
# chafa (block symbols, ASCII symbols), jp2a (monochrome, --colors --fill),
# the converter as it is without art choices (-m color, -m mono, -m text -t @)
# and with each goal's choices. bench/art_score.py draws every output the same
# way and prints the far SSIM and colour error table.
# Then a 4000 x 3000 JPEG (the YellowFlower photo, Lanczos, quality 90):
# --sample average at 100 columns beside jp2a --colors, and --symbols ascii
# --fill at 120 x 45 beside chafa --symbols ascii, RUNS (default 11) runs of
# each in turn, each a whole process, the medians, least and most, and the
# median of the ratios of each pair; and the preview benchmark's art choices
# at 200 x 75 cells of the same picture.
# OUT keeps the pictures (OUT/pictures) and the outputs (OUT/120x45/PICTURE/
# TOOL.ans); without it they go to a temporary folder. Installs chafa, jp2a,
# Python's numpy, scipy and PIL and the DejaVu faces when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh chafa jp2a python3-numpy python3-scipy python3-pil fonts-dejavu-core
bash scripts/build.sh kamojira-convert kamojira-preview-bench >/dev/null
convert=$PWD/build/kamojira-convert
score=$PWD/bench/art_score.py
runs=${2:-11}

if [[ $# -ge 1 && -n $1 ]]; then
  out=$1
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
export QT_QPA_PLATFORM=offscreen
pictures=$out/pictures
mkdir -p "$pictures"
if [[ ! -d $out/mate ]]; then
  (cd "$out" && apt-get download mate-backgrounds >/dev/null 2>&1 && dpkg-deb -x mate-backgrounds_*.deb mate) || {
    echo "art_quality: cannot fetch mate-backgrounds with apt-get download" >&2
    exit 1
  }
fi

/usr/bin/python3 - "$out/mate" "$pictures" <<'EOF'
import glob, os, sys
from PIL import Image, ImageDraw, ImageFont
source, pictures = sys.argv[1], sys.argv[2]
W, H = 1600, 1200

def fitted(picture):  # centre-cropped to 4:3, resized (Lanczos)
    w, h = picture.size
    if w * 3 > h * 4:
        cw, ch = h * 4 // 3, h
    else:
        cw, ch = w, w * 3 // 4
    left, top = (w - cw) // 2, (h - ch) // 2
    return picture.convert('RGB').crop((left, top, left + cw, top + ch)).resize((W, H), Image.LANCZOS)

for name in ('Garden', 'Dune', 'Storm', 'LadyBird', 'YellowFlower', 'FreshFlower', 'RainDrops', 'Aqua'):
    found = glob.glob(os.path.join(source, '**', name + '.jpg'), recursive=True)
    fitted(Image.open(found[0])).save(os.path.join(pictures, name.lower() + '.png'))
    if name == 'YellowFlower':  # the speed's 12 megapixels
        W, H = 4000, 3000
        fitted(Image.open(found[0])).save(os.path.join(pictures, '..', 'p4000.jpg'), quality=90)
        W, H = 1600, 1200

bold = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', 150)
small = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 60)
# logo: flat colours and text
logo = Image.new('RGB', (W, H), (250, 246, 235))
d = ImageDraw.Draw(logo)
d.rectangle((0, 0, W, 260), fill=(20, 60, 140))
d.ellipse((100, 380, 700, 980), fill=(230, 70, 40))
d.polygon([(900, 980), (1200, 380), (1500, 980)], fill=(40, 160, 90))
d.rectangle((760, 620, 860, 980), fill=(250, 200, 30))
d.text((W // 2, 130), 'KAMOJIRA', font=bold, fill=(255, 255, 255), anchor='mm')
d.text((W // 2, 1090), 'flat colours and text', font=small, fill=(30, 30, 30), anchor='mm')
logo.save(os.path.join(pictures, 'logo.png'))
# diagram: thin lines and grey steps
diagram = Image.new('RGB', (W, H), (255, 255, 255))
d = ImageDraw.Draw(diagram)
for k in range(16):  # sixteen grey steps
    v = round(k * 255 / 15)
    d.rectangle((k * 100, 0, (k + 1) * 100, 300), fill=(v, v, v))
for k in range(12):  # lines one to three pixels wide
    x = 80 + k * 60
    d.line((x, 380, x + 200, 1120), fill=(0, 0, 0), width=1 + k % 3)
for k in range(10):
    y = 400 + k * 70
    d.line((900, y, 1540, y), fill=(0, 0, 0), width=1 + k % 3)
d.ellipse((1000, 420, 1440, 860), outline=(200, 0, 0), width=3)
d.rectangle((960, 940, 1500, 1140), outline=(0, 0, 180), width=2)
diagram.save(os.path.join(pictures, 'diagram.png'))
EOF

grid=120x45
cells="-q -f ansi --colors full -w 120 -H 45"
# name|command (the picture is appended); a name holding "mono" has no colour error.
tools=(
  "chafa --symbols block|chafa -f symbols -c full -O 0 --symbols block --size $grid --stretch"
  "chafa --symbols ascii|chafa -f symbols -c full -O 0 --symbols ascii --size $grid --stretch"
  "jp2a --colors --fill|jp2a --colors --fill --color-depth=24 --size=$grid"
  "jp2a mono|jp2a --size=$grid"
  "no choice -m color|$convert $cells -m color -o -"
  "no choice -m text -t @|$convert $cells -m text -t @ -o -"
  "no choice -m mono|$convert $cells -m mono -o -"
  "-m color --symbols half|$convert $cells -m color --symbols half -o -"
  "-m color --symbols blocks|$convert $cells -m color --symbols blocks -o -"
  "-m color --symbols ascii --fill|$convert $cells -m color --symbols ascii --fill -o -"
  "-m color --symbols ascii|$convert $cells -m color --symbols ascii -o -"
  "-m color --symbols braille|$convert $cells -m color --symbols braille -o -"
  "-m color --sample average|$convert $cells -m color --sample average -o -"
  "-m text -t @ --fill --sample average|$convert $cells -m text -t @ --fill --sample average -o -"
  "-m mono --sample average --levels auto --ramp coverage|$convert $cells -m mono --sample average --levels auto --ramp coverage -o -"
  "-m mono --symbols ascii --levels auto|$convert $cells -m mono --symbols ascii --levels auto -o -"
)
for picture in "$pictures"/*.png; do
  name=$(basename "$picture" .png)
  mkdir -p "$out/$grid/$name"
  for tool in "${tools[@]}"; do
    label=${tool%%|*}
    command=${tool#*|}
    # shellcheck disable=SC2086 # the command's words
    $command "$picture" >"$out/$grid/$name/${label// /_}.ans"
  done
done
echo "$(ls "$pictures" | wc -l) pictures ($(ls "$pictures" | grep -cv -e '^logo' -e '^diagram') photos), $grid cells:"
/usr/bin/python3 "$score" "$out" "$pictures" | sed 's/_/ /g'

# Two commands in turn, RUNS times each, every run a whole process (its
# output thrown away): the medians with the least and the most, and the
# median of the ratios of the first's time to the second's, pair by pair.
race() {
  local label=$1 first=$2 second=$3 times=()
  for ((k = 0; k <= runs; ++k)); do
    for command in "$first" "$second"; do
      local start=$EPOCHREALTIME
      # shellcheck disable=SC2086 # the command's words
      $command >/dev/null
      local end=$EPOCHREALTIME
      ((k > 0)) && times+=("$start $end")  # the first pair warms the caches
    done
  done
  printf '%s\n' "${times[@]}" | /usr/bin/python3 -c '
import statistics, sys
label, first, second = sys.argv[1:4]
t = [float(b) - float(a) for a, b in (line.split() for line in sys.stdin)]
a, b = t[0::2], t[1::2]
ms = lambda v: f"{statistics.median(v) * 1e3:.1f} ms ({min(v) * 1e3:.1f}-{max(v) * 1e3:.1f})"
ratios = [x / y for x, y in zip(a, b)]
print(f"{label}: {first} {ms(a)}; {second} {ms(b)}; ratio {statistics.median(ratios):.2f} "
      f"({min(ratios):.2f}-{max(ratios):.2f}), {len(a)} pairs")' "$label" "${first%% *}" "${second%% *}"
}

photo=$out/p4000.jpg
echo
echo "Speed: $photo (4000 x 3000), whole processes, medians (least-most):"
race "--sample average at 100 columns" \
  "$convert -q -f ansi --colors full -w 100 -m color --sample average -o - $photo" \
  "jp2a --width=100 --colors $photo"
race "--symbols ascii --fill at 120 x 45" \
  "$convert -q -f ansi --colors full -w 120 -H 45 -m color --symbols ascii --fill -o - $photo" \
  "chafa -f symbols -c full -O 0 --symbols ascii --size 120x45 --stretch $photo"
echo
build/kamojira-preview-bench "$runs" "$photo" | sed -n '/^art choices/,$p'
