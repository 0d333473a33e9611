// GIF. The first frame's LZW data must yield every pixel of the frame before
// it ends; the trailer after it does not matter. A code is at most 12 bits and
// stands for at most 4094 pixels, so a file holds at most 4094 / 1.5 pixels
// per byte; the picture is the logical screen, which Qt's reader allocates (it
// trusts a large screen only when the frame is large as well).
#include "core/decode/checks/reader.h"

#include <QList>

namespace decode::checks {
namespace {

constexpr double kGifPixelsPerByte = 4094 / 1.5;

// Counts the pixels that LZW codes decode to, the way Qt's reader counts
// them, until the end code, the end of the data, or `need` pixels, and the
// largest colour index among them.
class LzwCounter {
 public:
  explicit LzwCounter(int minimumCodeSize) : minimum_(minimumCodeSize) {
    clear_ = 1 << minimum_;
    end_ = clear_ + 1;
    reset();
    for (int i = 0; i < 4096; ++i) length_[i] = 1;
  }

  // Feeds one code; false once the data has ended (the end code).
  bool code(int code, uint64_t& pixels) {
    if (code == clear_) {
      reset();
      return true;
    }
    if (code == end_) return false;
    if (first_) {  // the first code after a clear is one pixel, its index the code's low byte
      pixels += 1;
      previous_ = 1;
      first_ = false;
      previousFirst_ = previousMost_ = uint8_t(code);
      most_ = std::max<int>(most_, previousMost_);
      return true;
    }
    // A code not yet in the table repeats the previous string and its first pixel.
    const bool known = code < next_;
    const uint32_t length = known ? length_[code] : previous_ + 1;
    uint8_t first, most;
    if (code < clear_) first = most = uint8_t(code);
    else if (known) first = firstIndex_[code], most = mostIndex_[code];
    else first = previousFirst_, most = std::max(previousMost_, previousFirst_);
    if (next_ < 4096) {
      length_[next_] = previous_ + 1;
      firstIndex_[next_] = previousFirst_;
      mostIndex_[next_] = std::max(previousMost_, first);
      ++next_;
      if (next_ >= limit_ && limit_ < 4096) {
        limit_ *= 2;
        ++size_;
      }
    }
    previous_ = length;
    previousFirst_ = first;
    previousMost_ = most;
    most_ = std::max<int>(most_, most);
    pixels += length;
    return true;
  }
  int codeSize() const { return size_; }
  // The largest colour index of the pixels counted, -1 before the first.
  int mostIndex() const { return most_; }

 private:
  void reset() {
    size_ = minimum_ + 1;
    limit_ = 2 * clear_;
    next_ = clear_ + 2;
    first_ = true;
  }
  int minimum_, clear_, end_, size_ = 0, limit_ = 0, next_ = 0;
  bool first_ = true;
  uint32_t previous_ = 1;
  uint8_t previousFirst_ = 0, previousMost_ = 0;
  int most_ = -1;
  uint32_t length_[4096];
  uint8_t firstIndex_[4096], mostIndex_[4096];  // of each code's string
};

// The colour table a GIF frame's pixels are drawn from, padded to 256
// entries of opaque black: the loader's rule for indices beyond the palette,
// where Qt's reader draws them transparent (white in a picture without
// transparency). The table's size, in its flags, becomes 256; a frame
// without any table gets one of its own, so that the background stays as
// it was.
QList<Edit> paddedColourTable(qint64 flagsAt, int flags, qint64 tableAt, int entries) {
  Edit size;
  size.at = flagsAt;
  size.removed = 1;
  size.inserted = QByteArray(1, char(flags | 0x87));
  Edit padding;
  padding.at = tableAt + 3 * qint64(entries);
  padding.inserted = QByteArray(3 * (256 - entries), '\0');
  return {size, padding};
}

// Skips a chain of sub-blocks; the position after its terminator, or -1.
qint64 skipSubBlocks(ByteReader& in, qint64 pos) {
  for (;;) {
    const int n = in.at(pos);
    if (n < 0) return -1;
    pos += 1 + n;
    if (n == 0) return pos;
  }
}

}  // namespace

Findings CheckGif(ByteReader& in) {
  const auto screenWidth = in.le16(6), screenHeight = in.le16(8);
  const int flags = in.at(10), background = in.at(11);
  if (!screenWidth || !screenHeight || flags < 0 || background < 0) return kDamaged;
  const bool global = flags & 0x80;
  const int globalEntries = global ? 2 << (flags & 7) : 0;
  qint64 pos = 13 + 3 * qint64(globalEntries);
  for (;;) {
    const int introducer = in.at(pos);
    if (introducer == 0x21) {  // an extension: its label, then sub-blocks
      pos = skipSubBlocks(in, pos + 2);
      if (pos < 0) return kDamaged;
      continue;
    }
    if (introducer != 0x2C) return kDamaged;  // the data ends (or turns to garbage) before a frame
    const auto left = in.le16(pos + 1), top = in.le16(pos + 3), width = in.le16(pos + 5), height = in.le16(pos + 7);
    const qint64 frameFlagsAt = pos + 9;
    const int frameFlags = in.at(frameFlagsAt);
    if (!left || !top || !width || !height || frameFlags < 0) return kDamaged;
    const bool local = frameFlags & 0x80;
    const int localEntries = local ? 2 << (frameFlags & 7) : 0;
    pos += 10 + 3 * qint64(localEntries);

    int64_t sw = *screenWidth, sh = *screenHeight;
    if (sw / 10 > std::max<int64_t>(*width, 16384)) sw = -1;
    if (sh / 10 > std::max<int64_t>(*height, 16384)) sh = -1;
    if (sw <= 0) sw = int64_t(*left) + *width;
    if (sh <= 0) sh = int64_t(*top) + *height;
    const double screenPixels = double(sw) * double(sh);
    if (!ClaimHolds(screenPixels, screenPixels / kGifPixelsPerByte, in.size())) return kDamaged;

    const int minimum = in.at(pos);
    if (minimum < 0 || minimum > 12) return kDamaged;
    ++pos;
    const uint64_t need = uint64_t(*width) * *height;
    uint64_t pixels = 0;
    LzwCounter lzw(minimum);
    // Whole: the frame's table padded when a pixel (or the background the
    // screen around the frame is filled with) lies beyond it.
    const auto whole = [&] {
      Findings found = kSound;
      const int entries = local ? localEntries : globalEntries;
      const bool backgroundBeyond = !local && global && background >= entries;
      if (entries < 256 && (lzw.mostIndex() >= entries || backgroundBeyond)) {
        if (local || !global) found.edits = paddedColourTable(frameFlagsAt, frameFlags, frameFlagsAt + 1, localEntries);
        else found.edits = paddedColourTable(10, flags, 13, globalEntries);
      }
      return found;
    };
    uint32_t accumulator = 0;
    int bits = 0;
    for (;;) {
      if (pixels >= need) return whole();
      const int n = in.at(pos);
      if (n <= 0) return kDamaged;  // the frame's data ends before its last pixel
      for (int i = 1; i <= n; ++i) {
        const int b = in.at(pos + i);
        if (b < 0) return kDamaged;
        accumulator |= uint32_t(b) << bits;
        bits += 8;
        while (bits >= lzw.codeSize()) {
          const int code = int(accumulator & ((1u << lzw.codeSize()) - 1));
          accumulator >>= lzw.codeSize();
          bits -= lzw.codeSize();
          if (!lzw.code(code, pixels)) return pixels >= need ? whole() : kDamaged;
        }
      }
      pos += 1 + n;
    }
  }
}

}  // namespace decode::checks
