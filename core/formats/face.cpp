#include "core/formats/face.h"

#include "core/formats/fixed_width.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>

namespace drawing {

namespace {

// Metrics are read at this many times the page's size, where Qt's 1/64 pixel
// steps are fine enough for the fractions a browser keeps.
constexpr int kFine = 100;

}  // namespace

Face Face::Of(const QFont& base) {
  Face face;
  face.font = base;
  face.font.setPixelSize(kPixelSize);
  return face;
}

Face Face::System() { return Of(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }

Face Face::True() {
  Face face;
  QStringList families;
  for (const char* family : formats::kTrueFamilies) families << QString::fromLatin1(family);
  families << QStringLiteral("monospace");
  face.font.setFamilies(families);
  face.font.setStyleHint(QFont::Monospace);
  face.font.setPixelSize(formats::kTruePixelSize);
  face.cellShape = CellShape::TrueProportions;
  return face;
}

double Face::Advance(const QString& text) const {
  QFont fine = font;
  fine.setPixelSize(font.pixelSize() * kFine);
  return QFontMetricsF(fine).horizontalAdvance(text) / kFine;
}

void PackRow(const uint32_t* from, int width, bool monochrome, uchar* to) {
  for (int x = 0; x < width; ++x) {
    const uint32_t p = from[x];
    if (monochrome) {
      to[x] = uchar(p & 0xFF);
    } else {
      to[3 * x] = uchar(p >> 16);
      to[3 * x + 1] = uchar(p >> 8);
      to[3 * x + 2] = uchar(p);
    }
  }
}

Metrics MetricsOf(const Face& face, const QString& text) {
  QFont fine = face.font;
  fine.setPixelSize(face.font.pixelSize() * kFine);
  const QFontMetricsF primary(fine);
  // A browser rounds each face's ascent and descent to whole pixels.
  const double ascent = qRound(primary.ascent() / kFine), descent = qRound(primary.descent() / kFine);
  Metrics m;
  m.cellWidth = face.Advance(text);
  if (face.cellShape == CellShape::TrueProportions) {
    // Twice the width of the text's columns in the face's own advance (CSS's
    // "ch"), the glyphs centred in the line as CSS centres them.
    m.rowHeight = 2.0 * std::max(1, formats::TextColumns(text)) * face.Advance(QStringLiteral("0"));
    m.baseline = ascent + (m.rowHeight - (ascent + descent)) / 2;
    return m;
  }
  // A row grows to the tallest face its glyphs take: a custom text that the
  // fixed-width face lacks is drawn in a fallback face, often a taller one.
  double top = ascent, bottom = descent;
  QTextLayout layout(text, fine);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont raw = run.rawFont();
    top = std::max(top, double(qRound(raw.ascent() / kFine)));
    bottom = std::max(bottom, double(qRound(raw.descent() / kFine)));
  }
  m.rowHeight = top + bottom + qRound(primary.leading() / kFine);
  m.baseline = top;
  return m;
}

}  // namespace drawing
