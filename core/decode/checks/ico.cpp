// ICO and CUR have no signature: Qt's ICO reader takes a file whose first
// directory entry looks like one for an icon. It decodes the first entry: a
// BMP of at most 256 x 256 pixels, or a PNG of any size, which it hands to the
// PNG reader whole. That PNG is the picture, whatever size the directory
// gives.
#include "core/decode/checks/reader.h"

namespace decode::checks {

std::optional<Findings> CheckIco(ByteReader& in) {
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

}  // namespace decode::checks
