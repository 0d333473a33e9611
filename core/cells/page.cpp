#include "core/cells/page.h"

#include "core/base/upper_halves.h"

#include <QList>
#include <QtGlobal>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace page {

CellWriter::CellWriter(CharMode mode, const QByteArray& customBytes) : mode_(mode), custom_(customBytes) {
  for (int s = 0; s < 766; ++s) glyphBySum_[s] = kGlyphRamp[s / 86];
  static const char digits[] = "0123456789ABCDEF";
  for (int v = 0; v < 256; ++v) {
    hex_[v][0] = digits[v >> 4];
    hex_[v][1] = digits[v & 15];
  }
  customTail_ = "\">" + custom_ + "</FONT>";
  tailIsShort_ = size_t(customTail_.size()) <= kSpareBytes;
  if (tailIsShort_) std::memcpy(shortTail_, customTail_.constData(), size_t(customTail_.size()));
}

char* CellWriter::WriteGlyphs(char* out, const uint32_t* line, const int32_t* xs, size_t n) const {
  size_t j = 0;
#if defined(__SSE2__)
  base::ClearUpperHalves();
  // Eight cells a step: their sums red + green + blue side by side, and the
  // glyph as the ramp's first entry plus, for each step of 86 the sum has
  // reached, the difference to the next entry.
  const __m128i low = _mm_set1_epi32(0xff), next = _mm_setr_epi32(0, 1, 2, 3);
  const auto sumsOf = [&](__m128i p) {
    return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(p, low), _mm_and_si128(_mm_srli_epi32(p, 8), low)),
                         _mm_and_si128(_mm_srli_epi32(p, 16), low));
  };
  // The pixels of cells at * 4 .. at * 4 + 3: loaded together when they
  // lie side by side (a cell for each pixel), one by one otherwise.
  const auto sums = [&](size_t at) {
    const __m128i columns = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + at));
    const __m128i sideBySide = _mm_add_epi32(_mm_set1_epi32(xs[at]), next);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(columns, sideBySide)) == 0xffff)
      return sumsOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + xs[at])));
    return sumsOf(_mm_setr_epi32(int(line[xs[at]]), int(line[xs[at + 1]]), int(line[xs[at + 2]]), int(line[xs[at + 3]])));
  };
  __m128i above[8], rise[8];
  for (int t = 1; t <= 8; ++t) {
    above[t - 1] = _mm_set1_epi16(short(86 * t - 1));
    rise[t - 1] = _mm_set1_epi16(short(kGlyphRamp[t] - kGlyphRamp[t - 1]));
  }
  for (; j + 8 <= n; j += 8) {
    const __m128i sum = _mm_packs_epi32(sums(j), sums(j + 4));
    __m128i glyph = _mm_set1_epi16(kGlyphRamp[0]);
    for (int t = 0; t < 8; ++t) glyph = _mm_add_epi16(glyph, _mm_and_si128(_mm_cmpgt_epi16(sum, above[t]), rise[t]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(glyph, glyph));
  }
#endif
  for (; j < n; ++j) out[j] = Write<CharMode::Monochrome>(out + j, line[xs[j]], true)[-1];
  return out + n;
}

size_t CellWriter::CellBytes() const {
  switch (mode_) {
    case CharMode::Monochrome: return 1;
    case CharMode::Color: return 30;
    case CharMode::ColorAnyChar: break;
  }
  return 20 + static_cast<size_t>(customTail_.size());
}

QByteArray CellWriter::Cell(PixelColor p) const {
  const bool inside = p != -1;
  const uint32_t rgb32 = 0xFF000000u | (uint32_t(p & 0xFF) << 16) | (uint32_t(p) & 0xFF00u) | ((uint32_t(p) >> 16) & 0xFFu);
  QByteArray cell(qsizetype(CellBytes() + kSpareBytes), '\0');
  char* end = cell.data();
  switch (mode_) {
    case CharMode::Monochrome: end = Write<CharMode::Monochrome>(end, rgb32, inside); break;
    case CharMode::Color: end = Write<CharMode::Color>(end, rgb32, inside); break;
    case CharMode::ColorAnyChar: end = Write<CharMode::ColorAnyChar>(end, rgb32, inside); break;
  }
  cell.truncate(end - cell.constData());
  return cell;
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
    char in[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
    char buffer[16];
    char* inp = in;
    char* outp = buffer;
    size_t inLeft = 4, outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (rc == size_t(-1) || rc > 0) {  // > 0: a lossy, non-reversible substitution
      out += '?';
    } else {
      iconv(cd, nullptr, nullptr, &outp, &outLeft);  // shift sequences back to the initial state
      out.append(buffer, outp - buffer);
    }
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
  // The C and POSIX locales name no character set of the user's: their
  // ASCII would turn every other character into "?", so the page is UTF-8.
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  const bool plain = !locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
  const char* codeset = nl_langinfo(CODESET);
  if (plain || isUtf8Codeset(codeset)) return encodeUtf8(text);
  return encodeWithIconv(text, codeset);
}

void UseTheUsersLocale() {
  std::setlocale(LC_ALL, "");
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  // From Qt 6.5 on, an application whose locale's character set is not UTF-8
  // takes the UTF-8 form of the same locale for LC_CTYPE, or C.UTF-8.
  const QByteArray codeset = nl_langinfo(CODESET);
  if (qstricmp(codeset.constData(), "UTF-8") != 0 && qstricmp(codeset.constData(), "utf8") != 0) {
    QByteArray name = std::setlocale(LC_CTYPE, nullptr);
    if (const qsizetype dot = name.indexOf('.'); dot != -1) name.truncate(dot);
    if (const qsizetype at = name.indexOf('@'); at != -1) name.truncate(at);
    if (!std::setlocale(LC_CTYPE, (name + ".UTF-8").constData()) && !std::setlocale(LC_CTYPE, "C.UTF-8"))
      std::setlocale(LC_CTYPE, "C.utf8");
  }
#endif
}

QString ShownText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // One character: a surrogate pair, or a single unit (a lone half of a pair included).
    const qsizetype length =
        text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    const QString character = text.mid(i, length);
    i += length - 1;
    shown += character != QLatin1String("?") && ByteForm(character) == "?" ? QStringLiteral("?") : character;
  }
  return shown;
}

}  // namespace page
