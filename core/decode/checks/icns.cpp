// ICNS: blocks of a type and a length; Qt's reader indexes its icons (a table
// of contents first when there is one, then block by block, variants inside
// their containers), failing where its scan fails, and decodes the first: a
// PNG of any size, handed to the PNG reader whole, which is then the picture;
// or a raw icon of at most 4096 x 4096 pixels, whose size follows from its
// data's length. A run-length icon whose runs end before its last pixel leaves
// pixels unwritten.
#include "core/decode/checks/reader.h"

#include <QList>
#include <QRegularExpression>
#include <QSize>
#include <cmath>

namespace decode::checks {
namespace {

struct IcnsIcon {
  qint64 at = 0, length = 0;
  bool icon = true;  // an icon, not a mask alone
  bool png = false, runLength = false;
  int width = 0, height = 0;
};

// How the reader indexes an entry (as an icon, or a mask alone), as it
// decides it; nothing when it leaves the entry out.
std::optional<IcnsIcon> icnsIcon(ByteReader& in, uint32_t type, qint64 at, qint64 length) {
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
bool runLengthWhole(ByteReader& in, const IcnsIcon& icon) {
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

}  // namespace

Findings CheckIcns(ByteReader& in) {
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

}  // namespace decode::checks
