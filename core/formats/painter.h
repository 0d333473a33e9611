#pragma once
// The painter: cells to pixels, for the preview's view and the PNG format.
// Which pixel a cell samples and what glyph and colour it has come from the
// cells' own code (core/cells/sampling.h, core/cells/page.h) or, with art
// choices, from the art layer (core/art/); here they are only turned into
// pixels, and only for the pixels asked for, so that drawing costs what is
// drawn, not what the grid holds. Qt Gui, no widgets: the converter draws
// with it too.
#include "core/art/art.h"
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
using Cell = art::Cell;

// How the art layer's cells are drawn, beyond the page's: on a light ground
// (the one ink black), and with a flowing text's cells one column wide.
struct Tuning {
  bool light = false;
  bool oneColumn = false;
  bool art = false;  // the cells are the art layer's (set by SetArtCells, and for the PNG of a tuned job)
};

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
// images, coloured as each cell is drawn (block elements and braille as their
// shapes, the face data's), or blocks of each cell's colour where a cell is
// too small for a readable glyph (monochrome: the grey that the glyph's ink
// gives the cell; a cell of the art layer's, its light: its ink over its
// background by the glyph's ink).
class ArtPainter {
 public:
  explicit ArtPainter(Face face);

  // The cells Paint draws: those a job samples (its pixels must stay while
  // it is drawn), cellText the custom text as shown, which decides the cells'
  // size in ColorAnyChar.
  void SetJob(const sampling::PageJob& job, const QString& cellText);
  // Or the cells the art layer made, columns x rows of them row by row
  // (they must stay while they are drawn).
  void SetArtCells(const Cell* cells, page::CharMode mode, const QString& cellText, double columns, double rows,
                   Tuning tuning);
  // Nothing to draw: no cells, the black ground.
  void Clear();
  // Only the cells' shape: their text and mode (what PaintRow is handed).
  void SetCells(page::CharMode mode, const QString& cellText, double columns, double rows, Tuning tuning = {});
  const Face& face() const { return face_; }
  // The cells across and down (none after Clear).
  double Columns() const { return columns_; }
  double Rows() const { return rows_; }

  // One cell at 100 %, in pixels; either may have a fraction.
  double CellWidth() const { return metrics_.cellWidth; }
  double CellHeight() const { return metrics_.rowHeight; }
  // The art's width and height in whole pixels at a scale.
  qint64 Width(double scale) const;
  qint64 Height(double scale) const;
  // Cell row i covers the pixel rows RowTop(i) up to RowTop(i + 1) at 100 %.
  qint64 RowTop(double i) const;
  // Whether cells are glyphs at this scale rather than blocks.
  bool DrawsGlyphs(double scale) const;

  // Fills `out` (RGB32) with the job's art at `scale`, its pixel (0, 0)
  // showing the art's pixel `origin`; black beyond the art.
  void Paint(double scale, qint64 originX, qint64 originY, QImage& out);
  // Draws cell row i at 100 % from its cells (every column) into `out`
  // (RGB32, as wide as the art), whose pixel row 0 is the art's pixel row
  // RowTop(i).
  void PaintRow(double i, const Cell* cells, QImage& out);

  // The job's whole art at 100 %, as a picture (RGB888, or Grayscale8 in
  // monochrome); a null image when there is none or the memory cannot be had.
  QImage Picture();

 private:
  struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
  };
  // Row i's cells in the columns given, in their order.
  using LooksOf = std::function<const Cell*(double i, const std::vector<double>& columns)>;
  // A glyph image at a scale, the glyph placed phase quarters of a pixel to
  // the right, as a cell that starts between two pixels places it.
  static constexpr int kPhases = 4;
  const Mask& mask(const QString& text, double scale, int phase);
  Mask renderMask(const QString& text, double scale, int phase) const;
  // A cell's glyph image: its character's, the custom text's, or the shape of
  // a block element or braille pattern.
  const Mask& glyphMask(char32_t glyph, double scale, int phase);
  // The grey of a glyph's ink spread over its cell (monochrome blocks).
  uint32_t inkGrey(char32_t glyph) const;
  void measure(page::CharMode mode, const QString& cellText);
  void paint(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);
  void paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);
  void paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);
  uint32_t blockColour(const Cell& cell) const;

  Face face_;
  sampling::PageJob job_;
  bool hasJob_ = false;
  page::CharMode mode_ = page::CharMode::Monochrome;
  QString cellText_;
  double columns_ = 0, rows_ = 0;
  Metrics metrics_;
  std::array<uint32_t, 256> inkGrey_{};  // monochrome blocks, by glyph
  std::map<std::tuple<QString, double, int>, Mask> masks_;
  double maskBytes_ = 0;
  QString measuredFor_;  // the text metrics_ were measured for
  bool measured_ = false;
  std::vector<Cell> looks_;  // Paint's cells of one row
  const Cell* artCells_ = nullptr;  // the art layer's, instead of the job's
  Tuning tuning_;
  int textInk_ = 64;  // the custom text's ink, 0 to 255
  uint32_t paper_ = 0xFF000000u, pen_ = 0xFFFFFFFFu;  // the ground, and the monochrome ink
};

}  // namespace drawing
