// ICNS: blocks of a type and a length; Qt's reader indexes its icons and
// masks (a table of contents first when there is one, then block by block,
// variants inside their containers), failing where its scan fails, and
// decodes the first icon: a PNG of any size, handed to the PNG reader whole,
// which is then the picture; or a raw icon of at most 4096 x 4096 pixels,
// whose size follows from its data's length, with the mask that fits it.
//
// The reader reads a file and memory alike only inside the file: a file lets
// it seek past its end, where it reads zeros, and memory does not, where its
// scan or its mask fails. So every place past the end it would seek to or
// read is damage: an entry of the table of contents that starts beyond the
// file's end (the table names icons the file lacks), a container that ends
// beyond it, the first icon's pixels or its mask's running past the end, and
// a run-length icon whose runs stop before its last pixel (which leaves
// pixels unwritten).
#include "core/decode/checks/reader.h"

#include <QList>
#include <QRegularExpression>
#include <QSize>
#include <algorithm>
#include <cmath>

namespace decode::checks {
namespace {

struct IcnsEntry {
  qint64 at = 0;
  quint32 length = 0;    // the data's length, as the reader counts it (in 32 bits)
  uint32_t variant = 0;  // the container holding it, or 0
  bool icon = false, mask = false;  // what the reader indexes it as (both: an icon and its mask)
  enum class Data { Raw, RunLength, Png, Jp2 } data = Data::Raw;
  int depth = 0, width = 0, height = 0;
};

// How the reader indexes an entry, as it decides it; nothing when it leaves
// the entry out.
std::optional<IcnsEntry> icnsEntry(ByteReader& in, uint32_t type, qint64 at, quint32 length, uint32_t variant) {
  IcnsEntry entry;
  entry.at = at;
  entry.length = length;
  entry.variant = variant;
  const QByteArray magic = in.bytes(at, 12);
  const bool png = magic.startsWith(QByteArray("\x89PNG\r\n\x1A\n\0\0\0\r", 12));
  const bool jp2 = !png && magic == QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12);
  const char name[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
  static const QRegularExpression pattern(
      QStringLiteral("^(?<junk>[a-z|A-Z]{0,4})(?<group>[a-z|A-Z]{1})(?<depth>[\\d]{0,2})(?<mask>[#mk]{0,2})$"));
  const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(name, 4));
  if (!match.hasMatch()) return std::nullopt;
  if (png || jp2) {
    entry.icon = true;
    entry.data = png ? IcnsEntry::Data::Png : IcnsEntry::Data::Jp2;
    return entry;
  }
  const QChar group = match.captured(QStringLiteral("group")).at(0);
  const QString depthText = match.captured(QStringLiteral("depth"));
  const bool masked = !match.captured(QStringLiteral("mask")).isEmpty();
  uint depth = depthText.isEmpty() ? 0 : depthText.toUInt();
  if (depth > 32) return std::nullopt;
  if (depth == 0) depth = 1;
  entry.depth = int(depth);
  const double bytesPerPixel = depth / 8.0;
  const double r1 = std::sqrt(double(length) / bytesPerPixel), r2 = std::sqrt(double(length) / bytesPerPixel / 2);
  // The side of a square icon of this many pixels, as the reader finds it.
  const auto square = [](double r, uint& u) {
    u = uint(std::lround(r));
    return u == r && (u % 16 == 0 || (r >= 16 && (u & (u - 1)) == 0));
  };
  uint u = 0;
  if (square(r1, u)) {
    (masked ? entry.mask : entry.icon) = true;
    entry.width = entry.height = int(u);
  } else if (square(r2, u)) {
    entry.icon = entry.mask = true;
    entry.width = entry.height = int(u);
  } else if (group == u'm') {
    entry.icon = true;
    entry.mask = double(length) == 192 * bytesPerPixel * 2;
    entry.width = 16;
    entry.height = 12;
  } else if (depth == 32) {
    (masked ? entry.mask : entry.icon) = true;
    entry.data = IcnsEntry::Data::RunLength;
    entry.width = entry.height = group == u's' ? 16 : group == u'l' ? 32 : group == u'h' ? 48 : group == u't' ? 128 : 0;
  }
  if (entry.width == 0 || entry.width > 4096) return std::nullopt;
  return entry;
}

// The bytes the reader reads for an entry's pixels at a depth (raw, not
// run-length), one byte for as many pixels as it holds.
qint64 rawBytes(const IcnsEntry& entry, int depth) {
  const qint64 pixels = qint64(entry.width) * entry.height;
  return depth == 32 ? pixels * 4 : (pixels + 8 / depth - 1) / (8 / depth);
}

// Whether a run-length icon's three planes of runs end inside its data and
// the file, read as the reader reads them: four bytes of padding skipped when
// the first is zero, and a plane ending where its last pixel is, even inside
// a run of different values (the next plane starts with the byte after it).
bool runLengthWhole(ByteReader& in, const IcnsEntry& icon) {
  const qint64 end = std::min(icon.at + qint64(icon.length), in.size());
  qint64 pos = icon.at;
  if (in.at(pos) == 0) pos += 4;  // zero padding
  const int64_t pixels = int64_t(icon.width) * icon.height;
  for (int plane = 0; plane < 3; ++plane) {
    for (int64_t done = 0; done < pixels;) {
      if (pos >= end) return false;
      const int b = in.at(pos++);
      const bool literal = (b & 0x80) == 0;
      const int64_t run = std::min<int64_t>(literal ? b + 1 : b - 125, pixels - done);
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
  QList<IcnsEntry> icons, masks;  // as the reader indexes them, in its order
  const auto indexed = [&](qint64 at) {
    const auto here = [at](const IcnsEntry& e) { return e.at == at; };
    return std::any_of(icons.cbegin(), icons.cend(), here) || std::any_of(masks.cbegin(), masks.cend(), here);
  };
  const auto add = [&](uint32_t type, uint32_t length, qint64 at, uint32_t variant = 0) {
    const std::optional<IcnsEntry> entry = icnsEntry(in, type, at, quint32(length - 8), variant);
    if (!entry) return;
    if (entry->mask) masks.append(*entry);
    if (entry->icon) icons.append(*entry);
  };
  // A block header as the reader judges it; bound 0 is none.
  const auto valid = [](uint32_t type, uint32_t length, quint64 bound) {
    return type != 0 && (bound == 0 || std::max<quint64>(8, std::min<quint64>(bound, length)) == length);
  };
  bool incomplete = false, complete = false;
  // The reader scans the whole file before it decodes anything, and fails
  // where its scan fails.
  while (!complete && (pos < size || pos < fileLength)) {
    const auto type = in.be32(pos), length = in.be32(pos + 4);
    if (!type || !length) return kDamaged;
    const qint64 data = pos + 8;
    // A block shorter than its header, which the reader takes where nothing
    // bounds it (after the icon's declared end), would send its scan back or
    // leave it where it is for ever: never valid.
    if (!valid(*type, *length, quint64(8 + fileLength - data)) || *length < 8) return kDamaged;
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
        add(*t, *l, at, *type);
        at += qint64(*l) - 8;
      }
      // A container after the icon's declared end, where nothing bounds it,
      // may run past the file's: the reader seeks to its end after its scan.
      if (next > size) return kDamaged;
    } else if (name == "TOC ") {
      if (data != 16) continue;
      qint64 image = data + qint64(*length);
      pos = data;
      for (qint64 i = 0, count = (qint64(*length) - 8) / 8; i < count; ++i) {
        // The reader takes any entry of a type, whatever its length.
        const uint32_t t = in.be32(pos).value_or(0), l = in.be32(pos + 4).value_or(0);
        pos += 8;
        if (!valid(t, l, 0)) {
          pos = next;
          break;
        }
        // Its data beyond the end: memory fails the scan there, a file reads zeros.
        if (image > size) return kDamaged;
        add(t, l, image);
        image += l;
        if (image == fileLength) {  // the table covers the whole file
          complete = true;
          break;
        }
      }
      incomplete = true;
    } else if (!incomplete || !indexed(data)) {
      add(*type, *length, data);
    }
  }
  if (icons.isEmpty()) return found;  // the reader finds no icon, and says so
  const IcnsEntry& first = icons.first();
  if (first.data == IcnsEntry::Data::Png) {
    if (first.at + qint64(first.length) > size) return kDamaged;  // the PNG runs past the file's end
    found.embeddedAt = first.at;
    found.embeddedLength = first.length;
    return found;
  }
  if (first.data == IcnsEntry::Data::Jp2) return found;  // handed to a JPEG 2000 reader, where one is installed
  found.pictureSize = QSize(first.width, first.height);
  if (first.depth != 1 && first.depth != 4 && first.depth != 8 && first.depth != 32) return found;  // it fails
  if (first.data == IcnsEntry::Data::RunLength) {
    if (!runLengthWhole(in, first)) return kDamaged;
  } else if (first.at + rawBytes(first, first.depth) > size) {
    return kDamaged;
  }
  // The mask the reader lays on it: the first of its variant, size and depth
  // (8 bits for a 32-bit icon, else 1), or the icon's own second half.
  const int maskDepth = first.depth == 32 ? 8 : 1;
  const IcnsEntry* mask = &first;
  for (const IcnsEntry& m : masks) {
    if (m.variant == first.variant && m.depth == maskDepth && m.width == first.width && m.height == first.height) {
      mask = &m;
      break;
    }
  }
  if (mask->mask && (mask->depth == 1 || mask->depth == 8)) {
    const qint64 from = mask->at + (mask->icon ? qint64(mask->width) * mask->height * mask->depth / 8 : 0);
    if (from + rawBytes(*mask, mask->depth) > size) return kDamaged;
  }
  return found;
}

}  // namespace decode::checks
