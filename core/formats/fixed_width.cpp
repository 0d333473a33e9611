/*
 * Judges cell text from its Unicode characters alone, without asking a font.
 */
#include "core/formats/fixed_width.h"

#include <QChar>
#include <QList>

namespace formats {

int TextColumns(const QString& text) {
  int columns = 0;
  // Goes by code points, not UTF-16 units: U+1F600 is a surrogate pair yet counts once, as two
  // columns.
  for (const char32_t u : text.toUcs4()) {
    const QChar::Category category = QChar::category(u);
    // A text of marks alone sums to 0, which MetricsOf raises to 1.
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || u == 0x200B) continue;
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0x303E) || (u >= 0x3041 && u <= 0x33FF) ||
                      (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xA000 && u <= 0xA4CF) ||
                      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
                      (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x1F300 && u <= 0x1F64F) ||
                      (u >= 0x1F900 && u <= 0x1F9FF) || (u >= 0x20000 && u <= 0x3FFFD);
    columns += wide ? 2 : 1;
  }
  return columns;
}

bool IsCellText(const QString& text) {
  // Single UTF-16 units suffice, since control characters all lie below U+00A0; an empty text
  // passes.
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return false;
  return true;
}

}  // namespace formats
