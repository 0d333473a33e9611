#!/usr/bin/env bash
# How faithful the art is, beside chafa and jp2a, on the same pictures and grid, in one run.
#
#   bash bench/art_quality.sh [OUT]
#
# Eight photos from Debian's mate-backgrounds (fetched with apt-get download)
# and two drawings of this script's own (logo: flat colours and text; diagram:
# thin lines and grey steps), each centre-cropped to 4:3 and resized (Lanczos)
# to 1600 x 1200, are given to every tool at 120 x 45 cells as ANSI:
# chafa (block symbols, ASCII symbols), jp2a (monochrome, --colors --fill),
# today's converter (-m color, -m mono, -m text -t @) and the art layer's
# choices through build/kamojira-art-bench. bench/art_score.py draws every
# output the same way and prints the far SSIM and colour error table.
# OUT keeps the pictures (OUT/pictures) and the outputs (OUT/120x45/PICTURE/
# TOOL.ans); without it they go to a temporary folder. Installs chafa, jp2a,
# Python's numpy, scipy and PIL and the DejaVu faces when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh chafa jp2a python3-numpy python3-scipy python3-pil fonts-dejavu-core
bash scripts/build.sh kamojira-convert kamojira-art-bench >/dev/null
convert=$PWD/build/kamojira-convert
art=$PWD/build/kamojira-art-bench
score=$PWD/bench/art_score.py

if [[ $# -ge 1 ]]; then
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
# name|command (the picture is appended); a name holding "mono" has no colour error.
tools=(
  "chafa --symbols block|chafa -f symbols -c full -O 0 --symbols block --size $grid --stretch"
  "chafa --symbols ascii|chafa -f symbols -c full -O 0 --symbols ascii --size $grid --stretch"
  "jp2a --colors --fill|jp2a --colors --fill --color-depth=24 --size=$grid"
  "jp2a mono|jp2a --size=$grid"
  "today -m color|$convert -q -f ansi --colors full -w 120 -H 45 -m color -o -"
  "today -m text -t @|$convert -q -f ansi --colors full -w 120 -H 45 -m text -t @ -o -"
  "today -m mono|$convert -q -f ansi --colors full -w 120 -H 45 -m mono -o -"
  "art --symbols half|$art -w 120 -H 45 -m color --symbols half"
  "art --symbols blocks|$art -w 120 -H 45 -m color --symbols blocks"
  "art --symbols ascii --fill|$art -w 120 -H 45 -m color --symbols ascii --fill"
  "art --symbols ascii|$art -w 120 -H 45 -m color --symbols ascii"
  "art --symbols braille|$art -w 120 -H 45 -m color --symbols braille"
  "art -m color --sample average|$art -w 120 -H 45 -m color --sample average"
  "art -m text -t @ --fill --sample average|$art -w 120 -H 45 -m text -t @ --fill --sample average"
  "art -m mono --sample average --levels auto --ramp coverage|$art -w 120 -H 45 -m mono --sample average --levels auto --ramp coverage"
  "art -m mono --symbols ascii --levels auto|$art -w 120 -H 45 -m mono --symbols ascii --levels auto"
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
