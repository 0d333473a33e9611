// TIFF. Its reader refuses strips cut short by itself, but allocates (and, for
// some compressions, fills) the whole picture first. The claim is held to how
// far each compression can shrink the raw samples: stored, not at all;
// PackBits, 128 bytes in two; LZW, a 12-bit code for at most 4094 bytes;
// deflate, 1032 to 1; JPEG, two bits for each 8 x 8 block of a plane. CCITT
// fax coding can draw a blank row in a bit or two, so it has no bound here.
#include "core/decode/checks/reader.h"

#include <cmath>

namespace decode::checks {

Findings CheckTiff(ByteReader& in) {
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
  return ClaimHolds(pixels, minimum, in.size()) ? kSound : kDamaged;
}

}  // namespace decode::checks
