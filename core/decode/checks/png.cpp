// PNG. Its reader refuses data cut short by itself. The claim: every row is a
// filter byte and its packed samples, and deflate stores at most 258 bytes in
// two bits (1032 to 1).
#include "core/decode/checks/reader.h"

#include <cmath>
#include <zlib.h>

namespace decode::checks {
namespace {

// CRC-32 of chunk bytes, as PNG files check them.
uint32_t checksum(const QByteArray& bytes) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

QByteArray bigEndian32(uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(b, 4);
}

// The palette a palette picture's reader is handed covers every index its
// pixels can hold: the entries the file lacks are opaque black (the loader's
// one rule for indices beyond the palette, which Qt's reader would turn into
// entry 0, or white in a 1-bit picture). Only a palette whose checksum is
// right is padded, and only when its transparency (tRNS) fits it, so that
// libpng judges the file as it would judge it whole.
std::optional<Edit> paddedPalette(ByteReader& in, int depth) {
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

}  // namespace

double PngRowBytes(double width, int bitDepth, int colourType) {
  const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  return 1 + std::ceil(width * bitDepth * channels / 8);
}

Findings CheckPng(ByteReader& in) {
  const auto width = in.be32(16), height = in.be32(20);
  const int depth = in.at(24), colourType = in.at(25);
  if (!width || !height || depth < 1 || colourType < 0) return kDamaged;
  const double raw = double(*height) * PngRowBytes(*width, depth, colourType);
  if (!ClaimHolds(double(*width) * double(*height), raw / kDeflateRatio, in.size())) return kDamaged;
  Findings found = kSound;
  if (colourType == 3 && depth <= 8)
    if (const auto edit = paddedPalette(in, depth)) found.edits.append(*edit);
  return found;
}

}  // namespace decode::checks
