#pragma once
// Where each decoded pixel goes: the EXIF orientation as Qt's JPEG reader
// reads and applies it, and the sampled pixels a stream keeps, upright.
#include "core/base/pixels.h"
#include "core/cells/sampling.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <vector>

namespace decode {

// An EXIF orientation as the transformation Qt's reader applies: mirrored
// across and/or down, then turned a quarter clockwise, or (Rotate270) turned a
// quarter anticlockwise. As a map from the upright picture to the stored one,
// each stored axis is one upright axis, maybe reversed.
struct Orientation {
  bool swapped = false;   // the stored rows are the upright columns
  bool reverseX = false;  // stored x counts from the right
  bool reverseY = false;  // stored y counts from the bottom
};

// The orientation that EXIF data (the APP1 segments of a JPEG, one after the
// other) give, as Qt's JPEG reader reads and applies it: none when the data
// holds none or is not what the reader expects.
Orientation OrientationOfExif(const QByteArray& exif);

// Which stored rows and columns to decode, and where each of their pixels
// goes among the kept ones.
class Placement {
 public:
  Placement(Orientation o, int storedWidth, int storedHeight, const std::vector<int32_t>& rows,
            const std::vector<int32_t>& columns)
      : o_(o) {
    const std::vector<int32_t>& alongY = o.swapped ? columns : rows;  // upright positions that are stored rows
    const std::vector<int32_t>& alongX = o.swapped ? rows : columns;
    place(alongY, o.reverseY, storedHeight, storedRows, rowTarget);
    place(alongX, o.reverseX, storedWidth, storedColumns, columnTarget);
  }

  // The kept pixel of the stored row storedRows[k] and column storedColumns[m]
  // is rowStart(k) + columnStep()[m], `stride` pixels a kept row.
  void setStride(qsizetype stride) {
    stride_ = stride;
    columnStep_.resize(columnTarget.size());
    for (size_t m = 0; m < columnTarget.size(); ++m)
      columnStep_[m] = o_.swapped ? qsizetype(columnTarget[m]) * stride : columnTarget[m];
  }
  qsizetype rowStart(size_t k) const { return o_.swapped ? rowTarget[k] : qsizetype(rowTarget[k]) * stride_; }
  const std::vector<qsizetype>& columnStep() const { return columnStep_; }

  std::vector<int32_t> storedRows, storedColumns;  // ascending

 private:
  // The stored positions of upright ones, ascending, and for each its slot
  // among the upright ones.
  static void place(const std::vector<int32_t>& upright, bool reverse, int size, std::vector<int32_t>& stored,
                    std::vector<int32_t>& target) {
    const size_t n = upright.size();
    stored.resize(n);
    target.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const size_t slot = reverse ? n - 1 - k : k;
      stored[k] = reverse ? size - 1 - upright[slot] : upright[slot];
      target[k] = int32_t(slot);
    }
  }

  Orientation o_;
  std::vector<int32_t> rowTarget, columnTarget;
  qsizetype stride_ = 0;
  std::vector<qsizetype> columnStep_;
};

// The sampled pixels a stream keeps, upright, as RGB32 words, wordsPerRow
// words a row: in memory of the stream's own, or in a picture of the
// caller's (JpegStream::KeepInto).
struct KeptPixels {
  base::Rgb32* bits = nullptr;
  int width = 0, height = 0;
  qsizetype wordsPerRow = 0;
  std::unique_ptr<base::Rgb32[]> own;
};

// The kept pixels of an upright picture of `size`, all black until decoded:
// false when there is no memory for them, or the caller's picture is not of
// their size.
bool PrepareKept(sampling::SampledPicture* sampled, KeptPixels* kept, QSize size, const std::vector<int32_t>& rows,
                 const std::vector<int32_t>& columns, Placement& placement);

// All black again.
void ClearKept(KeptPixels& kept);

// The kept pixels, once read, as the sampled picture's.
void FinishKept(sampling::SampledPicture* sampled, const KeptPixels& kept);

// One decoded row's sampled pixels, gathered in the format Qt's reader
// decodes the picture into, then laid on the back colour exactly as the
// loader lays a whole picture of that format on it (OnBackColour of
// picture.h: Qt's conversion to RGB32, or to ARGB32 and the blend) and
// stored among the kept pixels.
class GatheredRow {
 public:
  // Room for `count` pixels (at least one) of the format; table: the colour
  // table of Mono and Indexed8 (Mono gathered a byte a pixel, as Indexed8
  // with the same table), indices beyond it black. False when there is no
  // memory for them.
  bool Prepare(base::PixelFormat format, const QList<base::Rgb32>& table, size_t count, base::Rgb32 back);
  uint8_t* bits() { return reinterpret_cast<uint8_t*>(words_.get()); }

  // The gathered pixels on the back colour, `count` RGB32 words into out.
  void OnBack(base::Rgb32* out) const;
  // The same, stored among the kept pixels as the stored row k of the placement.
  void Keep(const Placement& placement, size_t k, KeptPixels& kept);

 private:
  base::PixelFormat format_ = base::PixelFormat::Invalid;
  size_t count_ = 0;
  base::Rgb32 back_ = 0;
  std::unique_ptr<base::Rgb32[]> words_;   // the gathered pixels' bytes
  std::unique_ptr<base::Rgb32[]> onBack_;  // the row on the back colour, for a format other than RGB32
  base::Rgb32 table_[256] = {};            // Mono and Indexed8: the table on the back colour
};

}  // namespace decode
