#pragma once
// Where each decoded pixel goes: the EXIF orientation as Qt's JPEG reader
// reads and applies it, and the sampled pixels a stream keeps, upright.
#include "core/cells/sampling.h"

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QSize>
#include <QtGlobal>
#include <cstdint>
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

// The kept pixels of an upright picture of `size`, all black until decoded.
bool PrepareKept(sampling::SampledPicture* sampled, QImage* kept, QSize size, const std::vector<int32_t>& rows,
                 const std::vector<int32_t>& columns, Placement& placement);

// The kept pixels, once read, as the sampled picture's.
void FinishKept(sampling::SampledPicture* sampled, const QImage& kept);

// One decoded row's sampled pixels, gathered in the format Qt's reader
// decodes the picture into, put on the back colour by the loader's own
// conversion and stored among the kept pixels.
void Keep(QImage gathered, QRgb back, const Placement& placement, size_t k, QImage& kept);

}  // namespace decode
