/*
 * Carries decoded rows from the order a file stores them in to their upright place in the kept
 * picture. The EXIF orientation becomes an Orientation, from which the decoder builds a Placement;
 * PrepareKept then readies the pixels and the slot tables. For each stored row the decoder fills a
 * GatheredRow, whose Keep lays it on the back colour and scatters it by the placement's offsets.
 * FinishKept comes last and describes the result to the caller.
 */
#include "core/decode/stream/placement.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace decode {
namespace {

// Qt's QImageIOHandler::Transformation values.
Orientation orientationOf(int transformation) {
  // The flags say, in order, that the axes are swapped, that stored columns count from the right
  // and that stored rows count from the bottom. With Rotate90 a stored 4 x 3 picture stands 3 wide
  // and 4 high, and its upright pixel (0, 0) is stored at column 0, row 2.
  switch (transformation) {
    case 1: return {false, true, false};  // Mirror
    case 2: return {false, false, true};  // Flip
    case 3: return {false, true, true};   // Rotate180
    case 4: return {true, false, true};   // Rotate90: stored (uy, h - 1 - ux)
    case 5: return {true, true, true};    // MirrorAndRotate90
    case 6: return {true, false, false};  // FlipAndRotate90: the transpose
    case 7: return {true, true, false};   // Rotate270: stored (w - 1 - uy, ux)
    default: return {};
  }
}

// The transformation of an EXIF orientation (1 to 8), as Qt's JPEG reader maps it.
int transformationOfExif(int orientation) {
  // Orientation 6, for example, gives 4, Rotate90. Both 0 (none) and -1 (unreadable) give 0, which
  // leaves the picture as stored.
  static const int map[9] = {0, 0, 1, 3, 2, 6, 4, 5, 7};
  return orientation >= 1 && orientation <= 8 ? map[orientation] : 0;
}

// The orientation in EXIF data (the APP1 segments of a JPEG, one after the
// other), read as Qt's JPEG reader reads it: 1 to 8, 0 when there is none,
// -1 when the data is not what it expects. Reads past the end give zeros.
int exifOrientation(const QByteArray& exif) {
  const qint64 headerStart = 6;
  if (exif.size() < 6 || std::memcmp(exif.constData(), "Exif\0\0", 6) != 0) return -1;
  qint64 pos = 6;
  bool big = false, pastEnd = false;
  // Once a read would pass the end, every later one gives 0 too, so callers may test pastEnd after
  // several reads.
  const auto read = [&](int bytes) -> uint32_t {
    if (pastEnd || pos + bytes > exif.size()) {
      pastEnd = true;
      pos = exif.size();
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint32_t b = uchar(exif[pos + i]);
      v |= big ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
    }
    pos += bytes;
    return v;
  };
  const uint32_t order = read(2);
  if (order == 0x4949) big = false;
  else if (order == 0x4d4d) big = true;
  else return -1;
  // The byte-order mark reads the same either way; the rest follows it.
  if (read(2) != 0x2a) return -1;
  uint32_t offset = read(4);
  for (int n = 0; n < 10; ++n) {
    // Offsets count from the byte-order mark, at byte 6 of the data. A first offset of 8 gives a
    // skip of 0, as 8 bytes have been read since the mark. A negative skip is refused, so
    // directories are only followed forwards.
    const qint64 skip = qint64(offset) - (pos - headerStart);
    if (skip < 0 || qint64(offset) + headerStart >= exif.size()) return -1;
    if (skip != 0) pos = qint64(offset) + headerStart;
    for (uint32_t entries = read(2); entries > 0 && !pastEnd; --entries) {
      // An entry takes 12 bytes: the tag, the type, the count and a four-byte value field, of
      // which a single short fills the first two; the read below passes over the rest.
      const uint32_t tag = read(2), type = read(2), components = read(4), value = read(2);
      read(2);
      if (tag == 0x0112) {
        if (components != 1 || type != 3 || value < 1 || value > 8) return -1;
        return int(value);
      }
    }
    offset = read(4);
    // Tested before the offset, since a read past the end also gives 0 and would pass for the end
    // of the list.
    if (pastEnd) return -1;
    if (offset == 0) return 0;
  }
  return -1;
}

}  // namespace

Orientation OrientationOfExif(const QByteArray& exif) {
  return orientationOf(transformationOfExif(exifOrientation(exif)));
}

bool PrepareKept(sampling::SampledPicture* sampled, KeptPixels* kept, QSize size, const std::vector<int32_t>& rows,
                 const std::vector<int32_t>& columns, Placement& placement) {
  // An empty selection still gets one pixel, so the allocation is never of zero size.
  const int width = std::max<int>(1, int(columns.size())), height = std::max<int>(1, int(rows.size()));
  if (kept->bits) {
    // The caller's own pixels must have exactly the kept size, as the placement writes to them
    // without a further check.
    if (kept->width != width || kept->height != height) return false;
  } else {
    kept->own.reset(new (std::nothrow) base::Rgb32[size_t(width) * size_t(height)]);
    if (!kept->own) return false;
    kept->bits = kept->own.get();
    kept->width = width;
    kept->height = height;
    kept->wordsPerRow = width;
  }
  // Fresh memory from new is not initialised, and the caller's may hold anything.
  ClearKept(*kept);
  placement.setStride(kept->wordsPerRow);
  // Each upright row and column maps to its place among the kept ones, or -1 when it is not
  // sampled. Rows {2, 5} give rowSlot[2] = 0 and rowSlot[5] = 1. The indexes must lie within size.
  sampled->rowSlot.assign(size_t(size.height()), -1);
  sampled->columnSlot.assign(size_t(size.width()), -1);
  for (size_t k = 0; k < rows.size(); ++k) sampled->rowSlot[size_t(rows[k])] = int32_t(k);
  for (size_t k = 0; k < columns.size(); ++k) sampled->columnSlot[size_t(columns[k])] = int32_t(k);
  return true;
}

void ClearKept(KeptPixels& kept) {
  // Goes row by row because a row may be longer than the picture is wide; the words beyond the
  // width are left alone.
  for (int y = 0; y < kept.height; ++y) std::fill_n(kept.bits + qsizetype(y) * kept.wordsPerRow, kept.width, 0);
}

void FinishKept(sampling::SampledPicture* sampled, const KeptPixels& kept) {
  sampled->kept = {reinterpret_cast<const uchar*>(kept.bits), kept.width, kept.height,
                   kept.wordsPerRow * qsizetype(sizeof(base::Rgb32))};
}

bool GatheredRow::Prepare(base::PixelFormat format, const QList<base::Rgb32>& table, size_t count, base::Rgb32 back) {
  format_ = format;
  count_ = std::max<size_t>(1, count);
  back_ = back;
  // Mono is gathered as Indexed8: a byte a pixel.
  const size_t bytesPerPixel = format == base::PixelFormat::Mono ? 1 : size_t(base::BitsPerPixel(format) / 8);
  // Rounded up to whole words: 5 pixels of one byte take 2 words. Allocating words also lets the
  // decoder write RGB32 pixels straight into them.
  words_.reset(new (std::nothrow) base::Rgb32[(count_ * bytesPerPixel + 3) / 4]);
  if (!words_) return false;
  if (format != base::PixelFormat::RGB32) {
    onBack_.reset(new (std::nothrow) base::Rgb32[count_]);
    if (!onBack_) return false;
  }
  // Every index a byte can hold has a colour: the table's, else black, each
  // laid on the back colour as a pixel of it would be.
  for (int i = 0; i < 256; ++i)
    table_[i] = base::OverBack(i < table.size() ? table[i] : base::Rgb(0, 0, 0), back);
  return true;
}

// Writes count_ pixels, which is one even for an empty selection, so out needs room for at least
// that.
void GatheredRow::OnBack(base::Rgb32* out) const {
  const auto* const in = reinterpret_cast<const uint8_t*>(words_.get());
  // Takes a byte offset, not a pixel index: in the 64-bit formats pixel 2 has its red at byte 16,
  // green at 18, blue at 20 and alpha at 22.
  const auto sample = [in](size_t at) {
    uint16_t v;
    std::memcpy(&v, in + at, sizeof v);
    return uint32_t(v);
  };
  const auto word = [in](size_t m) {
    base::Rgb32 c;
    std::memcpy(&c, in + 4 * m, sizeof c);
    return c;
  };
  const auto opaque = [this](base::Rgb32 c) { return base::AlphaOf(c) == 255 ? c : base::OverBack(c, back_); };
  using base::EightBitsOf;
  switch (format_) {
    case base::PixelFormat::Invalid:
      std::fill_n(out, count_, 0);
      break;
    case base::PixelFormat::Mono:
    case base::PixelFormat::Indexed8:
      for (size_t m = 0; m < count_; ++m) out[m] = table_[in[m]];
      break;
    case base::PixelFormat::Grayscale8:
      for (size_t m = 0; m < count_; ++m) out[m] = base::Rgb(in[m], in[m], in[m]);
      break;
    case base::PixelFormat::Grayscale16:
      for (size_t m = 0; m < count_; ++m) {
        const int v = EightBitsOf(sample(2 * m));
        out[m] = base::Rgb(v, v, v);
      }
      break;
    case base::PixelFormat::RGB32:
      std::memcpy(out, in, count_ * sizeof(base::Rgb32));
      break;
    case base::PixelFormat::ARGB32:
      for (size_t m = 0; m < count_; ++m) out[m] = opaque(word(m));
      break;
    case base::PixelFormat::RGBX64:
      for (size_t m = 0; m < count_; ++m)
        out[m] = base::Rgb(EightBitsOf(sample(8 * m)), EightBitsOf(sample(8 * m + 2)), EightBitsOf(sample(8 * m + 4)));
      break;
    case base::PixelFormat::RGBA64:
      for (size_t m = 0; m < count_; ++m)
        out[m] = opaque(base::Rgba(EightBitsOf(sample(8 * m)), EightBitsOf(sample(8 * m + 2)),
                                   EightBitsOf(sample(8 * m + 4)), EightBitsOf(sample(8 * m + 6))));
      break;
  }
}

void GatheredRow::Keep(const Placement& placement, size_t k, KeptPixels& kept) {
  const base::Rgb32* in = words_.get();
  if (format_ != base::PixelFormat::RGB32) {
    OnBack(onBack_.get());
    in = onBack_.get();
  }
  // The row's start and the column steps are word offsets that already hold the turning and the
  // stride, so one loop serves all orientations, even where a stored row becomes an upright
  // column.
  base::Rgb32* const out = kept.bits + placement.rowStart(k);
  const std::vector<qsizetype>& step = placement.columnStep();
  for (size_t m = 0; m < step.size(); ++m) out[step[m]] = in[m];
}

}  // namespace decode
