/*
 * Turns a colour into the text of its cell, and text into output bytes. CellText picks the glyph
 * through RampIndex and, outside Monochrome, wraps it or the custom text in a tag coloured by
 * ColorCode. ByteForm chooses between three encodings: a plain copy for ASCII, the encoder here
 * for a UTF-8 locale, and iconv for other character sets. The functions keep no state of their own
 * between calls.
 */
#include "convert/page.h"

#include <QList>
#include <cerrno>
#include <cmath>
#include <iconv.h>
#include <langinfo.h>

namespace page {

int RampIndex(PixelColor p) {
  // The steps of the colour arithmetic, kept exactly so that -1 gives 5.
  const int32_t b = static_cast<int32_t>(std::floor(p / 65536.0));
  const int32_t rest = p - b * 65536;
  const int32_t g = static_cast<int32_t>(std::floor(rest / 256.0));
  const int32_t r = rest - g * 256;
  // Floor rather than truncation makes -1 work: b is -1, rest 65535, g and r 255, and the sum 509
  // gives 5. White sums to 765 and gives 8, the ramp's last index.
  return static_cast<int>(std::floor((b + g + r) / 86.0));
}

QByteArray ColorCode(PixelColor p) {
  QByteArray hex = QByteArray::number(static_cast<uint32_t>(p), 16).toUpper();
  while (hex.size() < 6) hex.prepend('0');
  // Red is the value's low byte, so the pairs are taken in reverse: 255 is padded to "0000FF" and
  // becomes "FF0000".
  return hex.mid(4, 2) + hex.mid(2, 2) + hex.mid(0, 2);
}

namespace {
QString colourTag(PixelColor p, const QString& glyph) {
  return QStringLiteral("<FONT COLOR=\"#") + QString::fromLatin1(ColorCode(p)) +
         QStringLiteral("\">") + glyph + QStringLiteral("</FONT>");
}
}  // namespace

QString CellText(PixelColor p, CharMode mode, const QString& customText) {
  const QString glyph(QChar::fromLatin1(kGlyphRamp[RampIndex(p)]));
  switch (mode) {
    case CharMode::Monochrome: return glyph;
    case CharMode::Color: return colourTag(p, glyph);
    case CharMode::ColorAnyChar: return colourTag(p, customText);
  }
  return glyph;
}

namespace {

bool isUtf8Codeset(const char* codeset) {
  const QByteArray c = QByteArray(codeset).toUpper().replace("-", "");
  return c == "UTF8";
}

// One code point at a time, so that a character the character set lacks
// becomes one "?" and the rest still converts.
QByteArray encodeWithIconv(const QString& text, const char* codeset) {
  iconv_t cd = iconv_open(codeset, "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    QByteArray out;  // unknown character set: keep ASCII, "?" for the rest
    for (char32_t u : text.toUcs4()) out += u < 0x80 ? char(u) : '?';
    return out;
  }
  QByteArray out;
  for (char32_t u : text.toUcs4()) {
    if (u < 0x80) { out += char(u); continue; }
    // Low byte first whatever the machine, to match the UTF-32LE given to iconv_open.
    char in[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
    char buffer[16];
    char* inp = in;
    char* outp = buffer;
    size_t inLeft = 4, outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (rc == size_t(-1) || rc > 0) {  // > 0: a lossy, non-reversible substitution
      out += '?';
    } else {
      // In a stateful character set each character must end in the initial state, or the ASCII
      // bytes added directly above would be read as shifted ones.
      iconv(cd, nullptr, nullptr, &outp, &outLeft);  // shift sequences back to the initial state
      out.append(buffer, outp - buffer);
    }
    // Also clears any state left by a failed conversion before the next code point.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

QByteArray encodeUtf8(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    char32_t u = c;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      // The increment steps over the low half, so that the pair gives one character.
      u = QChar::surrogateToUcs4(c, text[++i].unicode());
    } else if (QChar::isSurrogate(c)) {
      out += '?';  // a lone half of a pair represents nothing
      continue;
    }
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      // U+20AC becomes E2 82 AC: its top 4 bits, then 6 and 6.
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xF0 | (u >> 18));
      out += char(0x80 | ((u >> 12) & 0x3F));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

}  // namespace

QByteArray ByteForm(const QString& text) {
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) return text.toLatin1();
  const char* codeset = nl_langinfo(CODESET);
  if (isUtf8Codeset(codeset)) return encodeUtf8(text);
  return encodeWithIconv(text, codeset);
}

}  // namespace page
