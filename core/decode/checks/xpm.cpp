// XPM: C strings, the values, a colour a string, a row of pixels a string,
// read as Qt's reader reads them. Its reader draws a colour it does not know
// as black and a pixel whose characters name no colour as colour 0 without a
// word: both are damage. Which colour names the reader knows (the X11 names it
// holds) is asked of the reader itself, in one small picture of the file's
// names.
#include "core/decode/checks/reader.h"

#include "core/base/limits.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QSet>
#include <cctype>
#include <cstdio>

namespace decode::checks {
namespace {

// The next C string from pos on, as the reader takes it: from a quote to the
// next; nothing when the file ends first.
std::optional<QByteArray> xpmString(ByteReader& in, qint64& pos) {
  const qint64 open = in.find(pos, '"');
  if (open < 0) return std::nullopt;
  const qint64 close = in.find(open + 1, '"');
  if (close < 0) return std::nullopt;
  pos = close + 1;
  return in.bytes(open + 1, close - open - 1);
}

// The reader's keys of colours and of pixels, hashed as it hashes them: a
// colour's characters as Latin-1 letters, a pixel's as (signed) chars, each
// up to a NUL, into 32 bits.
uint32_t xpmColourKey(const QByteArray& key) {
  uint32_t hash = 0;
  for (const char c : key) {
    if (c == '\0') break;
    hash = (hash << 8) + uint32_t(uchar(c));
  }
  return hash;
}
uint32_t xpmPixelKey(const char* key, int size) {
  uint32_t hash = 0;
  for (int i = 0; i < size && key[i] != '\0'; ++i) hash = (hash << 8) + uint32_t(int(key[i]));
  return hash;
}

// A colour written in hexadecimal, as the reader reads it (with ImageMagick's
// alpha digits dropped first).
bool xpmHexColour(QByteArray colour) {
  if ((colour.size() - 1) % 3) colour.truncate((colour.size() - 1) / 4 * 3 + 1);
  const qsizetype digits = colour.size() - 1;
  if (digits != 3 && digits != 6 && digits != 9 && digits != 12) return false;
  for (qsizetype i = 1; i < colour.size(); ++i)
    if (!std::isxdigit(uchar(colour[i]))) return false;
  return true;
}

// Whether the reader knows every one of these colour names: it draws an
// unknown one black, as it draws the three names of black.
bool xpmNamesKnown(const QList<QByteArray>& names) {
  if (names.isEmpty()) return true;
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto key = [&](qsizetype k) {
    QByteArray text(4, 'A');
    for (int i = 0; i < 4; ++i, k /= 64) text[i] = digits[k % 64];
    return text;
  };
  QByteArray probe = "/* XPM */\n\"" + QByteArray::number(names.size()) + " 1 " + QByteArray::number(names.size()) + " 4\",\n";
  QByteArray row;
  for (qsizetype k = 0; k < names.size(); ++k) {
    probe += "\"" + key(k) + " c " + names[k] + "\",\n";
    row += key(k);
  }
  probe += "\"" + row + "\"};\n";
  QBuffer buffer(&probe);
  buffer.open(QIODevice::ReadOnly);
  const QImage drawn = QImageReader(&buffer, "xpm").read();
  if (drawn.width() != names.size()) return false;
  for (qsizetype k = 0; k < names.size(); ++k)
    if ((drawn.pixel(int(k), 0) & 0xFFFFFF) == 0 && names[k] != "black" && names[k] != "gray0" && names[k] != "grey0")
      return false;
  return true;
}

}  // namespace

Findings CheckXpm(ByteReader& in) {
  qint64 pos = in.find(0, '\n');  // the reader reads its first line, "/* XPM ... */", on its own
  pos = pos < 0 || pos >= 199 ? 199 : pos + 1;
  const auto values = xpmString(in, pos);
  if (!values) return {};
  int width = 0, height = 0, colours = 0, cpp = 0;
  if (std::sscanf(values->constData(), "%d %d %d %d", &width, &height, &colours, &cpp) < 4) return {};
  if (width <= 0 || width > base::kLargestSide || height <= 0 || height > base::kLargestSide || colours <= 0 ||
      colours > 64 * 64 * 64 * 64 || cpp <= 0 || cpp > 15)
    return {};  // the reader refuses these by itself (a side beyond the largest too)
  if (!ClaimHolds(double(width) * height, double(width) * height * cpp, in.size())) return kDamaged;
  QSet<uint32_t> keys;
  QSet<QByteArray> names;
  for (int c = 0; c < colours; ++c) {
    const auto line = xpmString(in, pos);
    if (!line) return kDamaged;
    const QList<QByteArray> tokens = line->mid(cpp).simplified().trimmed().toLower().split(' ');
    qsizetype i = -1;
    for (const char* prefix : {"c", "g", "g4", "m"})
      if (i < 0) i = tokens.indexOf(prefix);
    if (i < 0) return {};  // the reader fails on these
    QByteArray colour;
    const auto isPrefix = [](const QByteArray& t) { return t == "c" || t == "g" || t == "g4" || t == "m" || t == "s"; };
    while (++i < tokens.size() && !isPrefix(tokens[i])) colour += tokens[i];
    if (colour.isEmpty()) return {};
    if (colour.startsWith('#')) {
      if (!xpmHexColour(colour)) return kDamaged;
    } else if (colour != "none") {
      names.insert(colour);
    }
    keys.insert(xpmColourKey(line->left(cpp)));
  }
  for (int y = 0; y < height; ++y) {
    const auto row = xpmString(in, pos);
    if (!row) return kDamaged;  // pixels missing
    const char* d = row->constData();
    const char* const end = d + row->size();
    int x = 0;
    for (; x < width && d + cpp <= end; ++x, d += cpp)
      if (!keys.contains(xpmPixelKey(d, cpp))) return kDamaged;
    if (x < width) return kDamaged;
  }
  return xpmNamesKnown(names.values()) ? kSound : kDamaged;
}

}  // namespace decode::checks
