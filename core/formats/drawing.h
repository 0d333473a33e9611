#pragma once
// The art as pixels: what the preview draws, copies and saves, and what the
// PNG format writes. Which pixel a cell samples and what glyph and colour it
// has come from the page's own code (convert/sampling.h, convert/page.h);
// here they are only turned into pixels, and only for the pixels asked for,
// so that drawing costs what is drawn, not what the grid holds. Qt Gui, no
// widgets: the converter draws with it too.
#include "core/cells/job.h"
#include "core/cells/page.h"
#include "core/cells/sampling.h"
#include "core/formats/fixed_width.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRgb>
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
enum class Shape {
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
  Shape shape = Shape::Page;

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

// What the preview shows at one moment: the page that Convert would write
// now, or the reason why it would write none.
struct Art {
  QString reason;  // empty when there is a page
  convert::Grid grid;
  sampling::PageJob job;
  QImage picture;     // keeps alive the pixels that job.picture points into
  QString cellText;   // ColorAnyChar: the custom text as the page's bytes give it back
  double columns = 0;
  double rows = 0;

  bool HasPage() const { return reason.isEmpty(); }
  // The art for the job of a grid over a picture; cellText is the custom
  // text as shown (page::ShownText), used in ColorAnyChar only.
  static Art Of(const convert::Grid& grid, const sampling::PageJob& job, const QImage& picture,
                const QString& cellText);
  static Art Without(const QString& reason);
};

// One cell as the page has it: its text and the colour a browser draws it in
// (white in monochrome, the colour code otherwise).
struct Cell {
  QString text;
  QRgb colour = 0;
  bool operator==(const Cell& other) const { return text == other.text && colour == other.colour; }
};
Cell CellAt(const Art& art, int row, double column);

// The page's bytes, exactly those Convert writes (empty without a page).
QByteArray PageBytes(const Art& art);
// The cells' characters, one line per row, each ended by a line feed.
QString PlainText(const Art& art);

// Draws the art at a scale (1 is 100 %): glyphs from a small cache of glyph
// images, coloured as each cell is drawn, or blocks of each cell's colour
// where a cell is too small for a readable glyph (monochrome: the grey that
// the glyph's ink gives the cell).
class ArtPainter {
 public:
  explicit ArtPainter(Face face);

  // The art, and the custom text and mode that decide the cells' size.
  void SetArt(Art art);
  // Only the cells' shape: their text and mode (what PaintRow is handed).
  void SetCells(page::CharMode mode, const QString& cellText, double columns, double rows);
  const Art& art() const { return art_; }
  const Face& face() const { return face_; }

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

  // Fills `out` (RGB32) with the art at `scale`, its pixel (0, 0) showing the
  // art's pixel `origin`; black beyond the art.
  void Paint(double scale, qint64 originX, qint64 originY, QImage& out);
  // Draws cell row i at 100 % from its cells' looks (every column) into
  // `out` (RGB32, as wide as the art), whose pixel row 0 is the art's pixel
  // row RowTop(i).
  void PaintRow(double i, const Look* looks, QImage& out);

  // The whole art at 100 %, as a picture (RGB888, or Grayscale8 in
  // monochrome); a null image when the memory cannot be had.
  QImage Picture();

 private:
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
  void measure(page::CharMode mode, const QString& cellText);
  void paint(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);
  void paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);
  void paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out, const LooksOf& looksOf);

  Face face_;
  Art art_;
  page::CharMode mode_ = page::CharMode::Monochrome;
  QString cellText_;
  double columns_ = 0, rows_ = 0;
  Metrics metrics_;
  std::array<uint32_t, 256> inkGrey_{};  // monochrome blocks, by glyph
  std::map<std::tuple<QString, double, int>, Mask> masks_;
  QString measuredFor_;  // the text metrics_ were measured for
  bool measured_ = false;
  std::vector<Look> looks_;  // Paint's cells of one row
};

}  // namespace drawing
