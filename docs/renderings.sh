#!/usr/bin/env bash
# Makes docs/renderings.png, the README's picture of the art choices: one
# photo (LadyBird from Debian's mate-backgrounds, fetched with apt-get
# download) beside four of the converter's PNGs of it at 80 columns: the
# colour mode without a choice, --sample average, --symbols ascii --fill and
# --symbols half. Installs what it needs and builds the converter first.
#
#   bash docs/renderings.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh python3-pil fonts-dejavu-core
bash scripts/build.sh kamojira-convert >/dev/null
output="${1:-docs/renderings.png}"
convert=$PWD/build/kamojira-convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download mate-backgrounds >/dev/null 2>&1 && dpkg-deb -x mate-backgrounds_*.deb mate) || {
  echo "renderings: cannot fetch mate-backgrounds with apt-get download" >&2
  exit 1
}
photo=$(find "$work/mate" -name LadyBird.jpg | head -n1)

# The photo centre-cropped to 4:3 and made 1600 x 1200 (Lanczos), as the
# quality benchmark gives it to every tool.
/usr/bin/python3 - "$photo" "$work/photo.png" <<'EOF'
import sys
from PIL import Image
picture = Image.open(sys.argv[1]).convert('RGB')
w, h = picture.size
cw, ch = (h * 4 // 3, h) if w * 3 > h * 4 else (w, w * 3 // 4)
left, top = (w - cw) // 2, (h - ch) // 2
picture.crop((left, top, left + cw, top + ch)).resize((1600, 1200), Image.LANCZOS).save(sys.argv[2])
EOF

renderings=(
  "no choice (the colour mode)|"
  "--sample average|--sample average"
  "--symbols ascii --fill|--symbols ascii --fill"
  "--symbols half|--symbols half"
)
for k in "${!renderings[@]}"; do
  # shellcheck disable=SC2086 # the choices' words
  QT_QPA_PLATFORM=offscreen "$convert" -q -f png -m color -w 80 ${renderings[$k]#*|} -o "$work/$k.png" "$work/photo.png"
done

/usr/bin/python3 - "$work" "$output" "${renderings[@]%%|*}" <<'EOF'
import sys
from PIL import Image, ImageDraw, ImageFont
work, output, labels = sys.argv[1], sys.argv[2], sys.argv[3:]
arts = [Image.open(f'{work}/{k}.png').convert('RGB') for k in range(len(labels))]
w, h = arts[0].size
photo = Image.open(f'{work}/photo.png').resize((w, h), Image.LANCZOS)
face = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 15)
mono = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 13)
gap, label = 12, 26
sheet = Image.new('RGB', (3 * w + 4 * gap, 2 * (h + label) + 3 * gap), (255, 255, 255))
draw = ImageDraw.Draw(sheet)
# The photo and the colour mode without a choice, --sample average; under
# the photo its credit, then --symbols ascii --fill and --symbols half.
places = [(1, 0), (2, 0), (1, 1), (2, 1)]
tiles = [(photo, 'the photo', 0, 0)] + [(a, t, c, r) for (a, t), (c, r) in zip(zip(arts, labels), places)]
for picture, text, column, row in tiles:
    x, y = gap + column * (w + gap), gap + row * (h + label + gap)
    sheet.paste(picture, (x, y))
    draw.text((x, y + h + 5), text, font=face, fill=(30, 30, 30))
x, y = gap, 2 * gap + h + label
for k, line in enumerate(['kamojira-convert -f png -m color -w 80', '  [CHOICES] photo.png', '',
                          'Photo: LadyBird, Charles Barbin,', "Debian's mate-backgrounds (GPL-2+)"]):
    draw.text((x, y + k * 20), line, font=mono, fill=(60, 60, 60))
sheet.save(output, optimize=True)
print(f'{output}: {sheet.size[0]} x {sheet.size[1]} pixels')
EOF
