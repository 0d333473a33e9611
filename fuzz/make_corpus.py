#!/usr/bin/python3
"""Writes the fuzz seed corpus: small real encodings of one 16 x 12 picture.

Run through fuzz/make-corpus.sh, which installs the tools first. BMP, PNM and
the EXIF segments are written byte by byte here, so that each file holds
exactly the feature its name says; the rest come from Pillow, ImageMagick,
cjpeg and cwebp.

Usage: make_corpus.py OUTPUT_FOLDER [NAME...]   (NAME: only these files)
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

W, H = 16, 12


def pixel(x, y):
    """The picture: a red ramp across, a green ramp down, a blue diagonal band,
    a black and white checker in the bottom-left corner and one white pixel."""
    if x < 4 and y >= 8:
        v = 255 if (x + y) % 2 else 0
        return (v, v, v)
    if (x, y) == (12, 2):
        return (255, 255, 255)
    r = x * 17
    g = y * 23
    b = 230 if abs(x - y - 2) <= 1 else 40
    return (r, g, b)


def alpha(x, y):
    """Opaque on the left, clear on the right, a ramp between."""
    return max(0, min(255, 255 - (x - 4) * 32))


def rgb_image():
    im = Image.new("RGB", (W, H))
    im.putdata([pixel(x, y) for y in range(H) for x in range(W)])
    return im


def rgba_image():
    im = Image.new("RGBA", (W, H))
    im.putdata([pixel(x, y) + (alpha(x, y),) for y in range(H) for x in range(W)])
    return im


def palette_of(colours):
    """Image.quantize with a fixed number of colours, no dithering (stable bytes)."""
    return rgb_image().quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)


# ---- BMP ----------------------------------------------------------------------


def bmp_file(info, palette, pixels):
    """A BMP: file header, the given info header, colour table and pixel bytes."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + len(info) + len(table)
    size = offset + len(pixels)
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + info + table + pixels


def info_header(width, height, bpp, compression=0, image_size=0, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, image_size, 2835, 2835, colours, 0)


def padded_rows(rows):
    out = b""
    for row in rows:
        out += row + b"\0" * (-len(row) % 4)
    return out


def indexed_rows(im, bpp, bottom_up=True):
    """Rows of palette indices packed at bpp bits, bottom row first."""
    idx = list(im.getdata())
    rows = []
    for y in range(H):
        line = idx[y * W:(y + 1) * W]
        bits = "".join(format(i, "0%db" % bpp) for i in line)
        bits += "0" * (-len(bits) % 8)
        rows.append(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
    return rows[::-1] if bottom_up else rows


def palette_colours(im, n):
    pal = im.getpalette()[: 3 * n]
    pal += [0] * (3 * n - len(pal))
    return [tuple(pal[i:i + 3]) for i in range(0, 3 * n, 3)]


def bmp_indexed(bpp):
    n = 1 << bpp
    im = palette_of(n)
    rows = indexed_rows(im, bpp)
    return bmp_file(info_header(W, H, bpp, colours=n), palette_colours(im, n), padded_rows(rows))


def bmp_truecolour(bpp, top_down=False):
    rows = []
    for y in range(H):
        line = b""
        for x in range(W):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r)) + (b"\0" if bpp == 32 else b"")
        rows.append(line)
    if not top_down:
        rows = rows[::-1]
    return bmp_file(info_header(W, -H if top_down else H, bpp), [], padded_rows(rows))


def bmp_565():
    rows = []
    for y in range(H):
        line = b""
        for x in range(W):
            r, g, b = pixel(x, y)
            line += struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
        rows.append(line)
    info = info_header(W, H, 16, compression=3)
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    pixels = padded_rows(rows[::-1])
    offset = 14 + len(info) + len(masks)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + masks + pixels


def bmp_v5_alpha():
    """32 bits with bit fields and an alpha mask, in a BITMAPV5HEADER."""
    rows = []
    for y in range(H):
        line = b""
        for x in range(W):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r, alpha(x, y)))
        rows.append(line)
    pixels = b"".join(rows[::-1])
    info = struct.pack("<IiiHHIIiiII", 124, W, H, 1, 32, 3, len(pixels), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    info += b"BGRs" + b"\0" * 36 + struct.pack("<III", 0, 0, 0)  # colour space, endpoints, gamma
    info += struct.pack("<IIII", 4, 0, 0, 0)  # intent, profile data, profile size, reserved
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + pixels


def bmp_os2():
    """The old 12-byte core header, 8 bits, three-byte colour table entries."""
    im = palette_of(256)
    pal = palette_colours(im, 256)
    info = struct.pack("<IHHHH", 12, W, H, 1, 8)
    table = b"".join(bytes((b, g, r)) for r, g, b in pal)
    pixels = padded_rows(indexed_rows(im, 8))
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


def rle8_row(indices):
    """Runs for repeats, absolute mode for stretches of three or more changes."""
    out = b""
    i = 0
    while i < len(indices):
        j = i
        while j < len(indices) and indices[j] == indices[i] and j - i < 255:
            j += 1
        if j - i >= 2:
            out += bytes((j - i, indices[i]))
            i = j
            continue
        k = i
        while k < len(indices) and (k + 1 >= len(indices) or indices[k + 1] != indices[k]) and k - i < 255:
            k += 1
        lit = indices[i:k]
        if len(lit) >= 3:
            out += bytes((0, len(lit))) + bytes(lit) + (b"\0" if len(lit) % 2 else b"")
        else:
            out += b"".join(bytes((1, v)) for v in lit)
        i = k
    return out


def bmp_rle8():
    im = palette_of(256)
    idx = list(im.getdata())
    data = b""
    for y in reversed(range(H)):
        line = idx[y * W:(y + 1) * W]
        if y == 5:
            # A delta escape: skip 3 columns, then the rest of the row.
            data += rle8_row(line[:4]) + bytes((0, 2, 3, 0)) + rle8_row(line[7:])
        else:
            data += rle8_row(line)
        data += b"\0\0"  # end of line
    data += b"\0\1"  # end of bitmap
    info = info_header(W, H, 8, compression=1, image_size=len(data), colours=256)
    return bmp_file(info, palette_colours(im, 256), data)


def bmp_rle4():
    im = palette_of(16)
    idx = list(im.getdata())
    data = b""
    for y in reversed(range(H)):
        line = idx[y * W:(y + 1) * W]
        x = 0
        if y % 3 == 0:
            # Absolute mode: 6 pixels packed two to a byte, padded to a word.
            lit = line[:6]
            packed = bytes((lit[i] << 4 | lit[i + 1]) for i in range(0, 6, 2))
            data += bytes((0, 6)) + packed + b"\0"
            x = 6
        while x < W:
            # Encoded mode: a run of alternating pairs.
            n = min(4, W - x)
            a, b = line[x], line[x + 1] if x + 1 < W else line[x]
            data += bytes((n, a << 4 | b))
            x += n
        data += b"\0\0"
    data += b"\0\1"
    info = info_header(W, H, 4, compression=2, image_size=len(data), colours=16)
    return bmp_file(info, palette_colours(im, 16), data)


# ---- PNM ----------------------------------------------------------------------


def ppm_binary():
    return b"P6\n16 12\n255\n" + b"".join(bytes(pixel(x, y)) for y in range(H) for x in range(W))


def ppm_ascii():
    lines = [" ".join("%d %d %d" % pixel(x, y) for x in range(W)) for y in range(H)]
    return ("P3\n# a comment\n16 12\n255\n" + "\n".join(lines) + "\n").encode()


def pgm_binary():
    grey = lambda p: (p[0] * 3 + p[1] * 6 + p[2]) // 10
    return b"P5 16 12 255\n" + bytes(grey(pixel(x, y)) for y in range(H) for x in range(W))


def pbm_binary():
    rows = b""
    for y in range(H):
        bits = "".join("1" if sum(pixel(x, y)) < 300 else "0" for x in range(W))
        rows += bytes(int(bits[i:i + 8], 2) for i in range(0, W, 8))
    return b"P4\n16 12\n" + rows


# ---- PNG ----------------------------------------------------------------------
#
# Written byte by byte, for every colour type and depth with exactly the
# chunks and filters named: the converter's own PNG reader takes these, and
# the fuzzer's changes to them reach both it and libpng.


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_samples(colour_type, depth):
    """Each row's samples (one list a row) of the picture in that layout."""
    top = (1 << depth) - 1
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            r, g, b = pixel(x, y)
            grey = (r * 3 + g * 6 + b) // 10
            a = alpha(x, y)
            if colour_type == 0:
                row += [grey * top // 255]
            elif colour_type == 2:
                row += [v * top // 255 for v in (r, g, b)]
            elif colour_type == 3:
                row += [(x + 3 * y) % (1 << depth) if depth < 8 else (x * 7 + y * 11) % 200]
            elif colour_type == 4:
                row += [grey * top // 255, a * top // 255]
            else:
                row += [v * top // 255 for v in (r, g, b, a)]
        rows.append(row)
    return rows


def png_row_bytes(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    bits = "".join(format(v, "0%db" % depth) for v in samples)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def png_filtered(rows, bpp, filters):
    """The rows, each filtered with filters[y % len(filters)] (0 to 4)."""
    out = b""
    prev = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        f = filters[y % len(filters)]
        line = bytearray([f])
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                pred = a
            elif f == 2:
                pred = b
            elif f == 3:
                pred = (a + b) // 2
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
            else:
                pred = 0
            line.append((v - pred) & 255)
        out += bytes(line)
        prev = row
    return out


def png_file(colour_type, depth, palette=None, trns=None, filters=(0,), level=6, piece=None, before_end=b""):
    """A PNG of the picture: IHDR, PLTE and tRNS when given, the data (in IDAT
    chunks of `piece` bytes when given), the chunks before_end, IEND."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    rows = [png_row_bytes(r, depth) for r in png_samples(colour_type, depth)]
    bpp = max(1, channels * depth // 8)
    data = zlib.compress(png_filtered(rows, bpp, filters), level)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, depth, colour_type, 0, 0, 0))
    if palette is not None:
        out += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += png_chunk(b"tRNS", trns)
    piece = piece or len(data)
    for i in range(0, len(data), piece):
        out += png_chunk(b"IDAT", data[i:i + piece])
    return out + before_end + png_chunk(b"IEND", b"")


def png_palette(n):
    return [((i * 37) % 256, (255 - i * 11) % 256, (i * 91) % 256) for i in range(n)]


# ---- JPEG EXIF ----------------------------------------------------------------


def with_exif_orientation(jpeg, orientation):
    """The JPEG with an APP1 Exif segment holding one tag, Orientation, after SOI."""
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1)
    tiff += struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack("<I", 0)
    payload = b"Exif\0\0" + tiff
    segment = b"\xFF\xE1" + struct.pack(">H", len(payload) + 2) + payload
    assert jpeg[:2] == b"\xFF\xD8"
    return jpeg[:2] + segment + jpeg[2:]


# ---- Tools --------------------------------------------------------------------


# ---- ICNS ---------------------------------------------------------------------


def icns(*blocks):
    body = b"".join(t + struct.pack(">I", len(d) + 8) + d for t, d in blocks)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def rle24_plane(values):
    """An ICNS run-length plane: literal runs of at most 128 bytes."""
    out = b""
    for i in range(0, len(values), 128):
        chunk = values[i:i + 128]
        out += bytes([len(chunk) - 1]) + bytes(chunk)
    return out


def icns_rle24():
    """A 16 x 16 'is32' icon (run-length RGB) and its 's8mk' mask."""
    side = 16
    rgb = [pixel(x, y) if y < H else (0, 0, 128) for y in range(side) for x in range(side)]
    planes = b"".join(rle24_plane([p[c] for p in rgb]) for c in range(3))
    mask = bytes(alpha(x, y) for y in range(side) for x in range(side))
    return icns((b"is32", planes), (b"s8mk", mask))


def run(args, data=None):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def pillow(im, fmt, **options):
    buf = io.BytesIO()
    im.save(buf, fmt, **options)
    return buf.getvalue()


def magick(src_png, args, target):
    """ImageMagick from a PNG on disk to target ("GIF:-" and the like), no dates."""
    return run(["convert", src_png, "-strip"] + args + [target])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    tmp = tempfile.mkdtemp()
    base_png = os.path.join(tmp, "base.png")
    rgb_image().save(base_png)
    rgba_png = os.path.join(tmp, "rgba.png")
    rgba_image().save(rgba_png)
    base_ppm = os.path.join(tmp, "base.ppm")
    with open(base_ppm, "wb") as f:
        f.write(ppm_binary())

    files = {}
    # BMP
    files["bmp-1bit-16x12.bmp"] = bmp_indexed(1)
    files["bmp-4bit-16x12.bmp"] = bmp_indexed(4)
    files["bmp-8bit-16x12.bmp"] = bmp_indexed(8)
    files["bmp-16bit-565-16x12.bmp"] = bmp_565()
    files["bmp-24bit-16x12.bmp"] = bmp_truecolour(24)
    files["bmp-24bit-top-down-16x12.bmp"] = bmp_truecolour(24, top_down=True)
    files["bmp-32bit-16x12.bmp"] = bmp_truecolour(32)
    files["bmp-32bit-v5-alpha-16x12.bmp"] = bmp_v5_alpha()
    files["bmp-rle4-16x12.bmp"] = bmp_rle4()
    files["bmp-rle8-delta-16x12.bmp"] = bmp_rle8()
    files["bmp-os2-8bit-16x12.bmp"] = bmp_os2()
    # GIF
    files["gif-plain-16x12.gif"] = magick(base_png, ["-colors", "64", "-interlace", "none"], "GIF:-")
    files["gif-interlaced-16x12.gif"] = magick(base_png, ["-colors", "64", "-interlace", "GIF"], "GIF:-")
    files["gif-transparent-16x12.gif"] = magick(rgba_png, ["-colors", "32", "-channel", "A", "-threshold", "50%"],
                                                "GIF:-")
    frames = [rgb_image(), rgb_image().transpose(Image.Transpose.FLIP_LEFT_RIGHT),
              Image.new("RGB", (W, H), (0, 0, 255))]
    files["gif-animated-3frames-16x12.gif"] = pillow(frames[0], "GIF", save_all=True, append_images=frames[1:],
                                                     duration=[100, 200, 300], loop=0, disposal=[0, 1, 2],
                                                     optimize=False)
    # JPEG
    files["jpeg-baseline-16x12.jpg"] = run(["cjpeg", "-quality", "85", base_ppm])
    files["jpeg-progressive-16x12.jpg"] = run(["cjpeg", "-quality", "85", "-progressive", base_ppm])
    files["jpeg-arithmetic-16x12.jpg"] = run(["cjpeg", "-arithmetic", base_ppm])
    files["jpeg-420-restart-16x12.jpg"] = run(["cjpeg", "-sample", "2x2", "-restart", "1", base_ppm])
    files["jpeg-grey-16x12.jpg"] = run(["cjpeg", "-grayscale", base_ppm])
    files["jpeg-cmyk-16x12.jpg"] = magick(base_png, ["-colorspace", "CMYK", "-quality", "85"], "JPEG:-")
    baseline = files["jpeg-baseline-16x12.jpg"]
    for o in (3, 6, 8):
        files["jpeg-exif-orientation-%d-16x12.jpg" % o] = with_exif_orientation(baseline, o)
    # Progressive, each sampling, restart markers, grey and turned: the
    # converter reads them as a stream of rows.
    for name, sample in (("444", "1x1"), ("422", "2x1"), ("440", "1x2")):
        files["jpeg-progressive-%s-16x12.jpg" % name] = run(
            ["cjpeg", "-quality", "85", "-progressive", "-sample", sample, base_ppm])
    files["jpeg-progressive-420-restart-16x12.jpg"] = run(
        ["cjpeg", "-progressive", "-sample", "2x2", "-restart", "1", base_ppm])
    files["jpeg-progressive-grey-16x12.jpg"] = run(["cjpeg", "-progressive", "-grayscale", base_ppm])
    files["jpeg-progressive-exif-orientation-6-16x12.jpg"] = with_exif_orientation(
        files["jpeg-progressive-16x12.jpg"], 6)
    # PNG
    files["png-rgb8-16x12.png"] = pillow(rgb_image(), "PNG")
    files["png-rgb16-16x12.png"] = magick(base_png, ["-depth", "16"], "PNG48:-")
    files["png-palette-16x12.png"] = pillow(palette_of(32), "PNG")
    files["png-palette-trns-16x12.png"] = pillow(palette_of(16), "PNG", transparency=3)
    files["png-rgba-16x12.png"] = pillow(rgba_image(), "PNG")
    files["png-grey-alpha-16x12.png"] = pillow(rgba_image().convert("LA"), "PNG")
    files["png-grey1bit-16x12.png"] = pillow(rgb_image().convert("1", dither=Image.Dither.NONE), "PNG")
    files["png-interlaced-16x12.png"] = magick(base_png, ["-interlace", "PNG"], "PNG24:-")
    every = (0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 4, 4)
    for depth in (1, 2, 4, 8, 16):
        files["png-grey%dbit-own-16x12.png" % depth] = png_file(0, depth, filters=every)
    files["png-grey8bit-trns-16x12.png"] = png_file(0, 8, trns=struct.pack(">H", 120), filters=every)
    files["png-grey16bit-trns-16x12.png"] = png_file(0, 16, trns=struct.pack(">H", 0x7878), filters=every)
    files["png-grey4bit-trns-16x12.png"] = png_file(0, 4, trns=struct.pack(">H", 7))
    files["png-rgb8-trns-16x12.png"] = png_file(2, 8, trns=struct.pack(">HHH", 34, 46, 40), filters=every)
    files["png-rgb16-own-16x12.png"] = png_file(2, 16, filters=every)
    files["png-grey-alpha16-16x12.png"] = png_file(4, 16, filters=every)
    files["png-rgba16-16x12.png"] = png_file(6, 16, filters=every)
    files["png-rgba8-own-16x12.png"] = png_file(6, 8, filters=every)
    for depth in (1, 2, 4, 8):
        n = 1 << depth if depth < 8 else 200
        files["png-palette%dbit-16x12.png" % depth] = png_file(3, depth, palette=png_palette(n), filters=every)
    files["png-palette8bit-trns-short-16x12.png"] = png_file(
        3, 8, palette=png_palette(150), trns=bytes(range(0, 250, 5)), filters=every)
    files["png-rgb8-idat-5-byte-pieces-16x12.png"] = png_file(2, 8, filters=every, piece=5)
    files["png-rgb8-stored-blocks-16x12.png"] = png_file(2, 8, filters=every, level=0)
    files["png-rgb8-text-after-data-16x12.png"] = png_file(2, 8, before_end=png_chunk(b"tEXt", b"Comment\0after"))
    # Other formats Qt or its plugins read
    files["tiff-lzw-16x12.tif"] = pillow(rgb_image(), "TIFF", compression="tiff_lzw")
    files["tiff-palette-16x12.tif"] = pillow(palette_of(16), "TIFF")
    files["webp-lossy-16x12.webp"] = run(["cwebp", "-quiet", "-q", "80", base_png, "-o", "-"])
    files["webp-lossless-alpha-16x12.webp"] = run(["cwebp", "-quiet", "-lossless", rgba_png, "-o", "-"])
    # Qt 6.4 refuses this TGA (its reader gives up on it); it still reaches
    # the TGA plugin's checks.
    files["tga-16x12.tga"] = pillow(rgb_image(), "TGA")
    files["ico-16x12.ico"] = pillow(rgba_image(), "ICO", sizes=[(16, 12)])
    files["xpm-16x12.xpm"] = magick(base_png, ["-colors", "16"], "XPM:-")
    files["icns-png-16x12.icns"] = icns((b"ic07", pillow(rgba_image(), "PNG")))
    files["icns-rle24-16x16.icns"] = icns_rle24()
    files["mng-16x12.mng"] = magick(base_png, [], "MNG:-")
    files["tiff-jpeg-16x12.tif"] = magick(base_png, ["-compress", "JPEG", "-quality", "85"], "TIFF:-")
    files["tiff-packbits-16x12.tif"] = magick(base_png, ["-compress", "RLE"], "TIFF:-")
    files["tiff-deflate-16x12.tif"] = magick(base_png, ["-compress", "Zip"], "TIFF:-")
    files["tiff-g4-16x12.tif"] = magick(base_png, ["-monochrome", "-compress", "Group4"], "TIFF:-")
    files["wbmp-16x12.wbmp"] = magick(base_png, ["-monochrome"], "WBMP:-")
    # ImageMagick writes TGA without the footer of TGA 2.0.
    files["tga-1.0-16x12.tga"] = magick(base_png, [], "TGA:-")
    files["ppm-binary-16x12.ppm"] = ppm_binary()
    files["ppm-ascii-16x12.ppm"] = ppm_ascii()
    files["pgm-binary-16x12.pgm"] = pgm_binary()
    files["pbm-binary-16x12.pbm"] = pbm_binary()

    # The last bytes of a file also choose the mode, the width and the drag
    # (see window_entry.cpp). Within one format those bytes hardly vary, so a
    # few files carry eight chosen bytes after the picture, which the readers
    # ignore: mode and lock, width, drag kind, drag start and end, custom text,
    # read from the end.
    def controls(mode, width, drag, x0, y0, x1, y1, text):
        return bytes((text, y1, x1, y0, x0, drag, width, mode))

    trailers = {
        "mono-drag": controls(0, 6, 1, 40, 60, 110, 120, 0),
        "colour-unlocked-drag-out": controls(0x81, 11, 3, 90, 50, 20, 10, 0),
        "anychar-drag-then-reset": controls(2, 8, 2, 100, 100, 40, 30, 3),
        "anychar-unicode-reversed-drag": controls(5, 3, 1, 120, 110, 10, 0, 5),
        # Short drags, in tenths of a pixel: under a pixel each way, and one
        # that ends past the right edge, half a pixel left of it.
        "colour-short-drag-under-a-pixel": controls(1, 7, 0x0D, 80, 80, 3, 0xFC, 0),
        "mono-short-drag-at-the-right-edge": controls(0x80, 5, 0x0D, 255, 100, 25, 7, 0),
        "anychar-short-drag-up-under-a-pixel": controls(2, 9, 0x0D, 60, 90, 0xFD, 0xFB, 1),
    }
    for (name, tail), source in zip(trailers.items(), ["png-rgb8-16x12.png", "gif-plain-16x12.gif",
                                                       "jpeg-baseline-16x12.jpg", "bmp-24bit-16x12.bmp",
                                                       "png-rgb8-16x12.png", "jpeg-baseline-16x12.jpg",
                                                       "bmp-24bit-16x12.bmp"]):
        stem, ext = os.path.splitext(source)
        files["%s-then-%s%s" % (stem, name, ext)] = files[source] + tail

    only = set(sys.argv[2:])
    for name, data in sorted(files.items()):
        if only and name not in only:
            continue
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print("%6d  %s" % (len(data), name))


if __name__ == "__main__":
    main()
