#pragma once
// The painter: cells to pixels, for the preview's view and the PNG format.
// Which pixel a cell samples and what glyph and colour it has come from the
// cells' own code (core/cells/sampling.h, core/cells/page.h) or, with art
// choices, from the art layer (core/art/); here they are only turned into
// pixels, and only for the pixels asked for, so that drawing costs what is
// drawn, not what the grid holds. Qt Gui, no widgets: the converter draws
// with it too. Its files by job: the faces and their metrics (face.*), the
// arithmetic of pixels (painter_pixels.h), the set-up, the glyph images,
// the blocks and the whole picture (painter.cpp), the glyphs drawn in their
// rows (painter_glyphs.cpp), and the shapes of block elements and braille
// (shape_images.*).
#include "core/art/art.h"
#include "core/cells/page.h"
#include "core/cells/sampling.h"
#include "core/formats/face.h"
#include "core/formats/fixed_width.h"

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace drawing {

using Look = page::CellWriter::Look;
using Cell = art::Cell;

// How the art layer's cells are drawn, beyond the page's: on a light ground
// (the one ink black), with a flowing text's cells one column wide, and the
// characters of the face that the cells may hold besides the page's (their
// ink's reach beyond a row is measured with the page's).
struct Tuning {
  bool light = false;
  bool oneColumn = false;
  bool art = false;  // the cells are the art layer's (set by SetArtCells, and for the PNG of a tuned job)
  std::u32string glyphs;
};
// The tuning of art made with these choices in a mode (none when they are
// neutral); cellText the custom text as shown.
Tuning TuningOf(const art::Choices& choices, page::CharMode mode, const QString& cellText);

// Draws the art at a scale (1 is 100 %): glyphs from a small cache of glyph
// images, coloured as each cell is drawn (block elements and braille as their
// shapes, the face data's, filling their cells), or, where a cell is too
// small for a readable glyph, blocks of each cell's colour times its glyph's
// cover (the share of the cell its ink would light), so that the art from
// afar is as bright as its glyphs (a cell of the art layer's: its ink over
// its background by the glyph's ink). A glyph is placed in its row as a
// browser places it and is never cut at its cell's top or bottom: ink that
// reaches beyond the row lies over the rows beside it, and the art has room
// above its first row and below its last for what their glyphs reach beyond
// them. The rows are drawn in turn, as a browser draws the web page: each
// row's backgrounds (a cell's own fills the cell's rows) and then its glyphs,
// over the rows above it.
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
  // Only the cells' shape: their text and mode (what PaintRows is handed).
  void SetCells(page::CharMode mode, const QString& cellText, double columns, double rows, Tuning tuning = {});
  const Face& face() const { return face_; }
  // The cells across and down (none after Clear).
  double Columns() const { return columns_; }
  double Rows() const { return rows_; }

  // One cell at 100 %, in pixels; either may have a fraction.
  double CellWidth() const { return metrics_.cellWidth; }
  double CellHeight() const { return metrics_.rowHeight; }
  // A row's baseline below its top at 100 %, where its glyphs are drawn.
  double Baseline() const { return metrics_.baseline; }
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
  // showing the art's pixel `origin`; the ground beyond the art.
  void Paint(double scale, qint64 originX, qint64 originY, QImage& out);
  // Draws the art's pixel rows from `top` on at 100 % into `out` (RGB32, as
  // wide as the art), from each cell row's cells (every column) that
  // rowCells gives: every row whose glyphs reach those pixel rows (its own,
  // and Reach() rows above and below it).
  void PaintRows(qint64 top, const std::function<const Cell*(double row)>& rowCells, QImage& out);

  // The job's whole art at 100 %, as a picture (RGB888, or Grayscale8 in
  // monochrome); a null image when there is none or the memory cannot be had.
  QImage Picture();

 private:
  // A glyph image, from rows above its cell's top pixel row down to as far
  // below its cell's bottom as its ink may reach (maskRows); or a shape's,
  // from its cell's top, drawn on its cell's own rows alone.
  struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
    bool shape = false;
  };
  // Row i's cells in the columns given, in their order (nothing for a row not at hand).
  using CellsOf = std::function<const Cell*(double i, const std::vector<double>& columns)>;
  // A glyph image at a scale, the glyph placed phase quarters of a pixel to
  // the right, as a cell that starts between two pixels places it.
  static constexpr int kPhases = 4;
  const Mask& mask(const QString& text, double scale, int phase);
  Mask renderMask(const QString& text, double scale, int phase) const;
  Mask renderMask(const QString& text, double scale, int phase, int top, int height, int width) const;
  // A cell's glyph image: its character's, the custom text's, or the shape of
  // a block element or braille pattern.
  const Mask& glyphMask(char32_t glyph, double scale, int phase);
  // The glyph images' rows above a cell and their height at a scale.
  std::pair<int, int> maskRows(double scale) const;
  void measure(page::CharMode mode, const QString& cellText, const std::u32string* tuned);
  void paint(double scale, qint64 originX, qint64 originY, QImage& out, const CellsOf& cellsOf);
  void paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out, const CellsOf& cellsOf);
  void paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out, const CellsOf& cellsOf);
  // A cell of the art layer's seen from afar: its ink over its ground by its glyph's ink.
  uint32_t blockColour(const Cell& cell) const;

  Face face_;
  sampling::PageJob job_;
  bool hasJob_ = false;
  page::CharMode mode_ = page::CharMode::Monochrome;
  QString cellText_;
  double columns_ = 0, rows_ = 0;
  Metrics metrics_;
  int above_ = 0, below_ = 0;         // the ink's reach beyond a row at 100 %
  std::array<uint8_t, 256> cover_{};  // the blocks' share of their colour, by glyph (the custom text's at 0)
  std::map<std::tuple<QString, double, int>, Mask> masks_;
  double maskBytes_ = 0;
  // What metrics_ were measured for: the text, whether as the custom text,
  // and whether tuned with which glyphs.
  QString measuredFor_;
  bool measuredAnyChar_ = false, measuredTuned_ = false;
  std::u32string measuredGlyphs_;
  bool measured_ = false;
  std::vector<Cell> cells_;         // Paint's cells of one row
  const Cell* artCells_ = nullptr;  // the art layer's, instead of the job's
  Tuning tuning_;
  int textInk_ = 64;  // the custom text's ink, 0 to 255 (the face data's)
  uint32_t paper_ = 0xFF000000u, pen_ = 0xFFFFFFFFu;  // the ground, and the monochrome ink
};

}  // namespace drawing
