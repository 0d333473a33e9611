#include "core/base/file_names.h"

namespace base {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

// The length of the valid UTF-8 sequence at the start of bytes, and its code
// point; 0 when it is not one (a stray byte, an overlong form, a surrogate).
int sequenceAt(QByteArrayView bytes, qsizetype i, char32_t& code) {
  const auto at = [&](qsizetype k) { return uchar(bytes[k]); };
  const uchar lead = at(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  int length;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07, least = 0x10000;
  else return 0;
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const uchar next = at(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The characters that turn the text around them or end its line without
// being controls: the bidirectional marks, embeddings, overrides and
// isolates, and the line and paragraph separators.
bool isBidiOrSeparator(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString FileNameFromBytes(QByteArrayView bytes) {
  QString name;
  name.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    char32_t code = 0;
    const int length = sequenceAt(bytes, i, code);
    if (length == 0) {
      name += QChar(char16_t(kEscapeBase + uchar(bytes[i])));
      ++i;
      continue;
    }
    name += QString::fromUcs4(&code, 1);
    i += length;
  }
  return name;
}

QByteArray FileNameBytes(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  qsizetype run = 0;  // the start of the characters not yet encoded
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (c < kEscapeBase + 0x80 || c > kEscapeBase + 0xFF) continue;
    bytes += QStringView(name).mid(run, i - run).toUtf8();
    bytes += char(c - kEscapeBase);
    run = i + 1;
  }
  bytes += QStringView(name).mid(run).toUtf8();
  return bytes;
}

QString PrintableFileName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (const QChar ch : name) {
    const char16_t c = ch.unicode();
    if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out += QStringLiteral("\\x%1").arg(unsigned(c - kEscapeBase), 2, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x');
    } else if (c == u'\n') {
      out += QLatin1String("\\n");
    } else if (c == u'\t') {
      out += QLatin1String("\\t");
    } else if (c == u'\r') {
      out += QLatin1String("\\r");
    } else if (c < 0x20 || c == 0x7F) {
      out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x');
    } else if ((c >= 0x80 && c < 0xA0) || isBidiOrSeparator(c)) {
      out += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0')).toUpper().replace(u'U', u'u');
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace base
