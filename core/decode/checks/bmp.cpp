// BMP. Uncompressed: every row is stored whole (padded to four bytes), so the
// file must hold the pixel data's start plus stride x rows; Qt's reader reads
// each row whole, its padding included, and stops at the first short one.
// Run-length (RLE8, RLE4): the codes must reach the end-of-bitmap code or the
// last row before the file ends. A run covers at most 255 pixels in two bytes,
// so the file must hold two bytes per 255 pixels claimed. The fields are read
// as Qt's reader reads them, so that both agree on where the pixel data
// starts.
#include "core/decode/checks/reader.h"

#include <QSize>

namespace decode::checks {
namespace {

constexpr int kBmpFileHeader = 14;

}  // namespace

Findings CheckBmp(ByteReader& in) {
  const auto dataOffset = in.le32(10);
  const auto infoSize = in.le32(kBmpFileHeader);
  if (!dataOffset || !infoSize) return kDamaged;
  const bool full = *infoSize == 40 || *infoSize == 64 || *infoSize == 108 || *infoSize == 124;
  const qint64 h0 = kBmpFileHeader + 4;
  int64_t width, height;
  uint32_t planes, bits, compression = 0, coloursUsed = 0, alphaMask = 0;
  if (full) {
    const auto w = in.le32(h0), h = in.le32(h0 + 4), p = in.le16(h0 + 8), b = in.le16(h0 + 10), c = in.le32(h0 + 12),
               used = in.le32(h0 + 28);
    if (!w || !h || !p || !b || !c || !used) return kDamaged;
    width = int32_t(*w);
    height = int32_t(*h);
    planes = *p;
    bits = *b;
    compression = *c;
    coloursUsed = *used;
    if (*infoSize >= 108) {
      const auto a = in.le32(h0 + 48);
      if (!a) return kDamaged;
      alphaMask = *a;
    }
  } else {  // the old header: 16-bit sizes
    const auto w = in.le16(h0), h = in.le16(h0 + 2), p = in.le16(h0 + 4), b = in.le16(h0 + 6);
    if (!w || !h || !p || !b) return kDamaged;
    width = int16_t(*w);
    height = int16_t(*h);
    planes = *p;
    bits = *b;
  }
  enum { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3 };
  const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  const bool knownCompression = compression == RGB || (bits == 8 && compression == RLE8) ||
                                (bits == 4 && compression == RLE4) ||
                                ((bits == 16 || bits == 32) && compression == BITFIELDS);
  // What the reader refuses by itself, it refuses: nothing to add here.
  if (!knownDepth || !knownCompression || planes != 1 || width <= 0 || height == 0) return kSound;
  const int64_t rows = height < 0 ? -height : height;
  if (double(width) * double(rows) > 16384.0 * 16384.0) return kSound;

  // Where the reader finds the pixels: after the header, the masks and the
  // colour table, or at the file header's offset when that lies further on.
  const bool bitfields = compression == BITFIELDS;
  qint64 position = kBmpFileHeader + qint64(*infoSize);
  if (*infoSize < 108 && bitfields) position += 12;
  const qint64 colours = bits <= 8 ? (coloursUsed ? qint64(coloursUsed) : (qint64(1) << bits)) : 0;
  if (colours > 256) return kSound;
  position += colours * (*infoSize == 12 ? 3 : 4);
  const qint64 offset = int32_t(*dataOffset);
  const qint64 start = offset > position ? offset : position;

  Findings found = kSound;
  found.decodeSize = QSize(int(width), int(rows));
  const bool alpha = (bitfields || (compression == RGB && bits == 32 && alphaMask == 0xff000000u)) && alphaMask;
  found.decodeFormat = bits > 8 ? (alpha ? base::PixelFormat::ARGB32 : base::PixelFormat::RGB32)
                                : bits == 1 ? base::PixelFormat::Mono
                                            : base::PixelFormat::Indexed8;

  if (compression == RGB || compression == BITFIELDS) {
    const qint64 stride = ((width * bits + 31) / 32) * 4;
    if (in.size() < start + stride * rows) return kDamaged;
    return found;
  }

  const double pixels = double(width) * double(rows);
  if (!ClaimHolds(pixels, pixels / 255 * 2, in.size() - start)) return kDamaged;
  // Walks the codes as the reader does; y counts rows from the bottom. The
  // reader cuts a run that would pass the end of the bottom row's memory (the
  // last row of its buffer), keeping the low byte of what is left.
  const bool four = compression == RLE4;
  const qint64 bytesPerLine = ((width + 3) / 4) * 4;
  qint64 pos = start, x = 0, y = 0;
  const auto clamped = [&](qint64 count) {
    const qint64 left = y * bytesPerLine + width - x;
    return count > left ? qint64(uint8_t(left)) : count;
  };
  for (;;) {
    if (y >= rows) return found;
    const int count = in.at(pos), code = in.at(pos + 1);
    if (count < 0 || code < 0) return (y == rows - 1 && x >= width) ? found : kDamaged;
    pos += 2;
    if (count > 0) {  // a run of one value (two alternating nibbles in RLE4)
      x += clamped(count);
      continue;
    }
    switch (code) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap: the rest stays index 0
        return found;
      case 2: {  // delta: skipped pixels stay index 0
        const int dx = in.at(pos), dy = in.at(pos + 1);
        if (dx < 0 || dy < 0) return kDamaged;
        pos += 2;
        x = std::min<qint64>(x + dx, width - 1);
        y = std::min<qint64>(y + dy, rows - 1);
        break;
      }
      default: {  // absolute: code pixels follow, padded to a 16-bit boundary
        const qint64 n = clamped(code);
        const qint64 bytes = four ? (n + 1) / 2 + (((n & 3) + 1) & 2 ? 1 : 0) : n + (n & 1);
        if (pos + bytes > in.size()) return kDamaged;
        pos += bytes;
        x += n;
      }
    }
  }
}

}  // namespace decode::checks
