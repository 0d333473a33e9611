/*
 * Presents a base device's bytes with some ranges replaced. The constructor lays the kept and
 * inserted runs end to end as pieces; readData finds the piece under the current position and
 * copies onward from there.
 */
#include "core/decode/edited_device.h"

#include <algorithm>
#include <cstring>

namespace decode {

EditedDevice::EditedDevice(QIODevice& base, QList<Edit> edits) : base_(base), edits_(std::move(edits)) {
  const qint64 baseSize = base.size();
  qint64 from = 0;
  const auto add = [&](qint64 length, qint64 baseFrom, const QByteArray* inserted) {
    if (length <= 0) return;
    // The piece points into edits_, so that list must not change afterwards.
    pieces_.append(Piece{size_, length, baseFrom, inserted});
    size_ += length;
  };
  // With 10 base bytes, an edit at 4 removing 2 and inserting 3 gives pieces starting at 0, 4 and
  // 7, the last from base byte 6.
  for (const Edit& edit : edits_) {
    const qint64 at = std::clamp<qint64>(edit.at, from, baseSize);
    add(at - from, from, nullptr);
    add(edit.inserted.size(), 0, &edit.inserted);
    from = std::min(baseSize, at + std::max<qint64>(0, edit.removed));
  }
  add(baseSize - from, from, nullptr);
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 EditedDevice::readData(char* data, qint64 most) {
  qint64 done = 0, at = pos();
  auto piece = std::upper_bound(pieces_.cbegin(), pieces_.cend(), at,
                                [](qint64 p, const Piece& q) { return p < q.start; });
  // The search finds the first piece starting beyond at; the one before it may hold at.
  if (piece != pieces_.cbegin()) --piece;
  for (; piece != pieces_.cend() && done < most; ++piece) {
    const qint64 offset = at - piece->start;
    if (offset < 0 || offset >= piece->length) continue;
    const qint64 n = std::min(most - done, piece->length - offset);
    if (piece->inserted) {
      std::memcpy(data + done, piece->inserted->constData() + offset, size_t(n));
    } else {
      // Bytes already copied outrank a failure: -1 is returned only when there are none.
      if (!base_.seek(piece->from + offset)) return done > 0 ? done : -1;
      const qint64 got = base_.read(data + done, n);
      if (got <= 0) return done > 0 ? done : -1;
      done += got;
      at += got;
      if (got < n) return done;
      continue;
    }
    done += n;
    at += n;
  }
  return done;
}

}  // namespace decode
