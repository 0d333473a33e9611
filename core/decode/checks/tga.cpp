// TGA, known by its 2.0 footer, which Qt's reader insists on. It reads
// uncompressed true-colour pictures (type 2) of 16, 24 or 32 bits, pixel by
// pixel, and makes each pixel it cannot read transparent black: the pixels
// must end before the footer. Other types are not pictures it reads. A TGA
// file of the first version has no footer (ImageMagick writes them so): one
// whose header is such a picture's and whose length is exactly that of its
// header, identifier, colour map and pixels is read with the footer added.
#include "core/decode/checks/reader.h"

#include "core/decode/checks/checks.h"

namespace decode::checks {
namespace {

constexpr int kTgaHeader = 18, kTgaFooter = 26;

struct TgaLayout {
  bool readable = false;  // of the kind Qt's reader reads
  qint64 length = 0;      // its header, identifier, colour map and pixels
};

TgaLayout tgaLayout(ByteReader& in) {
  const int idLength = in.at(0), mapType = in.at(1), type = in.at(2), depth = in.at(16);
  const auto mapLength = in.le16(5), width = in.le16(12), height = in.le16(14);
  int mapDepth = in.at(7);
  if (idLength < 0 || type != 2 || !(depth == 16 || depth == 24 || depth == 32) || !mapLength || !width || !height)
    return {};
  if (mapDepth == 15) mapDepth = 16;
  const qint64 map = mapType == 1 ? qint64(*mapLength) * mapDepth / 8 : 0;
  return {true, kTgaHeader + idLength + map + qint64(*width) * qint64(*height) * (depth / 8)};
}

}  // namespace

bool MayBeTga(const QByteArray& start) {
  if (start.size() < kTgaHeader) return false;
  const auto byte = [&](int i) { return uchar(start[i]); };
  const int depth = byte(16);
  return byte(1) <= 1 && byte(2) == 2 && (depth == 16 || depth == 24 || depth == 32) && (byte(12) | byte(13)) &&
         (byte(14) | byte(15));
}

std::optional<Findings> CheckTga(ByteReader& in) {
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

}  // namespace decode::checks
