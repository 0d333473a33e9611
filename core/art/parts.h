#pragma once
// The art layer's steps one by one, for the stream (art.cpp), a front end
// that has its own sums (the preview's summed-area table) and the tests:
// where each cell and each of its parts lies in the picture, the statistics
// of a cell row from its sums, the tone, and the choice of glyph and colours.
#include "core/art/art.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace art {

// ---- Where the cells lie ---------------------------------------------------------

// The page's point sampling along one axis: index k of 0..bound samples
// start + floor(k / bound * (size - 1)), the quotient in double precision and
// size - 1 in single; a bound of 0 samples the first pixel. Then the pixel
// that position lies on, or -1 outside 0..pixels - 1.
int PagePoint(float start, float size, double k, double bound, int pixels);

// One axis of the grid: `cells` cells of `parts` parts each, the selection's
// span divided evenly among the cells and each cell's among its parts. A
// pixel belongs to the part its centre lies in: pixel x is in cell
// floor(c) and part floor((c - floor(c)) * parts) of it, where
// c = (x + 0.5 - start) * cells / size in double precision, when
// 0 <= c < cells. The parts are runs of whole pixels, in order.
struct Axis {
  int cells = 0;
  int parts = 1;                // per cell
  std::vector<int> begin;       // part p holds pixels begin[p] .. begin[p + 1] - 1
  std::vector<int> point;       // each cell's page point, or -1 outside
  std::vector<int> partPoint;   // each part's own point: the pixel at its centre, the nearest inside; -1 with no pixels
  int First(int cell) const { return begin[size_t(cell * parts)]; }
  int End(int cell) const { return begin[size_t((cell + 1) * parts)]; }
  bool Empty(int cell) const { return First(cell) == End(cell); }
};
Axis AxisOf(float start, float size, int cells, int parts, double bound, int pixels);

// The parts a cell is read in: one for the ramp and the custom text, the
// halves for half, the quadrants for blocks, braille's 2 x 4 dots, the
// shape grid for ascii.
struct PartGrid {
  int across = 1, down = 1;
  int Count() const { return across * down; }
};
PartGrid PartsFor(const Choices& choices);
// The shape grids that ascii reads a cell on: with a background of its own
// the two colours draw finer shapes; glyphs alone match best on coarser parts.
inline constexpr PartGrid kAsciiParts = {4, 4};
inline constexpr PartGrid kAsciiFillParts = {4, 8};

struct Layout {
  Axis columns, rows;
  PartGrid parts;
  bool averaged = false;  // the cell's area is read; else its points
};
Layout LayoutOf(const Job& job);

// ---- What a cell row holds ---------------------------------------------------------

// A cell row's statistics: each cell's colour (its exact mean, rounded; or
// its point) and its parts' colours, parts.Count() a cell, left to right and
// top to bottom; inside is false for a cell that reads as a point outside
// the picture.
struct RowStats {
  std::vector<Rgb> colour;
  std::vector<Rgb> part;
  std::vector<uint8_t> inside;
  void Resize(int columns, int partCount) {
    colour.assign(size_t(columns), Rgb{});
    part.assign(size_t(columns) * size_t(partCount), Rgb{});
    inside.assign(size_t(columns), 0);
  }
};

// The sums of one cell row's parts: red, green and blue of every part,
// summed over its pixels. A front end with sums of its own (a summed-area
// table) fills them and gets the same statistics as the stream.
struct RowSums {
  std::vector<uint64_t> sum;  // (partRow * partsAcross + partColumn) * 3 + channel
  void Clear(const Layout& layout) {
    sum.assign(size_t(layout.columns.cells) * size_t(layout.columns.parts) * size_t(layout.rows.parts) * 3, 0);
  }
};

// The statistics of cell row i from its sums (when the layout is averaged)
// and its points: point[j] is the colour at the page's point of cell j, with
// pointInside[j] false outside the picture; partPoints, when the layout is
// not averaged and reads parts, holds each part's own pixel, parts.Count()
// a cell. A cell that holds no pixel centre takes its point, a part that
// holds none the cell's mean.
void StatsOf(const Layout& layout, int i, const RowSums& sums, const std::vector<Rgb>& point,
             const std::vector<uint8_t>& pointInside, const std::vector<Rgb>& partPoints, RowStats& out);

// Every cell row's statistics of a picture held whole, top to bottom, as the
// stream computes them before it chooses any glyph (the tests' view of the
// means; a front end that keeps them to choose again when only the tone or
// the glyphs' colours change).
void EachRowStats(const Job& job, const Picture& picture, const std::function<void(int, const RowStats&)>& each);

// ---- Tone -------------------------------------------------------------------------

// The tone's steps, in order, as one table of each channel's 0..255:
// levels (low..high stretched over 0..255), brightness (+N * 2.55),
// contrast (around the middle, by (100 + N) / (100 - N); 100 is a threshold),
// gamma (255 * (v / 255) ^ (1 / G)), invert (255 - v). Neutral values leave
// every value as it is.
struct Tone {
  std::array<uint8_t, 256> table;
  static Tone Of(const Choices& choices, int low = 0, int high = 255);
  Rgb operator()(Rgb c) const { return {table[c.red], table[c.green], table[c.blue]}; }
  bool Identity() const;
};

// Levels auto's ends: the 1st and 99th percentile of the inside cells' luma
// in a histogram of 256 (the smallest luma at or below which that share of
// the cells lies). 0 and 255 with no cell.
struct Levels {
  int low = 0, high = 255;
};
Levels LevelsOf(const std::array<uint64_t, 256>& lumaHistogram);

// ---- Glyph and colours --------------------------------------------------------------

// The face's glyphs on a grid of parts: each glyph's ink on every part,
// 0 to 255, and its ink over the whole cell. Made from the face data
// (face.inc), measured once; nothing is drawn.
struct Shape {
  char32_t code = U' ';
  std::vector<int16_t> ink;  // parts.Count() values
  int total = 0;             // the cell's ink, 0 to 255 (the mean of the parts' inks at full size)
};
std::vector<Shape> AsciiShapes(PartGrid parts);  // U+0020..U+007E
std::vector<Shape> BlockShapes(PartGrid parts);  // U+2580..U+259F
Shape BrailleShape(int dots, PartGrid parts);     // U+2800 + dots
// A character's ink over its whole cell, 0 to 255; `unknown` for one the
// face data does not hold.
int InkOf(char32_t code, int unknown);
// The printable ASCII ordered by ink, emptiest first, one glyph for each ink
// (the first in code order where several have the same).
std::vector<char32_t> CoverageRamp();

// The ink of a block element (U+2580..U+259F) or a braille pattern
// (U+2800..U+28FF) on the face data's 8 x 16 parts, row by row from the top:
// what a format that draws shapes itself draws for it. False for any other
// character.
inline constexpr int kInkMapWidth = 8, kInkMapHeight = 16;
bool InkMap(char32_t code, uint8_t (&ink)[kInkMapWidth * kInkMapHeight]);
// A block element as rectangles of its ink map (left and top inclusive,
// right and bottom exclusive, in parts), each of one ink; empty for any other
// character or for a cell without ink.
struct BlockRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int ink = 255;
};
std::vector<BlockRect> BlockRects(char32_t code);

// Chooses every cell's glyph and colours from a row's statistics, row after
// row in order (the custom text flows on from row to row).
class Chooser {
 public:
  explicit Chooser(const Job& job);
  // Cell row i's cells from its statistics, after the tone.
  void Row(const RowStats& stats, const Tone& tone, Cell* out);

 private:
  void rampRow(const RowStats& stats, const Tone& tone, Cell* out);
  void asciiRow(const RowStats& stats, const Tone& tone, Cell* out);
  void blocksRow(const RowStats& stats, const Tone& tone, Cell* out);
  void halfRow(const RowStats& stats, const Tone& tone, Cell* out);
  void brailleRow(const RowStats& stats, const Tone& tone, Cell* out);
  char32_t rampGlyph(Rgb toned) const;
  char32_t carrying(char32_t glyph, Rgb toned) const;
  void colours(Rgb mean, int ink, Cell& cell) const;
  void fitShapes();

  Job job_;
  PartGrid parts_;
  bool neutral_ = false;
  bool mono_ = false;
  bool light_ = false;
  Rgb paper_, pen_;  // the format's background, and Mode::Mono's ink
  std::vector<char32_t> ramp_;
  std::vector<int> rampInk_;       // each ramp glyph's ink, 0 to 255
  std::vector<Shape> shapes_;      // the candidates: ascii's, or blocks' and half's in one ink
  std::vector<Shape> braille_;     // all 256 patterns
  // The candidates' inks as one matrix (glyphs by parts), and what a fit of
  // each needs, a glyph an entry: sum ink^2 and sum ink (0..255 units); in
  // the ink's share a, A = sum a^2, C = sum a (1 - a), E = sum (1 - a)^2 and
  // 1 / (A E - C^2) (0 for a glyph without ink, listed in blank_); the ink
  // colour that shows each luma over the background, less the background
  // (luma by glyph).
  std::vector<int16_t> matrix_;
  std::vector<double> aa_, sum_, A_, C_, E_, invDet_;
  std::vector<size_t> blank_;
  std::vector<int16_t> inkLight_;
  size_t flow_ = 0;                // the next character of a flowing text
};

}  // namespace art
