#include "core/decode/picture_checks.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <zlib.h>

namespace decode::checks {
namespace {

// Random access to the device's bytes through a window, for walks over the
// whole file that cost about one read of it.
class Bytes {
 public:
  explicit Bytes(QIODevice& device) : device_(device), size_(device.size()) {}

  qint64 size() const { return size_; }

  // The byte at pos, or -1 past the end (or when the device fails).
  int at(qint64 pos) {
    if (!load(pos)) return -1;
    return static_cast<uchar>(buffer_[pos - start_]);
  }

  // The first position at or after pos that holds byte, or -1.
  qint64 find(qint64 pos, uchar byte) {
    while (load(pos)) {
      const qint64 offset = pos - start_;
      const char* from = buffer_ + offset;
      const size_t left = size_t(length_ - offset);
      if (const void* hit = std::memchr(from, byte, left)) return pos + (static_cast<const char*>(hit) - from);
      pos += qint64(left);
    }
    return -1;
  }

  // The bytes [pos, pos + n), fewer at the end of the file.
  QByteArray bytes(qint64 pos, qint64 n) {
    QByteArray out;
    for (qint64 i = 0; i < n; ++i) {
      if (!load(pos + i)) break;
      const qint64 offset = pos + i - start_, run = std::min(n - i, length_ - offset);
      out.append(buffer_ + offset, run);
      i += run - 1;
    }
    return out;
  }

  std::optional<uint32_t> le16(qint64 pos) { return field(pos, 2, false); }
  std::optional<uint32_t> le32(qint64 pos) { return field(pos, 4, false); }
  std::optional<uint32_t> be16(qint64 pos) { return field(pos, 2, true); }
  std::optional<uint32_t> be32(qint64 pos) { return field(pos, 4, true); }

 private:
  std::optional<uint32_t> field(qint64 pos, int bytes, bool bigEndian) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const int b = at(pos + i);
      if (b < 0) return std::nullopt;
      v |= uint32_t(b) << (8 * (bigEndian ? bytes - 1 - i : i));
    }
    return v;
  }

  bool load(qint64 pos) {
    if (pos >= start_ && pos < start_ + length_) return true;
    if (pos < 0 || pos >= size_ || !device_.seek(pos)) return false;
    const qint64 n = device_.read(buffer_, sizeof buffer_);
    if (n <= 0) return false;
    start_ = pos;
    length_ = n;
    return true;
  }

  QIODevice& device_;
  qint64 size_;
  qint64 start_ = 0, length_ = 0;
  char buffer_[64 * 1024];
};

Findings verdict(Verdict v) {
  Findings f;
  f.verdict = v;
  return f;
}
const Findings kSound = verdict(Verdict::Sound);
const Findings kDamaged = verdict(Verdict::Damaged);

// Whether a file of fileBytes may claim pixels when the format needs at least
// minimumBytes for them.
bool claimHolds(double pixels, double minimumBytes, qint64 fileBytes) {
  return pixels <= kFreePixels || double(fileBytes) >= minimumBytes;
}

// CRC-32 of chunk bytes, as PNG and MNG files check them.
uint32_t checksum(const QByteArray& bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

QByteArray bigEndian32(uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(b, 4);
}

// ---- BMP ---------------------------------------------------------------------
//
// Uncompressed: every row is stored whole (padded to four bytes), so the file
// must hold the pixel data's start plus stride x rows; Qt's reader reads each
// row whole, its padding included, and stops at the first short one.
// Run-length (RLE8, RLE4): the codes must reach the end-of-bitmap code or the
// last row before the file ends. A run covers at most 255 pixels in two bytes,
// so the file must hold two bytes per 255 pixels claimed.
// The fields are read as Qt's reader reads them, so that both agree on where
// the pixel data starts.

constexpr int kBmpFileHeader = 14;

Findings checkBmp(Bytes& in) {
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
  found.decodeFormat = bits > 8 ? (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                                : bits == 1 ? QImage::Format_Mono
                                            : QImage::Format_Indexed8;

  if (compression == RGB || compression == BITFIELDS) {
    const qint64 stride = ((width * bits + 31) / 32) * 4;
    if (in.size() < start + stride * rows) return kDamaged;
    return found;
  }

  const double pixels = double(width) * double(rows);
  if (!claimHolds(pixels, pixels / 255 * 2, in.size() - start)) return kDamaged;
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

// ---- GIF -------------------------------------------------------------------------
//
// The first frame's LZW data must yield every pixel of the frame before it
// ends; the trailer after it does not matter. A code is at most 12 bits and
// stands for at most 4094 pixels, so a file holds at most 4094 / 1.5 pixels
// per byte; the picture is the logical screen, which Qt's reader allocates
// (it trusts a large screen only when the frame is large as well).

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
qint64 skipSubBlocks(Bytes& in, qint64 pos) {
  for (;;) {
    const int n = in.at(pos);
    if (n < 0) return -1;
    pos += 1 + n;
    if (n == 0) return pos;
  }
}

Findings checkGif(Bytes& in) {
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
    if (!claimHolds(screenPixels, screenPixels / kGifPixelsPerByte, in.size())) return kDamaged;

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

// ---- JPEG ------------------------------------------------------------------------
//
// The markers are walked to the end-of-image marker: a file that ends before
// it ends inside a scan (or between the scans of a progressive picture), where
// Qt's reader makes up the rest. Bytes after the end marker do not matter.
// Huffman coding spends at least one bit on a block's DC value and one on its
// end of block in a sequential scan; a progressive first DC scan spends at
// least the one bit. Arithmetic coding has no such floor: it draws a picture
// of one colour in about a hundred bytes whatever its size, so an arithmetic
// picture is held only to the largest size the view takes.
// Every component of the frame must come in a scan (for a progressive
// picture: in a first DC scan); the decoder leaves a component that never
// came at its middle value, a colour made up.

bool progressiveFrame(int marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }

Findings checkJpeg(Bytes& in) {
  if (in.at(0) != 0xFF || in.at(1) != 0xD8) return kDamaged;
  qint64 pos = 2;
  bool frame = false, progressive = false;
  int scans = 0, firstScanComponents = 0;
  double blocks = 0, pixels = 0, bitsPerBlock = 0, coefficientBytes = 0;
  QList<int> components;  // the frame's component identifiers
  QList<int> covered;     // those that came in a scan
  for (;;) {
    if (in.at(pos) != 0xFF) {  // stray bytes between segments: the reader skips to the next marker
      pos = in.find(pos, 0xFF);
      if (pos < 0) return kDamaged;
    }
    int marker;
    while ((marker = in.at(pos + 1)) == 0xFF) ++pos;  // fill bytes
    if (marker < 0) return kDamaged;
    pos += 2;
    if (marker == 0xD9) break;  // end of image
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    const auto length = in.be16(pos);
    if (!length || *length < 2 || pos + qint64(*length) > in.size()) return kDamaged;
    const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame && !frame) {
      const auto height = in.be16(pos + 3), width = in.be16(pos + 5);
      const int count = in.at(pos + 7);
      if (!height || !width || count < 1) return kDamaged;
      int hmax = 1, vmax = 1;
      int factors[256][2];
      for (int c = 0; c < count; ++c) {
        const int id = in.at(pos + 8 + 3 * c), f = in.at(pos + 9 + 3 * c);
        if (id < 0 || f < 0) return kDamaged;
        components.append(id);
        factors[c][0] = std::max(1, f >> 4);
        factors[c][1] = std::max(1, f & 15);
        hmax = std::max(hmax, factors[c][0]);
        vmax = std::max(vmax, factors[c][1]);
      }
      for (int c = 0; c < count; ++c) {
        const double w = std::ceil(double(*width) * factors[c][0] / (hmax * 8.0));
        const double h = std::ceil(double(*height) * factors[c][1] / (vmax * 8.0));
        blocks += w * h;
        // libjpeg's buffer of the whole picture's coefficients: 64 of two
        // bytes a block, whole MCUs of each component.
        coefficientBytes += std::ceil(w / factors[c][0]) * factors[c][0] * std::ceil(h / factors[c][1]) *
                            factors[c][1] * 64 * 2;
      }
      pixels = double(*width) * double(*height);
      bitsPerBlock = (marker == 0xC0 || marker == 0xC1) ? 2 : marker == 0xC2 ? 1 : 0;
      progressive = progressiveFrame(marker);
      frame = true;
    }
    if (marker == 0xDA) {  // a scan: its header, then its coded data to the next marker
      if (!frame) return kDamaged;
      if (!claimHolds(pixels, blocks * bitsPerBlock / 8, in.size())) return kDamaged;
      const int count = in.at(pos + 2);
      const int spectralStart = in.at(pos + 3 + 2 * count), approximation = in.at(pos + 5 + 2 * count);
      if (count < 1 || spectralStart < 0 || approximation < 0) return kDamaged;
      if (++scans == 1) firstScanComponents = count;
      for (int c = 0; c < count; ++c) {
        const int id = in.at(pos + 3 + 2 * c);
        if (!progressive || (spectralStart == 0 && (approximation >> 4) == 0)) covered.append(id);
      }
    }
    pos += *length;
    if (marker == 0xDA) {
      for (;;) {
        pos = in.find(pos, 0xFF);
        if (pos < 0) return kDamaged;
        const int next = in.at(pos + 1);
        if (next < 0) return kDamaged;
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) pos += 2;  // a stuffed byte, a restart
        else if (next == 0xFF) pos += 1;
        else break;
      }
    }
  }
  if (scans == 0) return kDamaged;
  for (const int id : components)
    if (!covered.contains(id)) return kDamaged;
  Findings found = kSound;
  found.jpeg = true;
  if (progressive || firstScanComponents < components.size()) found.workingBytes = coefficientBytes;
  return found;
}

// ---- PNG -------------------------------------------------------------------------
//
// Its reader refuses data cut short by itself. The claim: every row is a
// filter byte and its packed samples, and deflate stores at most 258 bytes in
// two bits (1032 to 1).

constexpr double kDeflateRatio = 1032;

double pngRowBytes(double width, int bitDepth, int colourType) {
  const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  return 1 + std::ceil(width * bitDepth * channels / 8);
}

// The palette a palette picture's reader is handed covers every index its
// pixels can hold: the entries the file lacks are opaque black (the loader's
// one rule for indices beyond the palette, which Qt's reader would turn into
// entry 0, or white in a 1-bit picture). Only a palette whose checksum is
// right is padded, and only when its transparency (tRNS) fits it, so that
// libpng judges the file as it would judge it whole.
std::optional<Edit> paddedPalette(Bytes& in, int depth) {
  std::optional<Edit> edit;
  int entries = 0;
  for (qint64 pos = 8; pos + 12 <= in.size();) {
    const auto length = in.be32(pos);
    if (!length || *length > uint32_t(in.size())) return std::nullopt;
    const QByteArray name = in.bytes(pos + 4, 4);
    if (name == "IDAT" || name == "IEND") return edit;
    if (name == "PLTE" && !edit) {
      entries = int(*length / 3);
      const int full = 1 << depth;
      if (*length % 3 || entries == 0 || entries >= full) return std::nullopt;
      const QByteArray chunk = in.bytes(pos + 4, 4 + qint64(*length));
      const auto crc = in.be32(pos + 8 + qint64(*length));
      if (!crc || *crc != checksum(chunk)) return std::nullopt;
      const QByteArray padded = chunk + QByteArray(3 * (full - entries), '\0');
      edit = Edit{pos, 12 + qint64(*length), bigEndian32(uint32_t(padded.size() - 4)) + padded + bigEndian32(checksum(padded))};
    } else if (name == "tRNS" && edit && *length > uint32_t(entries)) {
      return std::nullopt;
    }
    pos += 12 + qint64(*length);
  }
  return std::nullopt;
}

Findings checkPng(Bytes& in) {
  const auto width = in.be32(16), height = in.be32(20);
  const int depth = in.at(24), colourType = in.at(25);
  if (!width || !height || depth < 1 || colourType < 0) return kDamaged;
  const double raw = double(*height) * pngRowBytes(*width, depth, colourType);
  if (!claimHolds(double(*width) * double(*height), raw / kDeflateRatio, in.size())) return kDamaged;
  Findings found = kSound;
  if (colourType == 3 && depth <= 8)
    if (const auto edit = paddedPalette(in, depth)) found.edits.append(*edit);
  return found;
}

// ---- TIFF ------------------------------------------------------------------------
//
// Its reader refuses strips cut short by itself, but allocates (and, for some
// compressions, fills) the whole picture first. The claim is held to how far
// each compression can shrink the raw samples: stored, not at all; PackBits,
// 128 bytes in two; LZW, a 12-bit code for at most 4094 bytes; deflate, 1032
// to 1; JPEG, two bits for each 8 x 8 block of a plane. CCITT fax coding can
// draw a blank row in a bit or two, so it has no bound here.

Findings checkTiff(Bytes& in) {
  const bool little = in.at(0) == 'I';
  const auto u16 = [&](qint64 pos) { return little ? in.le16(pos) : in.be16(pos); };
  const auto u32 = [&](qint64 pos) { return little ? in.le32(pos) : in.be32(pos); };
  const auto version = u16(2);
  if (!version || *version != 42) return {};  // BigTIFF and the like: the reader's own checks
  const auto ifd = u32(4);
  if (!ifd) return kDamaged;
  const auto entries = u16(*ifd);
  if (!entries) return kDamaged;
  double width = 0, height = 0, bits = 1, samples = 1, compression = 1;
  for (uint32_t i = 0; i < *entries; ++i) {
    const qint64 entry = qint64(*ifd) + 2 + 12 * qint64(i);
    const auto tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
    if (!tag || !type || !count) return kDamaged;
    // A single SHORT or LONG value is held in the entry itself.
    std::optional<uint32_t> value = *type == 3 ? u16(entry + 8) : *type == 4 ? u32(entry + 8) : std::nullopt;
    if (*type == 3 && *count == 2 && *tag == 258) value = u16(entry + 8);  // bits of the first sample
    if (*type == 3 && *count > 2 && *tag == 258) {
      const auto at = u32(entry + 8);
      value = at ? u16(*at) : std::nullopt;
    }
    if (!value) continue;
    switch (*tag) {
      case 256: width = *value; break;
      case 257: height = *value; break;
      case 258: bits = *value; break;
      case 259: compression = *value; break;
      case 277: samples = *value; break;
      default: break;
    }
  }
  const double pixels = width * height;
  const double raw = height * std::ceil(width * bits * samples / 8);
  double minimum = 0;
  switch (int(compression)) {
    case 1: minimum = raw; break;
    case 32773: minimum = raw / 64; break;
    case 5: minimum = raw / (4094 / 1.5); break;
    case 8:
    case 32946: minimum = raw / kDeflateRatio; break;
    case 6:
    case 7: minimum = pixels / 256; break;
    default: break;
  }
  return claimHolds(pixels, minimum, in.size()) ? kSound : kDamaged;
}

// ---- XBM -------------------------------------------------------------------------
//
// A C array of hexadecimal bytes, eight pixels each. Its reader leaves the
// pixels white that the array does not reach, so the array must hold a byte
// for every eight pixels of every row: "0x" and two digits each. (Qt tells an
// XBM file by decoding it whole, so this runs before the reader is asked.)

bool isHex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A line as the reader reads it: at most 299 bytes, its end included.
QByteArray lineAt(Bytes& in, qint64& pos) {
  QByteArray line;
  for (int c; line.size() < 299 && (c = in.at(pos)) >= 0;) {
    line += char(c);
    ++pos;
    if (c == '\n') break;
  }
  return line;
}

// The value of "#define <name> <number>", 0 for any other line.
int defineValue(const QByteArray& line) {
  if (!line.startsWith("#define")) return 0;
  qsizetype i = 7;
  const auto blank = [&](char c) { return c == ' ' || c == '\t'; };
  const auto name = [&](char c) { return std::isalnum(uchar(c)) || c == '_' || c == '.'; };
  while (i < line.size() && blank(line[i])) ++i;
  while (i < line.size() && name(line[i])) ++i;
  while (i < line.size() && blank(line[i])) ++i;
  return line.mid(i).trimmed().toInt();
}

// The size an XBM file's header gives, read as its reader reads it (comment
// lines first, then the width and the height), or nothing for other files.
std::optional<QSize> xbmSize(Bytes& in) {
  qint64 pos = 0;
  QByteArray line;
  do {
    line = lineAt(in, pos);
    if (line.isEmpty() || line.size() >= 299 || pos >= 4096) return std::nullopt;
  } while (!line.startsWith('#'));
  // The reader drops each line's last byte, and takes a file whose height
  // line is missing for no XBM at all.
  const QByteArray heightLine = lineAt(in, pos);
  if (heightLine.isEmpty()) return std::nullopt;
  const int width = defineValue(line.chopped(1));
  const int height = defineValue(heightLine.chopped(1));
  if (width <= 0 || width > 32767 || height <= 0 || height > 32767) return std::nullopt;
  return QSize(width, height);
}

Findings checkXbm(Bytes& in, QSize size) {
  const double need = std::ceil(size.width() / 8.0) * size.height();
  if (!claimHolds(double(size.width()) * size.height(), need * 4, in.size())) return kDamaged;
  double found = 0;
  for (qint64 pos = in.find(0, '0'); pos >= 0 && found < need; pos = in.find(pos + 1, '0')) {
    if (in.at(pos + 1) == 'x' && isHex(in.at(pos + 2)) && isHex(in.at(pos + 3))) {
      ++found;
      pos += 3;
    }
  }
  return found >= need ? kSound : kDamaged;
}

// ---- XPM ---------------------------------------------------------------------------
//
// C strings: the values, a colour a string, a row of pixels a string, read as
// Qt's reader reads them. Its reader draws a colour it does not know as black
// and a pixel whose characters name no colour as colour 0 without a word:
// both are damage. Which colour names the reader knows (the X11 names it
// holds) is asked of the reader itself, in one small picture of the file's
// names.

// The next C string from pos on, as the reader takes it: from a quote to the
// next; nothing when the file ends first.
std::optional<QByteArray> xpmString(Bytes& in, qint64& pos) {
  const qint64 open = in.find(pos, '"');
  if (open < 0) return std::nullopt;
  const qint64 close = in.find(open + 1, '"');
  if (close < 0) return std::nullopt;
  pos = close + 1;
  return in.bytes(open + 1, close - open - 1);
}

// The reader's keys of colours and of pixels, hashed as it hashes them: a
// colour's characters as Latin-1 letters, a pixel's as (signed) chars, each
// up to a NUL, into 32 bits.
uint32_t xpmColourKey(const QByteArray& key) {
  uint32_t hash = 0;
  for (const char c : key) {
    if (c == '\0') break;
    hash = (hash << 8) + uint32_t(uchar(c));
  }
  return hash;
}
uint32_t xpmPixelKey(const char* key, int size) {
  uint32_t hash = 0;
  for (int i = 0; i < size && key[i] != '\0'; ++i) hash = (hash << 8) + uint32_t(int(key[i]));
  return hash;
}

// A colour written in hexadecimal, as the reader reads it (with ImageMagick's
// alpha digits dropped first).
bool xpmHexColour(QByteArray colour) {
  if ((colour.size() - 1) % 3) colour.truncate((colour.size() - 1) / 4 * 3 + 1);
  const qsizetype digits = colour.size() - 1;
  if (digits != 3 && digits != 6 && digits != 9 && digits != 12) return false;
  for (qsizetype i = 1; i < colour.size(); ++i)
    if (!std::isxdigit(uchar(colour[i]))) return false;
  return true;
}

// Whether the reader knows every one of these colour names: it draws an
// unknown one black, as it draws the three names of black.
bool xpmNamesKnown(const QList<QByteArray>& names) {
  if (names.isEmpty()) return true;
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto key = [&](qsizetype k) {
    QByteArray text(4, 'A');
    for (int i = 0; i < 4; ++i, k /= 64) text[i] = digits[k % 64];
    return text;
  };
  QByteArray probe = "/* XPM */\n\"" + QByteArray::number(names.size()) + " 1 " + QByteArray::number(names.size()) + " 4\",\n";
  QByteArray row;
  for (qsizetype k = 0; k < names.size(); ++k) {
    probe += "\"" + key(k) + " c " + names[k] + "\",\n";
    row += key(k);
  }
  probe += "\"" + row + "\"};\n";
  QBuffer buffer(&probe);
  buffer.open(QIODevice::ReadOnly);
  const QImage drawn = QImageReader(&buffer, "xpm").read();
  if (drawn.width() != names.size()) return false;
  for (qsizetype k = 0; k < names.size(); ++k)
    if ((drawn.pixel(int(k), 0) & 0xFFFFFF) == 0 && names[k] != "black" && names[k] != "gray0" && names[k] != "grey0")
      return false;
  return true;
}

Findings checkXpm(Bytes& in) {
  qint64 pos = in.find(0, '\n');  // the reader reads its first line, "/* XPM ... */", on its own
  pos = pos < 0 || pos >= 199 ? 199 : pos + 1;
  const auto values = xpmString(in, pos);
  if (!values) return {};
  int width = 0, height = 0, colours = 0, cpp = 0;
  if (std::sscanf(values->constData(), "%d %d %d %d", &width, &height, &colours, &cpp) < 4) return {};
  if (width <= 0 || width > 32767 || height <= 0 || height > 32767 || colours <= 0 || colours > 64 * 64 * 64 * 64 ||
      cpp <= 0 || cpp > 15)
    return {};  // the reader refuses these by itself
  if (!claimHolds(double(width) * height, double(width) * height * cpp, in.size())) return kDamaged;
  QSet<uint32_t> keys;
  QSet<QByteArray> names;
  for (int c = 0; c < colours; ++c) {
    const auto line = xpmString(in, pos);
    if (!line) return kDamaged;
    const QList<QByteArray> tokens = line->mid(cpp).simplified().trimmed().toLower().split(' ');
    qsizetype i = -1;
    for (const char* prefix : {"c", "g", "g4", "m"})
      if (i < 0) i = tokens.indexOf(prefix);
    if (i < 0) return {};  // the reader fails on these
    QByteArray colour;
    const auto isPrefix = [](const QByteArray& t) { return t == "c" || t == "g" || t == "g4" || t == "m" || t == "s"; };
    while (++i < tokens.size() && !isPrefix(tokens[i])) colour += tokens[i];
    if (colour.isEmpty()) return {};
    if (colour.startsWith('#')) {
      if (!xpmHexColour(colour)) return kDamaged;
    } else if (colour != "none") {
      names.insert(colour);
    }
    keys.insert(xpmColourKey(line->left(cpp)));
  }
  for (int y = 0; y < height; ++y) {
    const auto row = xpmString(in, pos);
    if (!row) return kDamaged;  // pixels missing
    const char* d = row->constData();
    const char* const end = d + row->size();
    int x = 0;
    for (; x < width && d + cpp <= end; ++x, d += cpp)
      if (!keys.contains(xpmPixelKey(d, cpp))) return kDamaged;
    if (x < width) return kDamaged;
  }
  return xpmNamesKnown(names.values()) ? kSound : kDamaged;
}

// ---- ICO, CUR --------------------------------------------------------------------
//
// No signature: Qt's ICO reader takes a file whose first directory entry looks
// like one for an icon. It decodes the first entry: a BMP of at most 256 x
// 256 pixels, or a PNG of any size, which it hands to the PNG reader whole.
// That PNG is the picture, whatever size the directory gives.

std::optional<Findings> checkIco(Bytes& in) {
  const auto reserved = in.le16(0), type = in.le16(2), count = in.le16(4), planes = in.le16(10), bits = in.le16(12);
  const auto bytes = in.le32(14), offset = in.le32(18);
  const int entryReserved = in.at(9);
  if (!reserved || !type || !count || !planes || !bits || !bytes || !offset || entryReserved < 0) return std::nullopt;
  if (*reserved != 0 || (*type != 1 && *type != 2) || entryReserved != 0 || (*planes > 1 && *type != 2) ||
      (*bits > 32 && *type != 2) || *bytes < 40)
    return std::nullopt;
  Findings found = kSound;
  found.format = "ico";
  if (*count == 0) return found;  // the reader finds no icon
  if (qint64(*offset) + qint64(*bytes) > in.size()) return kDamaged;  // the entry runs past the file's end
  if (in.bytes(*offset, 8) == QByteArray("\x89PNG\r\n\x1A\n", 8)) {
    found.embeddedAt = *offset;
    found.embeddedLength = *bytes;
  }
  return found;
}

// ---- ICNS --------------------------------------------------------------------------
//
// Blocks of a type and a length; Qt's reader indexes its icons (a table of
// contents first when there is one, then block by block, variants inside
// their containers), failing where its scan fails, and decodes the first: a
// PNG of any size, handed to the PNG reader whole, which is then the
// picture; or a raw icon of at most 4096 x 4096 pixels, whose size follows
// from its data's length. A run-length icon whose runs end before its last
// pixel leaves pixels unwritten.

struct IcnsIcon {
  qint64 at = 0, length = 0;
  bool icon = true;  // an icon, not a mask alone
  bool png = false, runLength = false;
  int width = 0, height = 0;
};

// How the reader indexes an entry (as an icon, or a mask alone), as it
// decides it; nothing when it leaves the entry out.
std::optional<IcnsIcon> icnsIcon(Bytes& in, uint32_t type, qint64 at, qint64 length) {
  IcnsIcon icon{at, length};
  const QByteArray magic = in.bytes(at, 12);
  const bool png = magic.startsWith(QByteArray("\x89PNG\r\n\x1A\n\0\0\0\r", 12));
  const bool jp2 = !png && magic == QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12);
  const char name[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
  static const QRegularExpression pattern(
      QStringLiteral("^(?<junk>[a-z|A-Z]{0,4})(?<group>[a-z|A-Z]{1})(?<depth>[\\d]{0,2})(?<mask>[#mk]{0,2})$"));
  const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(name, 4));
  if (!match.hasMatch()) return std::nullopt;
  if (png || jp2) {
    icon.png = png;
    return icon;
  }
  const QChar group = match.captured(QStringLiteral("group")).at(0);
  const QString depthText = match.captured(QStringLiteral("depth"));
  const bool masked = !match.captured(QStringLiteral("mask")).isEmpty();
  uint depth = depthText.isEmpty() ? 0 : depthText.toUInt();
  if (depth > 32) return std::nullopt;
  if (depth == 0) depth = 1;
  const double bytesPerPixel = depth / 8.0;
  const double r1 = std::sqrt(double(length) / bytesPerPixel), r2 = std::sqrt(double(length) / bytesPerPixel / 2);
  // The side of a square icon of this many pixels, as the reader finds it.
  const auto square = [](double r, uint& u) {
    u = uint(std::lround(r));
    return u == r && (u % 16 == 0 || (r >= 16 && (u & (u - 1)) == 0));
  };
  bool isIcon = true;
  uint u = 0;
  if (square(r1, u)) {
    isIcon = !masked;
    icon.width = icon.height = int(u);
  } else if (square(r2, u)) {
    icon.width = icon.height = int(u);
  } else if (group == u'm') {
    icon.width = 16;
    icon.height = 12;
  } else if (depth == 32) {
    isIcon = !masked;
    icon.runLength = true;
    icon.width = icon.height = group == u's' ? 16 : group == u'l' ? 32 : group == u'h' ? 48 : group == u't' ? 128 : 0;
  }
  if (icon.width == 0 || icon.width > 4096) return std::nullopt;
  icon.icon = isIcon;
  return icon;
}

// Whether a run-length icon's three planes of runs end inside its data.
bool runLengthWhole(Bytes& in, const IcnsIcon& icon) {
  const qint64 end = icon.at + icon.length;
  qint64 pos = icon.at;
  if (in.be32(pos) == std::optional<uint32_t>(0)) pos += 4;  // zero padding
  const int64_t pixels = int64_t(icon.width) * icon.height;
  for (int plane = 0; plane < 3; ++plane) {
    for (int64_t done = 0; done < pixels;) {
      if (pos >= end) return false;
      const int b = in.at(pos++);
      const bool literal = (b & 0x80) == 0;
      const int run = literal ? b + 1 : b - 125;
      pos += literal ? run : 1;
      if (pos > end) return false;
      done += run;
    }
  }
  return true;
}

Findings checkIcns(Bytes& in) {
  Findings found = kSound;
  found.format = "icns";
  const qint64 size = in.size();
  qint64 fileLength = size, pos = 0;
  std::optional<IcnsIcon> first;
  QList<qint64> indexed;  // the data of the icons and masks indexed so far
  const auto add = [&](uint32_t type, uint32_t length, qint64 at) {
    const std::optional<IcnsIcon> entry = icnsIcon(in, type, at, qint64(length) - 8);
    if (!entry) return;
    indexed.append(at);
    if (!first && entry->icon) first = entry;
  };
  // A block header as the reader judges it; bound 0 is none. A block shorter
  // than its header, which the reader takes where nothing bounds it, would
  // send its scan back or leave it where it is for ever: never valid.
  const auto valid = [](uint32_t type, uint32_t length, quint64 bound) {
    return type != 0 && length >= 8 && (bound == 0 || length <= bound);
  };
  bool incomplete = false, complete = false;
  // The reader scans the whole file before it decodes anything, and fails
  // where its scan fails.
  while (!complete && (pos < size || pos < fileLength)) {
    const auto type = in.be32(pos), length = in.be32(pos + 4);
    if (!type || !length) return kDamaged;
    const qint64 data = pos + 8;
    if (!valid(*type, *length, quint64(8 + fileLength - data))) return kDamaged;
    const qint64 next = data + qint64(*length) - 8;
    const QByteArray name = in.bytes(pos, 4);
    pos = next;
    if (name == "icns") {
      if (data != 8) continue;
      fileLength = *length;
      if (size < fileLength) return kDamaged;
      pos = data;
    } else if (name == "icnV" || name == "clut") {
    } else if (name == "tile" || name == "over" || name == "open" || name == "drop" || name == "odrp") {
      qint64 at = data;
      while (at < size && at < next) {
        const auto t = in.be32(at), l = in.be32(at + 4);
        if (!t || !l) return kDamaged;
        at += 8;
        if (!valid(*t, *l, quint64(8 + (next - data) - (at - data)))) break;
        add(*t, *l, at);
        at += qint64(*l) - 8;
      }
    } else if (name == "TOC ") {
      if (data != 16) continue;
      qint64 image = data + qint64(*length);
      pos = data;
      for (qint64 i = 0, count = (qint64(*length) - 8) / 8; i < count; ++i) {
        const auto t = in.be32(pos), l = in.be32(pos + 4);
        pos += 8;
        if (!t || !l || !valid(*t, *l, 0)) {
          pos = next;
          break;
        }
        add(*t, *l, image);
        image += *l;
        if (image == fileLength) {  // the table covers the whole file
          complete = true;
          break;
        }
      }
      incomplete = true;
    } else if (!incomplete || !indexed.contains(data)) {
      add(*type, *length, data);
    }
  }
  if (!first) return found;  // the reader finds no icon, and says so
  if (first->png) {
    found.embeddedAt = first->at;
    found.embeddedLength = first->length;
    return found;
  }
  if (first->width > 0) found.pictureSize = QSize(first->width, first->height);
  if (first->runLength && !runLengthWhole(in, *first)) return kDamaged;
  return found;
}

// ---- MNG ---------------------------------------------------------------------------
//
// Chunks as in PNG. libmng draws the first frame on a canvas of the header's
// size, which Qt's reader allocates as well (the two measured at 8 bytes a
// pixel, as the loader counts a reader that does not say its format), and
// holds each image object it is given (IHDR, JHDR, BASI) at up to 16 bytes a
// pixel (measured: 2 for grey or a palette, 6 for RGB, 8 for RGBA, twice that
// at 16 bits). The objects' claims are held to their data, as a PNG's.

Findings checkMng(Bytes& in) {
  Findings found = kSound;
  found.format = "mng";
  double objects = 0;
  double claimed = 0, data = 0, claimedPixels = 0;  // the image being read: its raw bytes, compressed bytes, pixels
  bool image = false;
  const auto closeImage = [&] {
    const bool holds = !image || claimHolds(claimedPixels, claimed / kDeflateRatio, qint64(data));
    image = false;
    return holds;
  };
  for (qint64 pos = 8; pos + 12 <= in.size();) {
    const auto length = in.be32(pos);
    if (!length || qint64(*length) > in.size()) break;
    const QByteArray name = in.bytes(pos + 4, 4);
    const qint64 at = pos + 8;
    pos += 12 + qint64(*length);
    if (name == "MHDR") {
      const auto width = in.be32(at), height = in.be32(at + 4);
      if (!width || !height) return kDamaged;
      found.pictureSize = QSize(int(std::min<uint32_t>(*width, 1u << 30)), int(std::min<uint32_t>(*height, 1u << 30)));
    } else if (name == "IHDR" || name == "JHDR" || name == "BASI") {
      if (!closeImage()) return kDamaged;
      const auto width = in.be32(at), height = in.be32(at + 4);
      const int depth = in.at(at + 8), colourType = in.at(at + 9);
      if (!width || !height || depth < 0 || colourType < 0) return kDamaged;
      const double pixels = double(*width) * double(*height);
      const double bytesPerPixel = name == "JHDR" || depth == 16 ? 16 : colourType == 0 || colourType == 3 ? 2 : 8;
      objects += pixels * bytesPerPixel;
      if (name == "IHDR") {
        image = true;
        claimed = double(*height) * pngRowBytes(*width, std::max(depth, 1), colourType);
        claimedPixels = pixels;
        data = 0;
      }
    } else if (name == "IDAT") {
      data += *length;
    } else if (name == "IEND" || name == "MEND") {
      if (!closeImage()) return kDamaged;
    }
  }
  if (!closeImage()) return kDamaged;
  found.workingBytes += objects;
  return found;
}

// ---- TGA ---------------------------------------------------------------------------
//
// Known by the TGA 2.0 footer, which Qt's reader insists on. It reads
// uncompressed true-colour pictures (type 2) of 16, 24 or 32 bits, pixel by
// pixel, and makes each pixel it cannot read transparent black: the pixels
// must end before the footer. Other types are not pictures it reads.
// A TGA file of the first version has no footer (ImageMagick writes them so):
// one whose header is such a picture's and whose length is exactly that of
// its header, identifier, colour map and pixels is read with the footer
// added.

constexpr int kTgaHeader = 18, kTgaFooter = 26;

struct TgaLayout {
  bool readable = false;  // of the kind Qt's reader reads
  qint64 length = 0;      // its header, identifier, colour map and pixels
};

TgaLayout tgaLayout(Bytes& in) {
  const int idLength = in.at(0), mapType = in.at(1), type = in.at(2), depth = in.at(16);
  const auto mapLength = in.le16(5), width = in.le16(12), height = in.le16(14);
  int mapDepth = in.at(7);
  if (idLength < 0 || type != 2 || !(depth == 16 || depth == 24 || depth == 32) || !mapLength || !width || !height)
    return {};
  if (mapDepth == 15) mapDepth = 16;
  const qint64 map = mapType == 1 ? qint64(*mapLength) * mapDepth / 8 : 0;
  return {true, kTgaHeader + idLength + map + qint64(*width) * qint64(*height) * (depth / 8)};
}

std::optional<Findings> checkTga(Bytes& in) {
  const qint64 size = in.size();
  if (size < kTgaHeader) return std::nullopt;
  static const char signature[] = "TRUEVISION-XFILE.";
  bool footer = size >= kTgaHeader + kTgaFooter;
  for (int i = 0; footer && i < 18; ++i) footer = in.at(size - 18 + i) == uchar(signature[i]);
  Findings found = kSound;
  found.format = "tga";
  const TgaLayout layout = tgaLayout(in);
  if (footer) {
    if (layout.readable && layout.length > size - kTgaFooter) found.verdict = Verdict::Damaged;
    return found;
  }
  QByteArray start;
  for (int i = 0; i < kTgaHeader; ++i) start += char(in.at(i));
  if (!layout.readable || layout.length != size || !MayBeTga(start)) return std::nullopt;
  Edit footerAdded;
  footerAdded.at = size;
  footerAdded.inserted = QByteArray(8, '\0') + QByteArray(signature, sizeof signature);
  found.edits.append(footerAdded);
  return found;
}

bool startsWith(Bytes& in, const char* magic, int size) {
  for (int i = 0; i < size; ++i)
    if (in.at(i) != uchar(magic[i])) return false;
  return true;
}

Findings check(Bytes& in) {
  if (startsWith(in, "BM", 2)) return checkBmp(in);
  if (startsWith(in, "GIF87a", 6) || startsWith(in, "GIF89a", 6)) return checkGif(in);
  if (startsWith(in, "\xFF\xD8", 2)) return checkJpeg(in);
  if (startsWith(in, "\x89PNG\r\n\x1A\n", 8)) return checkPng(in);
  if (startsWith(in, "II*\0", 4) || startsWith(in, "MM\0*", 4)) return checkTiff(in);
  if (startsWith(in, "/* XPM", 6)) return checkXpm(in);
  if (startsWith(in, "icns", 4)) return checkIcns(in);
  if (startsWith(in, "\x8AMNG\r\n\x1A\n", 8)) return checkMng(in);
  if (const auto tga = checkTga(in)) return *tga;
  if (const auto icon = checkIco(in)) return *icon;
  if (const auto size = xbmSize(in)) return checkXbm(in, *size);
  return {};
}

}  // namespace

bool MayBeTga(const QByteArray& start) {
  if (start.size() < kTgaHeader) return false;
  const auto byte = [&](int i) { return uchar(start[i]); };
  const int depth = byte(16);
  return byte(1) <= 1 && byte(2) == 2 && (depth == 16 || depth == 24 || depth == 32) && (byte(12) | byte(13)) &&
         (byte(14) | byte(15));
}

Findings Check(QIODevice& device) {
  Bytes in(device);
  return check(in);
}

Findings CheckForSize(QIODevice& device) {
  Bytes in(device);
  for (const std::string_view told : {std::string_view("BM"), std::string_view("GIF87a"), std::string_view("GIF89a"),
                                      std::string_view("\xFF\xD8"), std::string_view("\x89PNG\r\n\x1A\n", 8),
                                      std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
                                      std::string_view("/* XPM")})
    if (startsWith(in, told.data(), int(told.size()))) return {};
  return check(in);
}

}  // namespace decode::checks
