#include "source/decode/picture_checks.h"

#include <QIODevice>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace source::checks {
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
// them, until the end code, the end of the data, or `need` pixels.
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
    if (first_) {  // the first code after a clear is one pixel
      pixels += 1;
      previous_ = 1;
      first_ = false;
      return true;
    }
    // A code not yet in the table repeats the previous string and its first pixel.
    const uint32_t length = code < next_ ? length_[code] : previous_ + 1;
    if (next_ < 4096) {
      length_[next_] = previous_ + 1;
      ++next_;
      if (next_ >= limit_ && limit_ < 4096) {
        limit_ *= 2;
        ++size_;
      }
    }
    previous_ = length;
    pixels += length;
    return true;
  }
  int codeSize() const { return size_; }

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
  uint32_t length_[4096];
};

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
  const int flags = in.at(10);
  if (!screenWidth || !screenHeight || flags < 0) return kDamaged;
  qint64 pos = 13;
  if (flags & 0x80) pos += 3 * (qint64(2) << (flags & 7));
  for (;;) {
    const int introducer = in.at(pos);
    if (introducer == 0x21) {  // an extension: its label, then sub-blocks
      pos = skipSubBlocks(in, pos + 2);
      if (pos < 0) return kDamaged;
      continue;
    }
    if (introducer != 0x2C) return kDamaged;  // the data ends (or turns to garbage) before a frame
    const auto left = in.le16(pos + 1), top = in.le16(pos + 3), width = in.le16(pos + 5), height = in.le16(pos + 7);
    const int frameFlags = in.at(pos + 9);
    if (!left || !top || !width || !height || frameFlags < 0) return kDamaged;
    pos += 10;
    if (frameFlags & 0x80) pos += 3 * (qint64(2) << (frameFlags & 7));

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
    uint32_t accumulator = 0;
    int bits = 0;
    for (;;) {
      if (pixels >= need) return kSound;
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
          if (!lzw.code(code, pixels)) return pixels >= need ? kSound : kDamaged;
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

Findings checkJpeg(Bytes& in) {
  if (in.at(0) != 0xFF || in.at(1) != 0xD8) return kDamaged;
  qint64 pos = 2;
  bool frame = false;
  int scans = 0;
  double blocks = 0, pixels = 0, bitsPerBlock = 0;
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
      const int components = in.at(pos + 7);
      if (!height || !width || components < 1) return kDamaged;
      int hmax = 1, vmax = 1;
      int factors[256][2];
      for (int c = 0; c < components; ++c) {
        const int f = in.at(pos + 9 + 3 * c);
        if (f < 0) return kDamaged;
        factors[c][0] = std::max(1, f >> 4);
        factors[c][1] = std::max(1, f & 15);
        hmax = std::max(hmax, factors[c][0]);
        vmax = std::max(vmax, factors[c][1]);
      }
      for (int c = 0; c < components; ++c) {
        const double w = std::ceil(std::ceil(double(*width) * factors[c][0] / hmax) / 8);
        const double h = std::ceil(std::ceil(double(*height) * factors[c][1] / vmax) / 8);
        blocks += w * h;
      }
      pixels = double(*width) * double(*height);
      bitsPerBlock = (marker == 0xC0 || marker == 0xC1) ? 2 : marker == 0xC2 ? 1 : 0;
      frame = true;
    }
    pos += *length;
    if (marker == 0xDA) {  // a scan: its coded data runs to the next marker
      if (!frame) return kDamaged;
      if (!claimHolds(pixels, blocks * bitsPerBlock / 8, in.size())) return kDamaged;
      ++scans;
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
  Findings found = kSound;
  // Several scans: the decoder keeps every block's 64 coefficients of two bytes.
  if (scans > 1) found.workingBytes = blocks * 64 * 2;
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

Findings checkPng(Bytes& in) {
  const auto width = in.be32(16), height = in.be32(20);
  const int depth = in.at(24), colourType = in.at(25);
  if (!width || !height || depth < 1 || colourType < 0) return kDamaged;
  const double raw = double(*height) * pngRowBytes(*width, depth, colourType);
  if (!claimHolds(double(*width) * double(*height), raw / kDeflateRatio, in.size())) return kDamaged;
  return kSound;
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

// ---- TGA ---------------------------------------------------------------------------
//
// Known by the TGA 2.0 footer, which Qt's reader insists on. It reads
// uncompressed true-colour pictures (type 2) of 16, 24 or 32 bits, pixel by
// pixel, and makes each pixel it cannot read transparent black: the pixels
// must end before the footer. Other types are not pictures it reads.

constexpr int kTgaHeader = 18, kTgaFooter = 26;

std::optional<Findings> checkTga(Bytes& in) {
  const qint64 size = in.size();
  if (size < kTgaHeader + kTgaFooter) return std::nullopt;
  static const char signature[] = "TRUEVISION-XFILE.";
  for (int i = 0; i < 18; ++i)
    if (in.at(size - 18 + i) != uchar(signature[i])) return std::nullopt;
  Findings found = kSound;
  found.format = "tga";
  const int idLength = in.at(0), mapType = in.at(1), type = in.at(2), depth = in.at(16);
  const auto mapLength = in.le16(5), width = in.le16(12), height = in.le16(14);
  int mapDepth = in.at(7);
  if (type != 2 || !(depth == 16 || depth == 24 || depth == 32) || !mapLength || !width || !height) return found;
  if (mapDepth == 15) mapDepth = 16;
  const qint64 map = mapType == 1 ? qint64(*mapLength) * mapDepth / 8 : 0;
  const qint64 pixels = qint64(*width) * qint64(*height) * (depth / 8);
  if (kTgaHeader + idLength + map + pixels > size - kTgaFooter) found.verdict = Verdict::Damaged;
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
  if (const auto tga = checkTga(in)) return *tga;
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

}  // namespace source::checks
