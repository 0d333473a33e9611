#pragma once
// The page that Convert would write, as pixels: what the preview draws, copies
// and saves. Which pixel a cell samples and what glyph and colour it has come
// from the page's own code (convert/sampling.h, convert/page.h); here they are
// only turned into pixels, and only for the pixels asked for, so that drawing
// costs what is drawn, not what the grid holds.
#include "convert/job.h"
#include "convert/page.h"
#include "convert/sampling.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRgb>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace preview {

// The page's face as a browser lays the page out: the desktop's fixed-width
// face at the size a browser gives the page's <FONT SIZE=1> around <PRE>
// (x-small of the 13-pixel monospace default in a page without a document
// type: 9 pixels).
struct PageFace {
  static constexpr int kPixelSize = 9;

  QFont font;     // at kPixelSize
  int ascent = 0;     // the baseline below a row's top, whole pixels
  int rowHeight = 0;  // ascent, descent and line gap, each rounded to whole pixels as a browser rounds them

  // The width of a text at 100 %, unrounded, as a browser places the next
  // character after it.
  double Advance(const QString& text) const;

  static PageFace Of(const QFont& face);
  static PageFace System();  // QFontDatabase::systemFont(FixedFont)
};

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
  explicit ArtPainter(PageFace face);

  void SetArt(Art art);
  const Art& art() const { return art_; }
  const PageFace& face() const { return face_; }

  // One cell at 100 %, in pixels; the width may have a fraction.
  double CellWidth() const { return cellWidth_; }
  double CellHeight() const { return face_.rowHeight; }
  // The art's width and height in whole pixels at a scale.
  qint64 Width(double scale) const;
  qint64 Height(double scale) const;
  // Whether cells are glyphs at this scale rather than blocks.
  bool DrawsGlyphs(double scale) const;

  // Fills `out` (RGB32) with the art at `scale`, its pixel (0, 0) showing the
  // art's pixel `origin`; black beyond the art.
  void Paint(double scale, qint64 originX, qint64 originY, QImage& out);

  // The whole art at 100 %, as a picture to save (RGB888, or Grayscale8 in
  // monochrome); a null image when the memory cannot be had.
  QImage Picture();

 private:
  struct Mask {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
  };
  // A glyph image at a scale, the glyph placed phase quarters of a pixel to
  // the right, as a cell that starts between two pixels places it.
  static constexpr int kPhases = 4;
  const Mask& mask(const QString& text, double scale, int phase);
  Mask renderMask(const QString& text, double cellWidth, double scale, int phase) const;
  void paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out);
  void paintBlocks(double scale, qint64 originX, qint64 originY, QImage& out);

  PageFace face_;
  Art art_;
  std::optional<page::CellWriter> cells_;
  double cellWidth_ = 0;
  std::array<uint32_t, 256> inkGrey_{};  // monochrome blocks, by glyph
  std::map<std::tuple<QString, double, int>, Mask> masks_;
  QString advanceOf_;  // the text cellWidth_ was measured for
};

}  // namespace preview
