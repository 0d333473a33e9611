// JPEG. The markers are walked to the end-of-image marker: a file that ends
// before it ends inside a scan (or between the scans of a progressive
// picture), where Qt's reader makes up the rest. Bytes after the end marker do
// not matter. Huffman coding spends at least one bit on a block's DC value and
// one on its end of block in a sequential scan; a progressive first DC scan
// spends at least the one bit. Arithmetic coding has no such floor: it draws a
// picture of one colour in about a hundred bytes whatever its size, so an
// arithmetic picture is held only to the largest size the view takes. Every
// component of the frame must come in a scan (for a progressive picture: in a
// first DC scan); the decoder leaves a component that never came at its middle
// value, a colour made up.
#include "core/decode/checks/reader.h"

#include <QList>
#include <cmath>

namespace decode::checks {
namespace {

bool progressiveFrame(int marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }

}  // namespace

Findings CheckJpeg(ByteReader& in) {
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
      if (!ClaimHolds(pixels, blocks * bitsPerBlock / 8, in.size())) return kDamaged;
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

}  // namespace decode::checks
