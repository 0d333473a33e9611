#pragma once
// The faces the painter draws in and what their cells measure: the page's
// shape (as a browser lays the page out) or the formats' (cells twice as tall
// as wide), for the preview's view and the PNG format. Qt Gui, no widgets.
#include <QFont>
#include <QString>
#include <cstdint>

namespace drawing {

// How a cell is laid out.
enum class CellShape {
  // As a browser lays the page out: the desktop's fixed-width face at the
  // size a browser gives the page's <FONT SIZE=1> around <PRE> (x-small of
  // the 13-pixel monospace default in a page without a document type: 9
  // pixels); a row is as tall as the tallest face its glyphs take.
  Page,
  // As the web page, the SVG and the PNG draw the art: their font at their
  // size, every cell twice as tall as wide, so that the art keeps the
  // picture's proportions.
  TrueProportions,
};

// The face a painter draws in.
struct Face {
  static constexpr int kPixelSize = 9;  // the page's

  QFont font;  // at its pixel size
  CellShape cellShape = CellShape::Page;

  // The width of a text at 100 %, unrounded, as a browser places the next
  // character after it.
  double Advance(const QString& text) const;

  static Face Of(const QFont& face);  // the page's shape
  static Face System();               // QFontDatabase::systemFont(FixedFont), the page's shape
  static Face True();                 // the formats' families, cells twice as tall as wide
};

// A row of RGB32 pixels as a picture's row: RGB888, or Grayscale8 in monochrome.
void PackRow(const uint32_t* from, int width, bool monochrome, uchar* to);

// What a face's cells measure for a cell text.
struct Metrics {
  double cellWidth = 0;  // the text's advance
  double rowHeight = 0;
  double baseline = 0;   // below a row's top
};
Metrics MetricsOf(const Face& face, const QString& text);

}  // namespace drawing
