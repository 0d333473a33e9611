// MNG: chunks as in PNG. libmng draws the first frame on a canvas of the
// header's size, which Qt's reader allocates as well (the two measured at 8
// bytes a pixel, as the loader counts a reader that does not say its format),
// and holds each image object it is given (IHDR, JHDR, BASI) at up to 16 bytes
// a pixel (measured: 2 for grey or a palette, 6 for RGB, 8 for RGBA, twice
// that at 16 bits). The objects' claims are held to their data, as a PNG's.
#include "core/decode/checks/reader.h"

#include <QSize>

namespace decode::checks {

Findings CheckMng(ByteReader& in) {
  Findings found = kSound;
  found.format = "mng";
  double objects = 0;
  double claimed = 0, data = 0, claimedPixels = 0;  // the image being read: its raw bytes, compressed bytes, pixels
  bool image = false;
  const auto closeImage = [&] {
    const bool holds = !image || ClaimHolds(claimedPixels, claimed / kDeflateRatio, qint64(data));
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
        claimed = double(*height) * PngRowBytes(*width, std::max(depth, 1), colourType);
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

}  // namespace decode::checks
