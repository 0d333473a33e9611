// XBM: a C array of hexadecimal bytes, eight pixels each. Its reader leaves
// the pixels white that the array does not reach, so the array must hold a
// byte for every eight pixels of every row: "0x" and two digits each. (Qt
// tells an XBM file by decoding it whole, so this runs before the reader is
// asked.)
#include "core/decode/checks/reader.h"

#include "core/base/limits.h"

#include <QSize>
#include <cctype>
#include <cmath>

namespace decode::checks {
namespace {

bool isHex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A line as the reader reads it: at most 299 bytes, its end included.
QByteArray lineAt(ByteReader& in, qint64& pos) {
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
std::optional<QSize> xbmSize(ByteReader& in) {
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
  // A side beyond the largest is no XBM to its reader either.
  if (width <= 0 || width > base::kLargestSide || height <= 0 || height > base::kLargestSide) return std::nullopt;
  return QSize(width, height);
}

Findings checkXbm(ByteReader& in, QSize size) {
  const double need = std::ceil(size.width() / 8.0) * size.height();
  if (!ClaimHolds(double(size.width()) * size.height(), need * 4, in.size())) return kDamaged;
  double found = 0;
  for (qint64 pos = in.find(0, '0'); pos >= 0 && found < need; pos = in.find(pos + 1, '0')) {
    if (in.at(pos + 1) == 'x' && isHex(in.at(pos + 2)) && isHex(in.at(pos + 3))) {
      ++found;
      pos += 3;
    }
  }
  return found >= need ? kSound : kDamaged;
}

}  // namespace

std::optional<Findings> CheckXbm(ByteReader& in) {
  const std::optional<QSize> size = xbmSize(in);
  if (!size) return std::nullopt;
  return checkXbm(in, *size);
}

}  // namespace decode::checks
