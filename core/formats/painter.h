#pragma once
// The painter: cells to pixels, for the preview's view and the PNG format.
// Which pixel a cell samples and what glyph and colour it has come from the
// cells' own code (core/cells/sampling.h, core/cells/page.h); here they are
// only turned into pixels, and only for the pixels asked for, so that drawing
// costs what is drawn, not what the grid holds. Qt Gui, no widgets: the
// converter draws with it too.
#include "core/cells/page.h"
#include "core/cells/sampling.h"
#include "core/formats/fixed_width.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace drawing {

using Look = page::CellWriter::Look;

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

// Draws the art at a scale (1 is 100 %): glyphs from a small cache of glyph
// images, coloured as each cell is drawn, or, where a cell is too small for a
// readable glyph, blocks of each cell's colour times its glyph's cover (the
// share of the cell its ink would light), so that the art from afar is as
// bright as its glyphs. A glyph is placed in its row as a browser places it
// and is never cut at its cell's top or bottom: ink that reaches beyond the
// row lies over the rows beside it, drawn after the rows above it as a
// browser draws them, and the art has room above its first row and below its
// last for what their glyphs reach beyond them.
class ArtPainter {
 public:
  explicit ArtPainter(Face face);

  // The cells Paint draws: those a job samples (its pixels must stay while
  // it is drawn), cellText the custom text as shown, which decides the cells'
  // size in ColorAnyChar.
  void SetJob(const sampling::PageJob& job, const QString& cellText);
  // Nothing to draw: no cells, the black ground.
  void Clear();
  // Only the cells' shape: their text and mode (what PaintRow is handed).
  void SetCells(page::CharMode mode, const QString& cellText, double columns, double rows);
  const Face& face() const { return face_; }
  // The cells across and down (none after Clear).
  double Columns() const { return columns_; }
  double Rows() const { return rows_; }

  // One cell at 100 %, in pixels; either may have a fraction.
  double CellWidth() const { return metrics_.cellWidth; }
  double CellHeight() const { return metrics_.rowHeight; }
  // The whole pixels the glyphs' ink reaches above a cell's top and below
  // its bottom at 100 %: the room the art has above its first row and below
  // its last.
  int Above() const { return above_; }
  int Below() const { return below_; }
  // The art's height at 100 %, unrounded: its rows and that room.
  double ArtHeight() const { return rows_ > 0 ? above_ + rows_ * metrics_.rowHeight + below_ : 0; }
  // The art's width and height in whole pixels at a scale.
  qint64 Width(double scale) const;
  qint64 Height(double scale) const;
  // Cell row i covers the pixel rows RowTop(i) up to RowTop(i + 1) at 100 %
  // (RowTop(0) is Above()).
  qint64 RowTop(double i) const;
  // How many rows above and below a row at most have glyphs that reach into it.
  int Reach() const;
  // Whether cells are glyphs at this scale rather than blocks.
  bool DrawsGlyphs(double scale) const;

  // Fills `out` (RGB32) with the job's art at `scale`, its pixel (0, 0)
  // showing the art's pixel `origin`; black beyond the art.
  void Paint(double scale, qint64 originX, qint64 originY, QImage& out);
  // Draws the art's pixel rows from `top` on at 100 % into `out` (RGB32, as
  // wide as the art), from the looks of each cell row's cells (every column)
  // that rowLooks gives: every row whose glyphs reach those pixel rows (its
  // own, and Reach() rows above and below it).
  void PaintRows(qint64 top, const std::function<const Look*(double row)>& rowLooks, QImage& out);

  // The job's whole art at 100 %, as a picture (RGB888, or Grayscale8 in
  // monochrome); a null image when there is none or the memory cannot be had.
  QImage Picture();

 private:
  // A glyph image, from rows above its cell's top pixel row down to as far
  // below its cell's bottom as its ink may reach (maskRows).
  struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
  };
  // The looks of row i's cells in the columns given, in their order.
  using LooksOf = std::function<const Look*(double i, const std::vector<double>& columns)>;
  // A glyph image at a scale, the glyph placed phase quarters of a pixel to
  // the right, as a cell that starts between two pixels places it.
  static constexpr int kPhases = 4;
  const Mask& mask(const QString& text, double scale, int phase);
  Mask renderMask(const QString& text, double scale, int phase) const;
  Mask renderMask(const QString& text, double scale, int phase, int top, int height, int width) const;
  // The glyph images' rows above a cell and their height at a scale.
  std::pair<int, int> maskRows(double scale) const;
  void measure(page::CharMode mode, const QString& cellText);
  void paint(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);
  void paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);
  void paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);

  Face face_;
  sampling::PageJob job_;
  bool hasJob_ = false;
  page::CharMode mode_ = page::CharMode::Monochrome;
  QString cellText_;
  double columns_ = 0, rows_ = 0;
  Metrics metrics_;
  int above_ = 0, below_ = 0;       // the ink's reach beyond a row at 100 %
  std::array<uint8_t, 256> cover_{};  // the blocks' share of their colour, by glyph (the custom text's at 0)
  std::map<std::tuple<QString, double, int>, Mask> masks_;
  QString measuredFor_;  // the text metrics_ were measured for, and whether as the custom text
  bool measuredAnyChar_ = false;
  bool measured_ = false;
  std::vector<Look> looks_;  // Paint's cells of one row
};

}  // namespace drawing
