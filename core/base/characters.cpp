/*
 * Walks UTF-16 text one code point at a time and hands each code to a callback, which stops the
 * walk by returning false. Replacement, refusal and conversion to code points all go through this
 * one walk, so they agree on what a character is and on what counts as a lone surrogate.
 */
#include "core/base/characters.h"

#include <QChar>

namespace base {
namespace {

// Calls each(code) for every character of text, a pair's two halves as one
// code point and a half standing alone as its own unit's code.
template <typename Each>
void forEachCode(QStringView text, Each each) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    char32_t code = unit;
    // The index moves past the low half here, so that the loop does not visit it again as a lone
    // one.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
      code = QChar::surrogateToUcs4(unit, text[++i].unicode());
    if (!each(code)) return;
  }
}

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

}  // namespace

bool NeverWritten(char32_t code) {
  if (code == u'\t' || code == u'\n' || code == u'\r') return false;
  // The last mask drops the plane and the lowest bit: U+1FFFF & 0xFFFE is 0xFFFE, as for U+1FFFE.
  return isControl(code) || (code >= 0xD800 && code <= 0xDFFF) || (code >= 0xFDD0 && code <= 0xFDEF) ||
         (code & 0xFFFE) == 0xFFFE || code > 0x10FFFF;
}

QString Writable(QStringView text) {
  QString out;
  out.reserve(text.size());
  forEachCode(text, [&](char32_t code) {
    if (NeverWritten(code)) out += QChar(QChar::ReplacementCharacter);
    else out += QStringView(QChar::fromUcs4(code));
    return true;
  });
  return out;
}

bool RefusedInCell(char32_t code) { return isControl(code) || NeverWritten(code); }

std::optional<char32_t> RefusedInCellText(QStringView text) {
  std::optional<char32_t> refused;
  forEachCode(text, [&](char32_t code) {
    if (RefusedInCell(code)) refused = code;
    return !refused;
  });
  return refused;
}

std::u32string CodePoints(QStringView text) {
  std::u32string codes;
  codes.reserve(size_t(text.size()));
  forEachCode(text, [&](char32_t code) {
    codes += code;
    return true;
  });
  return codes;
}

}  // namespace base
