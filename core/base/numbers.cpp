/*
 * Reads number texts into doubles and 16-bit integers, and prints values back as text. Every
 * reading goes through normalise, which checks the grammar and strips blanks and commas, and then
 * parse, which converts what is left under Qt's C locale. A failure travels as an empty optional
 * until Value turns it into 0. IsNumeric and Value each parse the text afresh.
 */
#include "core/base/numbers.h"

#include <QLocale>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace numbers {
namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads the number grammar; on success gives the text with blanks and group
// separators removed and the exponent letter as "e", ready for a C-locale parse.
std::optional<QString> normalise(const QString& text) {
  qsizetype i = 0, n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  while (n > i && isBlank(text[n - 1])) --n;
  QString out;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) out += text[i++];
  bool digits = false;
  // Commas are dropped wherever they follow a first digit, without checking group sizes: "1,2,,3"
  // gives "123", while ",5" fails.
  while (i < n && (isDigit(text[i]) || (text[i] == u',' && digits))) {
    if (text[i] != u',') { out += text[i]; digits = true; }
    ++i;
  }
  if (i < n && text[i] == u'.') {
    out += u'.';
    ++i;
    while (i < n && isDigit(text[i])) { out += text[i++]; digits = true; }
  }
  // Digits on either side of the point will do, so "5." and ".5" get past this test and "." does
  // not.
  if (!digits) return std::nullopt;
  if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
    out += u'e';
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) out += text[i++];
    bool expDigits = false;
    while (i < n && isDigit(text[i])) { out += text[i++]; expDigits = true; }
    if (!expDigits) return std::nullopt;
  }
  // Leftovers, such as an inner blank or a second point, reject the whole text.
  if (i != n) return std::nullopt;
  return out;
}

std::optional<double> parse(const QString& text) {
  const auto clean = normalise(text);
  if (!clean) return std::nullopt;
  bool ok = false;
  const double v = QLocale::c().toDouble(*clean, &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// C's "%.*G", printed under the C locale so that the decimal point is ".".
QString gText(double value, int precision) {
  if (value == 0) value = 0;  // no "-0"
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  // uselocale switches the calling thread only; the previous locale must be put back before
  // returning.
  const locale_t previous = uselocale(cLocale);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", precision, value);
  uselocale(previous);
  return QString::fromLatin1(buffer);
}

}  // namespace

bool IsNumeric(const QString& text) { return parse(text).has_value(); }

double Value(const QString& text) { return parse(text).value_or(0.0); }

QString DoubleText(double value) { return gText(value, 15); }

QString FloatText(float value) { return gText(static_cast<double>(value), 7); }

QString IntegerText(int16_t value) { return QString::number(value); }

QString GroupedDigits(qint64 value) {
  const QString digits = QString::number(value);
  const qsizetype first = digits.startsWith(u'-') ? 1 : 0;
  QString out = digits.left(first);
  for (qsizetype i = first; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 288147 gets one at index 3. The
    // first test keeps -123 from becoming "-,123".
    if (i > first && (digits.size() - i) % 3 == 0) out += u',';
    out += digits[i];
  }
  return out;
}

std::optional<int16_t> Round16(double x) {
  if (std::isnan(x)) return std::nullopt;
  const double r = std::nearbyint(x);  // the default rounding mode sends halves to even
  // The range is tested after rounding: 32767.4 passes as 32767, but 32767.5 rounds to 32768 and
  // is refused, as are infinities.
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int16_t>(r);
}

int16_t Round16Saturated(double x) {
  if (const auto r = Round16(x)) return *r;
  // Only refused values arrive here; NaN compares false and gives -32768.
  return x > 0 ? int16_t(32767) : int16_t(-32768);
}

std::optional<int16_t> TextToInteger(const QString& text) {
  const auto v = parse(text);
  if (!v) return std::nullopt;
  return Round16(*v);
}

}  // namespace numbers
