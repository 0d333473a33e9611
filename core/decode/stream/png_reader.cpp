#include "core/decode/stream/png_reader.h"

#include "core/decode/stream/png_filters.h"
#include "core/base/upper_halves.h"

#include <algorithm>
#include <cstring>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

namespace decode::png {
namespace {

constexpr uint32_t kType(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}
constexpr uint32_t kIHDR = kType("IHDR"), kPLTE = kType("PLTE"), kIDAT = kType("IDAT"), kIEND = kType("IEND");

// libpng refuses a chunk other than IDAT longer than this (its default
// chunk_malloc_max), and any length beyond 2^31 - 1.
constexpr uint32_t kLongestChunk = 8000000;
constexpr uint32_t kLongestLength = 0x7fffffffu;

// Batches of rows of about this many bytes are inflated at a time.
constexpr size_t kBatchBytes = 256 * 1024;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int channelsOf(int colourType) {
  switch (colourType) {
    case 2: return 3;  // RGB
    case 4: return 2;  // grey and alpha
    case 6: return 4;  // RGBA
    default: return 1;  // grey, palette
  }
}

// ISA-L's inflater runs AVX code and returns with the upper halves of the
// vector registers in use, which would stall the SSE code that undoes the
// filters next: they are cleared after each call.
inline void afterInflating() { base::ClearUpperHalves(); }

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isCritical(uint32_t type) { return !(type & 0x20000000u); }  // the first letter upper case

}  // namespace

size_t RowBytes(const Header& header) {
  return (size_t(header.width) * size_t(channelsOf(header.colourType)) * size_t(header.depth) + 7) / 8;
}

// ---- The chunk walk -------------------------------------------------------------------

struct RowReader::State {
  State(ByteSource& source, const Header& header) : source(source), header(header) {}

  ByteSource& source;
  Header header;

  // The source's bytes at hand.
  const uint8_t* at = nullptr;
  size_t left = 0;

  // The chunk being read: its type, its data not yet read, its checksum so far.
  uint32_t type = 0;
  uint32_t dataLeft = 0;
  uint32_t crc = 0;

  inflate_state z{};
  uint8_t zlibHeader[2] = {0, 0};
  int zlibHeaderSeen = 0;

  size_t rowBytes = 0, stride = 0;  // a stored row: the filter byte, then rowBytes
  UndoRows undo = nullptr;
  std::vector<uint8_t> rows;  // the row above the batch (its filter undone), then the batch
  size_t batchRows = 0, inBatch = 0, nextInBatch = 0;
  std::vector<bool> undone;  // the batch's rows whose filter is undone
  uint32_t rowsLeft = 0;  // rows not yet inflated
  uint32_t rowsRead = 0;  // rows given
  bool wantedBefore = false;
  uint32_t lastWanted = 0;  // the last row given wanted, when wantedBefore

  // The samples of the batch's row k (the filter byte before them).
  uint8_t* row(size_t k) { return rows.data() + (k + 1) * stride + 1; }

  // Undoes the filter of the batch's row k, first of the rows above it that
  // it is filtered against, and then of the rows below it through row
  // `through`. Rows no kept row depends on are left as they are: a row
  // filtered with None or Sub stands on its own. When row k is not undone,
  // no row below it is.
  void undoTo(size_t k, size_t through) {
    if (undone[k]) return;
    size_t first = k;
    while (first > 0 && row(first)[-1] >= 2 && !undone[first - 1]) --first;
    undo(row(first), stride, rowBytes, through - first + 1);
    for (size_t j = first; j <= through; ++j) undone[j] = true;
  }

  // At least one byte at hand, or false at the file's end.
  bool fetch() {
    if (left) return true;
    at = source.Next(size_t(-1), &left);
    return left > 0;
  }

  // Exactly n bytes of the file (not of a chunk's data).
  bool readRaw(uint8_t* out, size_t n) {
    while (n) {
      if (!fetch()) return false;
      const size_t k = std::min(n, left);
      std::memcpy(out, at, k);
      at += k;
      left -= k;
      out += k;
      n -= k;
    }
    return true;
  }

  // The next chunk's length and type, as libpng takes them.
  bool beginChunk() {
    uint8_t head[8];
    if (!readRaw(head, 8)) return false;
    dataLeft = be32(head);
    type = be32(head + 4);
    if (dataLeft > kLongestLength) return false;
    for (int i = 4; i < 8; ++i)
      if (!isLetter(head[i])) return false;
    crc = crc32_gzip_refl(0, head + 4, 4);
    return true;
  }

  // Up to `most` bytes of the chunk's data, through its checksum.
  const uint8_t* data(size_t most, size_t* got) {
    *got = 0;
    if (!dataLeft || !fetch()) return nullptr;
    *got = std::min({most, left, size_t(dataLeft)});
    const uint8_t* p = at;
    at += *got;
    left -= *got;
    dataLeft -= uint32_t(*got);
    crc = crc32_gzip_refl(crc, p, *got);
    return p;
  }

  bool readData(uint8_t* out, size_t n) {
    while (n) {
      size_t got = 0;
      const uint8_t* p = data(n, &got);
      if (!p) return false;
      std::memcpy(out, p, got);
      out += got;
      n -= got;
    }
    return true;
  }

  // The rest of the chunk's data, and its checksum, which must match.
  bool endChunk() {
    size_t got = 0;
    while (dataLeft)
      if (!data(dataLeft, &got)) return false;
    uint8_t stored[4];
    return readRaw(stored, 4) && be32(stored) == crc;
  }

  // More compressed data for the inflater: the rest of this IDAT, or the
  // next one's. False when the data ends before the stream does.
  bool feed() {
    while (!dataLeft) {
      if (!endChunk() || !beginChunk() || type != kIDAT || dataLeft == 0) return false;
    }
    size_t got = 0;
    const uint8_t* p = data(size_t(UINT32_MAX), &got);
    if (!p) return false;
    for (size_t i = 0; i < got && zlibHeaderSeen < 2; ++i) {
      zlibHeader[zlibHeaderSeen++] = p[i];
      // Deflate with a window of at most 32 KiB (libpng's zlib refuses
      // more), no preset dictionary, and the header's own check.
      if (zlibHeaderSeen == 2 && ((zlibHeader[0] & 0x0f) != 8 || (zlibHeader[0] >> 4) > 7 || (zlibHeader[1] & 0x20) ||
                                  (zlibHeader[0] * 256 + zlibHeader[1]) % 31))
        return false;
    }
    z.next_in = const_cast<uint8_t*>(p);
    z.avail_in = uint32_t(got);
    return true;
  }

  // Inflates exactly n bytes into out; false at an error of the data or
  // when the stream ends first.
  bool inflateTo(uint8_t* out, size_t n) {
    z.next_out = out;
    z.avail_out = uint32_t(n);
    while (z.avail_out) {
      if (z.block_state == ISAL_BLOCK_FINISH) return false;  // the rows go on beyond the data
      if (!z.avail_in && !feed()) return false;
      const uint32_t inBefore = z.avail_in, outBefore = z.avail_out;
      const int result = isal_inflate(&z);
      afterInflating();
      if (result < 0 || result == ISAL_NEED_DICT) return false;
      if (z.avail_in == inBefore && z.avail_out == outBefore && z.block_state != ISAL_BLOCK_FINISH) {
        if (z.avail_in) return false;  // no progress with input at hand
      }
    }
    return true;
  }
};

RowReader::RowReader(ByteSource& source, const Header& header) : s_(std::make_unique<State>(source, header)) {}
RowReader::~RowReader() = default;

bool RowReader::Start() {
  State& s = *s_;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  uint8_t start[8];
  if (!s.readRaw(start, 8) || std::memcmp(start, signature, 8) != 0) return false;

  // IHDR first, holding what libpng read, and nothing but a picture not interlaced.
  uint8_t ihdr[13];
  if (!s.beginChunk() || s.type != kIHDR || s.dataLeft != 13 || !s.readData(ihdr, 13) || !s.endChunk()) return false;
  const Header& h = s.header;
  if (be32(ihdr) != h.width || be32(ihdr + 4) != h.height || ihdr[8] != h.depth || ihdr[9] != h.colourType ||
      ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
    return false;
  if (h.width == 0 || h.height == 0) return false;

  // The chunks before the data: libpng's header read took them without an
  // error; each must be whole, in its place and of a kind libpng passes over
  // or has taken (PLTE, tRNS and the other ancillary chunks).
  for (;;) {
    if (!s.beginChunk()) return false;
    if (s.type == kIDAT) break;
    if (isCritical(s.type) && s.type != kPLTE) return false;  // IHDR again, IEND before the data, unknown ones
    if (s.dataLeft > kLongestChunk || !s.endChunk()) return false;
  }
  if (s.dataLeft == 0) return false;

  isal_inflate_init(&s.z);
  s.z.crc_flag = ISAL_ZLIB;  // the zlib header read and the adler32 checked by ISA-L

  s.rowBytes = RowBytes(h);
  s.stride = s.rowBytes + 1;
  const int bpp = std::max(1, channelsOf(h.colourType) * h.depth / 8);
  s.undo = UndoRowsFor(bpp);
  s.batchRows = std::min<size_t>(h.height, std::max<size_t>(1, kBatchBytes / s.stride));
  s.rows.assign((s.batchRows + 1) * s.stride + kFilterReach, 0);
  s.rowsLeft = h.height;
  return true;
}

const uint8_t* RowReader::NextRow(bool wanted) {
  State& s = *s_;
  if (s.nextInBatch == s.inBatch) {
    if (!s.rowsLeft) return nullptr;
    // The last row of the batch becomes the row above the next, its filter undone.
    if (s.inBatch) {
      s.undoTo(s.inBatch - 1, s.inBatch - 1);
      std::memcpy(s.rows.data(), s.rows.data() + s.inBatch * s.stride, s.stride);
    }
    s.inBatch = std::min<size_t>(s.batchRows, s.rowsLeft);
    if (!s.inflateTo(s.rows.data() + s.stride, s.inBatch * s.stride)) return nullptr;
    s.rowsLeft -= uint32_t(s.inBatch);
    s.nextInBatch = 0;
    s.undone.assign(s.inBatch, false);
  }
  const size_t k = s.nextInBatch++;
  uint8_t* const row = s.row(k);
  if (row[-1] > 4) return nullptr;  // libpng: "bad adaptive filter value"
  if (wanted) {
    // Rows wanted close together need nearly every row between them undone:
    // the rows below go along now, side by side with this one.
    const bool close = s.wantedBefore && s.rowsRead - s.lastWanted <= kRowsSideBySide;
    s.undoTo(k, close ? std::min(k + kRowsSideBySide - 1, s.inBatch - 1) : k);
    s.wantedBefore = true;
    s.lastWanted = s.rowsRead;
  }
  ++s.rowsRead;
  return row;
}

bool RowReader::Finish() {
  State& s = *s_;
  if (s.rowsLeft || s.nextInBatch != s.inBatch) return false;
  // The stream ends with the last row: its end and checksum follow, and no
  // byte more comes out.
  uint8_t spare[1];
  s.z.next_out = spare;
  s.z.avail_out = 1;
  while (s.z.block_state != ISAL_BLOCK_FINISH) {
    if (!s.z.avail_in && !s.feed()) return false;
    const uint32_t inBefore = s.z.avail_in;
    const int result = isal_inflate(&s.z);
    afterInflating();
    if (result < 0 || result == ISAL_NEED_DICT || s.z.avail_out == 0) return false;
    if (s.z.avail_in == inBefore && s.z.avail_in && s.z.block_state != ISAL_BLOCK_FINISH) return false;
  }
  if (s.z.avail_in || s.z.read_in_length >= 8 || s.z.tmp_in_size) return false;  // data after the stream's end
  if (s.z.tmp_out_valid != s.z.tmp_out_processed) return false;
  if (!s.endChunk()) return false;  // the last IDAT, with no more data in it

  // The chunks after the data, to IEND: libpng reads each of them.
  for (;;) {
    if (!s.beginChunk()) return false;
    if (s.type == kIEND) return s.dataLeft == 0 && s.endChunk();
    if (isCritical(s.type)) return false;  // IDAT again, PLTE, IHDR, unknown ones
    if (s.dataLeft > kLongestChunk || !s.endChunk()) return false;
  }
}

// ---- Qt's pixels ---------------------------------------------------------------------

namespace {

struct Rgba {
  unsigned r, g, b, a;
};

// Pixel x of a grey, grey and alpha, RGB or RGBA row of 8 or 16 bits a
// sample, as libpng expands it: grey to all three, no alpha opaque, and the
// transparent colour clear (libpng compares the low bytes of its samples
// with 8-bit ones).
Rgba rgbaAt(const Header& h, const uint8_t* row, size_t x) {
  const bool wide = h.depth == 16;
  const unsigned top = wide ? 0xffff : 0xff;
  const size_t channels = size_t(channelsOf(h.colourType));
  const auto sample = [&](size_t i) { return wide ? unsigned(row[2 * i]) << 8 | row[2 * i + 1] : unsigned(row[i]); };
  const size_t at = channels * x;
  Rgba p;
  if (channels <= 2) {
    p.r = p.g = p.b = sample(at);
    p.a = channels == 2 ? sample(at + 1) : top;
    if (channels == 1 && h.transparentColour && p.r == (h.grey & top)) p.a = 0;
  } else {
    p.r = sample(at);
    p.g = sample(at + 1);
    p.b = sample(at + 2);
    p.a = channels == 4 ? sample(at + 3) : top;
    if (channels == 3 && h.transparentColour && p.r == (h.red & top) && p.g == (h.green & top) && p.b == (h.blue & top))
      p.a = 0;
  }
  return p;
}

}  // namespace

void GatherPixels(const Header& h, base::PixelFormat format, const uint8_t* row, const std::vector<int32_t>& xs,
                  uint8_t* out) {
  const size_t n = xs.size();
  const auto x = [&](size_t m) { return size_t(xs[m]); };
  const auto put16 = [](uint8_t* p, unsigned v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  };
  const auto be16 = [](const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; };
  switch (format) {
    case base::PixelFormat::Mono:
    case base::PixelFormat::Indexed8: {
      // The sample itself, the index into the table; Qt's 1-bit grey
      // picture is inverted (index 1 black).
      const bool inverted = format == base::PixelFormat::Mono && h.colourType == 0;
      const int depth = h.depth;
      for (size_t m = 0; m < n; ++m) {
        uint8_t v;
        if (depth == 8) {
          v = row[x(m)];
        } else {
          const size_t bit = x(m) * size_t(depth);
          v = uint8_t((row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1));
        }
        out[m] = inverted ? uint8_t(1 - v) : v;
      }
      return;
    }
    case base::PixelFormat::Grayscale8:
      for (size_t m = 0; m < n; ++m) out[m] = row[x(m)];
      return;
    case base::PixelFormat::Grayscale16:
      for (size_t m = 0; m < n; ++m) put16(out + 2 * m, be16(row + 2 * x(m)));
      return;
    case base::PixelFormat::RGBA64:
    case base::PixelFormat::RGBX64:
      for (size_t m = 0; m < n; ++m) {
        const Rgba p = rgbaAt(h, row, x(m));
        put16(out + 8 * m, p.r);
        put16(out + 8 * m + 2, p.g);
        put16(out + 8 * m + 4, p.b);
        put16(out + 8 * m + 6, p.a);
      }
      return;
    case base::PixelFormat::ARGB32:
    case base::PixelFormat::RGB32:
      for (size_t m = 0; m < n; ++m) {
        const Rgba p = rgbaAt(h, row, x(m));
        out[4 * m] = uint8_t(p.b);
        out[4 * m + 1] = uint8_t(p.g);
        out[4 * m + 2] = uint8_t(p.r);
        out[4 * m + 3] = uint8_t(p.a);
      }
      return;
    default:
      return;
  }
}

}  // namespace decode::png
