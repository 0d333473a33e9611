#include "core/decode/stream/placement.h"

#include "core/decode/picture.h"

#include <algorithm>
#include <cstring>

namespace decode {
namespace {

// Qt's QImageIOHandler::Transformation values.
Orientation orientationOf(int transformation) {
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
    const qint64 skip = qint64(offset) - (pos - headerStart);
    if (skip < 0 || qint64(offset) + headerStart >= exif.size()) return -1;
    if (skip != 0) pos = qint64(offset) + headerStart;
    for (uint32_t entries = read(2); entries > 0 && !pastEnd; --entries) {
      const uint32_t tag = read(2), type = read(2), components = read(4), value = read(2);
      read(2);
      if (tag == 0x0112) {
        if (components != 1 || type != 3 || value < 1 || value > 8) return -1;
        return int(value);
      }
    }
    offset = read(4);
    if (pastEnd) return -1;
    if (offset == 0) return 0;
  }
  return -1;
}

}  // namespace

Orientation OrientationOfExif(const QByteArray& exif) {
  return orientationOf(transformationOfExif(exifOrientation(exif)));
}

bool PrepareKept(sampling::SampledPicture* sampled, QImage* kept, QSize size, const std::vector<int32_t>& rows,
                 const std::vector<int32_t>& columns, Placement& placement) {
  *kept = QImage(std::max<int>(1, int(columns.size())), std::max<int>(1, int(rows.size())), QImage::Format_RGB32);
  if (kept->isNull()) return false;
  kept->fill(0);
  placement.setStride(kept->bytesPerLine() / qsizetype(sizeof(QRgb)));
  sampled->rowSlot.assign(size_t(size.height()), -1);
  sampled->columnSlot.assign(size_t(size.width()), -1);
  for (size_t k = 0; k < rows.size(); ++k) sampled->rowSlot[size_t(rows[k])] = int32_t(k);
  for (size_t k = 0; k < columns.size(); ++k) sampled->columnSlot[size_t(columns[k])] = int32_t(k);
  return true;
}

void FinishKept(sampling::SampledPicture* sampled, const QImage& kept) {
  sampled->kept = {kept.constBits(), kept.width(), kept.height(), kept.bytesPerLine()};
}

void Keep(QImage gathered, QRgb back, const Placement& placement, size_t k, QImage& kept) {
  const QImage row = OnBackColour(std::move(gathered), back);
  QRgb* const out = reinterpret_cast<QRgb*>(kept.bits()) + placement.rowStart(k);
  const auto* const in = reinterpret_cast<const QRgb*>(row.constBits());
  const std::vector<qsizetype>& step = placement.columnStep();
  for (size_t m = 0; m < step.size(); ++m) out[step[m]] = in[m];
}

}  // namespace decode
