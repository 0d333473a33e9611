#!/usr/bin/python3
"""How faithful character art is to its picture: every tool's ANSI drawn the same way and compared.

    /usr/bin/python3 bench/art_score.py OUT PICTURES

OUT/COLSxROWS/PICTURE/TOOL.ans is a tool's ANSI for PICTURES/PICTURE.png at COLS x ROWS cells;
logo and diagram are the drawings, the rest photos. Needs Debian's python3-numpy, python3-scipy,
python3-pil and fonts-dejavu-core (DejaVu Sans Mono, and DejaVu Sans for what it lacks).

Each output is drawn into 8 x 16-px cells: DejaVu Sans Mono scaled so that its advance fills the
cell's width and its ascent plus descent its height, the block elements U+2580-U+259F as
rectangles, white on black by default, the ink blended over the background in sRGB as terminals
do. The picture is resized (Lanczos) to the drawing's size. Both are blurred by a Gaussian of
sigma 8 px (about a cell: the art seen from a step back) and every 8th pixel from the 4th is kept;
"far SSIM" is the SSIM of their luma Y' = 0.299 R + 0.587 G + 0.114 B (a Gaussian window of
sigma 1.5, K1 0.01, K2 0.03, L 255, the mean over the image). The colour error is the mean
CIEDE2000 between the blurred colour images (at full size). Tools whose name holds "mono" have
no colour error.
"""
import glob
import os
import re
import sys
from multiprocessing import Pool

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy.ndimage import gaussian_filter

CELL_W, CELL_H = 8, 16
MONO_FACE = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf'
FALLBACK_FACE = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
DRAWINGS = ('logo', 'diagram')
# The 16 colours as the VGA palette.
BASIC = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170), (0, 170, 170),
         (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255),
         (255, 85, 255), (85, 255, 255), (255, 255, 255)]
WHITE, BLACK = (255, 255, 255), (0, 0, 0)


# ---- Reading ANSI -------------------------------------------------------------------------

def palette256(n):
    if n < 16:
        return BASIC[n]
    if n < 232:
        n -= 16
        steps = (0, 95, 135, 175, 215, 255)
        return steps[n // 36], steps[n // 6 % 6], steps[n % 6]
    grey = 8 + 10 * (n - 232)
    return grey, grey, grey


ESCAPE = re.compile(r'\x1b(?:\[([0-9;:?]*)([@-~])|\][^\x07\x1b]*(?:\x07|\x1b\\)|[()][0-9A-Za-z]|[=>78])')


def cells_of(text):
    """Rows of (character, ink, background); None for the default colours."""
    rows, row = [], []
    ink = back = None
    reverse = False
    position = 0

    def apply(params):
        nonlocal ink, back, reverse
        values = [int(v) if v else 0 for v in re.split('[;:]', params)] if params else [0]
        k = 0
        while k < len(values):
            v = values[k]
            if v == 0:
                ink = back = None
                reverse = False
            elif v == 7:
                reverse = True
            elif v == 27:
                reverse = False
            elif 30 <= v <= 37 or 90 <= v <= 97:
                ink = BASIC[v - 30 if v < 90 else v - 90 + 8]
            elif 40 <= v <= 47 or 100 <= v <= 107:
                back = BASIC[v - 40 if v < 100 else v - 100 + 8]
            elif v == 39:
                ink = None
            elif v == 49:
                back = None
            elif v in (38, 48) and k + 1 < len(values):
                if values[k + 1] == 2:
                    colour = tuple(values[k + 2:k + 5])
                    k += 4
                else:
                    colour = palette256(values[k + 2])
                    k += 2
                if v == 38:
                    ink = colour
                else:
                    back = colour
            k += 1

    for match in list(ESCAPE.finditer(text)) + [None]:
        end = match.start() if match else len(text)
        for ch in text[position:end]:
            if ch == '\n':
                rows.append(row)
                row = []
            elif ch >= ' ':
                f, b = ink or WHITE, back or BLACK
                row.append((ch, b, f) if reverse else (ch, f, b))
        if match is None:
            break
        position = match.end()
        if match.group(2) == 'm':
            apply(match.group(1))
        elif match.group(2) == 'b' and row:  # repeat the last character
            row.extend([row[-1]] * int(match.group(1) or 1))
    if row:
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    return rows


# ---- Drawing ------------------------------------------------------------------------------

_faces = {}
_inks = {}


def face(path):
    if path not in _faces:
        _faces[path] = ImageFont.truetype(path, 55)  # ascent 52 + descent 13 px, averaged onto the cell
    return _faces[path]


def block_ink(code):
    """A block element's ink in the cell, as terminals draw them (None for other characters)."""
    if not 0x2580 <= code <= 0x259F:
        return None
    ink = np.zeros((CELL_H, CELL_W), np.float32)
    H, W = CELL_H, CELL_W
    if code == 0x2580:
        ink[:H // 2] = 1
    elif 0x2581 <= code <= 0x2588:
        ink[H - round(H * (code - 0x2580) / 8):] = 1
    elif 0x2589 <= code <= 0x258F:
        ink[:, :round(W * (0x2590 - code) / 8)] = 1
    elif code == 0x2590:
        ink[:, W // 2:] = 1
    elif 0x2591 <= code <= 0x2593:
        ink[:] = (code - 0x2590) / 4
    elif code == 0x2594:
        ink[:H // 8] = 1
    elif code == 0x2595:
        ink[:, W - W // 8:] = 1
    else:
        quadrants = {0x2596: 'l', 0x2597: 'r', 0x2598: 'L', 0x2599: 'Llr', 0x259A: 'Lr', 0x259B: 'LRl',
                     0x259C: 'LRr', 0x259D: 'R', 0x259E: 'Rl', 0x259F: 'Rlr'}[code]
        for q in quadrants:  # upper (capital) or lower, left or right
            rows = slice(0, H // 2) if q.isupper() else slice(H // 2, H)
            cols = slice(0, W // 2) if q.lower() == 'l' else slice(W // 2, W)
            ink[rows, cols] = 1
    return ink


def glyph_ink(ch):
    """A character's ink (0..1) in its cell: DejaVu Sans Mono, or DejaVu Sans where it has none."""
    if ch not in _inks:
        ink = block_ink(ord(ch))
        if ink is None:
            mono = face(MONO_FACE)
            ascent, descent = mono.getmetrics()
            advance = max(1, round(mono.getlength('M')))
            font = mono if 0x20 <= ord(ch) < 0x2800 or ord(ch) > 0x28FF else face(FALLBACK_FACE)
            if font is not mono:  # a fallback glyph is fitted into the cell's width
                advance = max(1, round(font.getlength(ch)))
            drawing = Image.new('L', (advance, ascent + descent), 0)
            ImageDraw.Draw(drawing).text((0, ascent), ch, font=font, fill=255, anchor='ls')
            ink = np.asarray(drawing.resize((CELL_W, CELL_H), Image.BOX), np.float32) / 255
        _inks[ch] = ink
    return _inks[ch]


def draw(rows, columns, lines):
    out = np.zeros((lines * CELL_H, columns * CELL_W, 3), np.float32)
    for y, row in enumerate(rows[:lines]):
        for x, (ch, ink, back) in enumerate(row[:columns]):
            a = glyph_ink(ch)[:, :, None]
            out[y * CELL_H:(y + 1) * CELL_H, x * CELL_W:(x + 1) * CELL_W] = \
                np.asarray(ink, np.float32) * a + np.asarray(back, np.float32) * (1 - a)
    return out


# ---- Measures -----------------------------------------------------------------------------

def luma(rgb):
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


def ssim(a, b):
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    window = lambda v: gaussian_filter(v, 1.5, truncate=3.5)
    mean_a, mean_b = window(a), window(b)
    var_a = window(a * a) - mean_a ** 2
    var_b = window(b * b) - mean_b ** 2
    cov = window(a * b) - mean_a * mean_b
    index = (2 * mean_a * mean_b + c1) * (2 * cov + c2) / ((mean_a ** 2 + mean_b ** 2 + c1) * (var_a + var_b + c2))
    return float(index.mean())


def lab(rgb):
    """CIE L*a*b* (D65) of sRGB 0..255."""
    v = np.clip(rgb, 0, 255) / 255.0
    linear = np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)
    m = np.array([[0.412453, 0.357580, 0.180423], [0.212671, 0.715160, 0.072169], [0.019334, 0.119193, 0.950227]])
    xyz = linear @ m.T / np.array([0.95047, 1.0, 1.08883])
    f = np.where(xyz > (6 / 29) ** 3, np.cbrt(xyz), xyz / (3 * (6 / 29) ** 2) + 4 / 29)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


def ciede2000(lab1, lab2):
    L1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    L2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    c_mean = (np.hypot(a1, b1) + np.hypot(a2, b2)) / 2
    g = 0.5 * (1 - np.sqrt(c_mean ** 7 / (c_mean ** 7 + 25.0 ** 7)))
    a1p, a2p = a1 * (1 + g), a2 * (1 + g)
    c1p, c2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    h1p = np.degrees(np.arctan2(b1, a1p)) % 360
    h2p = np.degrees(np.arctan2(b2, a2p)) % 360
    dL, dC = L2 - L1, c2p - c1p
    dh = h2p - h1p
    dh = np.where(dh > 180, dh - 360, np.where(dh < -180, dh + 360, dh))
    dh = np.where(c1p * c2p == 0, 0, dh)
    dH = 2 * np.sqrt(c1p * c2p) * np.sin(np.radians(dh) / 2)
    L_mean, C_mean = (L1 + L2) / 2, (c1p + c2p) / 2
    h_sum = h1p + h2p
    h_mean = np.where(np.abs(h1p - h2p) > 180, np.where(h_sum < 360, h_sum + 360, h_sum - 360), h_sum) / 2
    h_mean = np.where(c1p * c2p == 0, h_sum, h_mean)
    t = (1 - 0.17 * np.cos(np.radians(h_mean - 30)) + 0.24 * np.cos(np.radians(2 * h_mean))
         + 0.32 * np.cos(np.radians(3 * h_mean + 6)) - 0.20 * np.cos(np.radians(4 * h_mean - 63)))
    s_l = 1 + 0.015 * (L_mean - 50) ** 2 / np.sqrt(20 + (L_mean - 50) ** 2)
    s_c = 1 + 0.045 * C_mean
    s_h = 1 + 0.015 * C_mean * t
    r_t = (-2 * np.sqrt(C_mean ** 7 / (C_mean ** 7 + 25.0 ** 7))
           * np.sin(np.radians(60 * np.exp(-((h_mean - 275) / 25) ** 2))))
    return np.sqrt((dL / s_l) ** 2 + (dC / s_c) ** 2 + (dH / s_h) ** 2 + r_t * (dC / s_c) * (dH / s_h))


def blurred(rgb, sigma=8):
    return np.stack([gaussian_filter(rgb[..., c], sigma) for c in range(3)], -1)


def score(job):
    path, picture = job
    columns, lines = map(int, path.split(os.sep)[-3].split('x'))
    rows = cells_of(open(path, encoding='utf-8', errors='replace').read())
    fits = len(rows) == lines and {len(r) for r in rows} == {columns}
    art = draw(rows, columns, lines)
    reference = np.asarray(Image.open(picture).convert('RGB').resize((columns * CELL_W, lines * CELL_H),
                                                                     Image.LANCZOS), np.float32)
    art_far, reference_far = blurred(art), blurred(reference)
    far = ssim(luma(art_far)[4::8, 4::8], luma(reference_far)[4::8, 4::8])
    error = float(ciede2000(lab(art_far), lab(reference_far)).mean())
    return path, fits, far, error


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out, pictures = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(out, '*x*', '*', '*.ans')))
    jobs = [(p, os.path.join(pictures, p.split(os.sep)[-2] + '.png')) for p in files]
    with Pool(min(4, os.cpu_count() or 1)) as pool:
        results = pool.map(score, jobs)
    table = {}
    for path, fits, far, error in results:
        grid, picture, tool = path.split(os.sep)[-3], path.split(os.sep)[-2], os.path.basename(path)[:-4]
        if not fits:
            print(f'not {grid} cells: {path}')
        kind = 'drawing' if picture in DRAWINGS else 'photo'
        table.setdefault(grid, {}).setdefault(tool, {}).setdefault(kind, []).append((far, error))
    for grid, tools in table.items():
        print(f'\n{grid} cells; far SSIM and CIEDE2000 colour error, means over the photos and the drawings')
        print(f'| {"tool and mode":<58} | photos SSIM | drawings SSIM | photos colour | drawings colour |')
        print(f'|{"-" * 60}|-------------|---------------|---------------|-----------------|')
        mean = lambda v, k: float(np.mean([x[k] for x in v])) if v else float('nan')
        lines = []
        for tool, kinds in tools.items():
            ph, dr = kinds.get('photo', []), kinds.get('drawing', [])
            lines.append((mean(ph, 0), tool, mean(dr, 0), mean(ph, 1), mean(dr, 1)))
        for far, tool, far_drawings, error, error_drawings in sorted(lines, reverse=True):
            colours = ('–', '–') if 'mono' in tool else (f'{error:.1f}', f'{error_drawings:.1f}')
            print(f'| {tool:<58} | {far:11.3f} | {far_drawings:13.3f} | {colours[0]:>13} | {colours[1]:>15} |')


if __name__ == '__main__':
    main()
