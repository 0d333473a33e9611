#pragma once
// The art layer: what every cell of the grid shows, from the picture's rows.
// Plain C++ with no Qt, below the converter and the window alike, so that the
// same choices give the same cells in both.
//
//   rows -> cell statistics  the page's one pixel, or the exact mean of the
//                            pixels whose centres lie in the cell, and the
//                            means of its parts (a cell's sub-cells) where a
//                            glyph is chosen by shape
//        -> tone             levels, brightness, contrast, gamma, invert
//        -> glyph and colours the ramp, ascii by shape, blocks, half, braille,
//                            the custom text; the ink's colour and the
//                            background's chosen together, so that a cell
//                            shows the picture's light
//
// With no choice (Choices::Neutral) every cell is the page's own: the pixel
// the page samples, its ramp glyph and colour (convert/page.h). The rows come
// in top to bottom and a cell row goes out as soon as its pixel rows are in,
// so that a picture decoded as a stream of rows is never held whole; only
// levels auto, which needs the whole grid's luma first, holds the grid's cell
// statistics until the last row (CellStream::HeldBytes says how much).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace art {

// A colour, 0 to 255 a channel, in the picture's own sRGB.
struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// The colour of a 32-bit 0xffRRGGBB word, and back.
inline Rgb RgbOf(uint32_t word) { return {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)}; }
inline uint32_t WordOf(Rgb c) { return 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }

// Luma Y' = 0.299 R + 0.587 G + 0.114 B, rounded, 0 to 255.
inline int Luma(Rgb c) { return (299 * c.red + 587 * c.green + 114 * c.blue + 500) / 1000; }

// A decoded picture: rows of 32-bit 0xffRRGGBB words, bytesPerLine apart.
struct Picture {
  const uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  size_t bytesPerLine = 0;
  const uint32_t* Row(int y) const { return reinterpret_cast<const uint32_t*>(bits + size_t(y) * bytesPerLine); }
};

// The selection in the picture's pixels.
struct Selection {
  float left = 0, top = 0, width = 0, height = 0;
};

// The grid as the page counts it: columnBound is W - 1 (W the width field's
// value, which may have a fraction) and rowBound round16(H - 1); the cells
// are the whole numbers 0..columnBound by 0..rowBound. The page's point
// sampling reads the bounds, the cells' areas only the counts.
struct Grid {
  double columnBound = -1;
  int rowBound = -1;
  static Grid OfCounts(int columns, int rows) { return {double(columns) - 1, rows - 1}; }
  int Columns() const;
  int Rows() const { return rowBound >= 0 ? rowBound + 1 : 0; }
};

// The page's three modes: glyphs alone, ramp glyphs in colour, the custom
// text in colour.
enum class Mode { Mono, Color, Text };

// Where a cell's colour comes from. Default is the point for the ramp and the
// mean for the symbols chosen by shape, which need the cell's area.
enum class Sample { Default, Point, Average };
enum class Symbols { Ramp, Ascii, Blocks, Half, Braille };
// The ramp's glyphs: the page's nine, the printable ASCII ordered by the
// face's measured ink, or the user's own (emptiest first).
enum class Ramp { Page, Coverage, Own };
enum class Background { Dark, Light };

// Every art choice; each member's default is neutral. The converter's options
// and the preview's art panel fill the same one.
struct Choices {
  Sample sample = Sample::Default;
  Symbols symbols = Symbols::Ramp;
  bool fill = false;  // a background colour per cell
  Ramp ramp = Ramp::Page;
  std::u32string ownRamp;  // Ramp::Own: the user's glyphs, emptiest first
  bool levelsAuto = false;  // the cells' 1st to 99th percentile of luma stretched over 0..255
  int brightness = 0;  // -100..100
  int contrast = 0;    // -100..100
  double gamma = 1;    // 0.1..10; above 1 lightens the middle tones
  bool invert = false;
  Background background = Background::Dark;
  bool textFlow = false;  // the custom text one character a cell

  // True when the cells are the page's own: every member neutral, a value
  // equal to the neutral one included (an own ramp that is the page's nine,
  // --sample point with the ramp). A front end then need not use this layer.
  bool Neutral() const;
  // Whether the cell's area is read (the mean and the parts' means).
  bool Averaged() const;
};

// The page's nine ramp glyphs, emptiest first.
inline constexpr char32_t kPageRamp[] = U" .:|/0$#@";

// One character of the custom text and the columns it takes: 2 for an East
// Asian wide or full-width character, 0 for a combining mark (it is left out
// of a flowing text), 1 otherwise.
struct TextChar {
  char32_t code = U'@';
  int columns = 1;
};
// The columns a character takes, as the formats' drawing counts them.
int ColumnsOf(char32_t code);
std::vector<TextChar> TextOf(const std::u32string& text);

// What one run makes.
struct Job {
  Mode mode = Mode::Color;
  std::vector<TextChar> text = {{U'@', 1}};  // Mode::Text's custom text
  Choices choices;
  Grid grid;
  Selection selection;
  int pictureWidth = 0, pictureHeight = 0;
};

// What one cell shows. glyph is a code point, or kWholeText (the custom text
// whole, as the page writes it in every cell), or kCovered (the second column
// of the wide character in the cell before it: write nothing). ink is the
// glyph's colour (Mode::Mono: the one ink, white, or black on a light
// background); background is the cell's own when hasBackground, else the
// format's.
struct Cell {
  static constexpr char32_t kWholeText = 0xFFFFFFFF;
  static constexpr char32_t kCovered = 0;
  char32_t glyph = U' ';
  Rgb ink;
  Rgb background;
  bool hasBackground = false;
  bool operator==(const Cell& o) const {
    return glyph == o.glyph && ink == o.ink && hasBackground == o.hasBackground &&
           (!hasBackground || background == o.background);
  }
};

struct RowStats;  // parts.h: a cell row's statistics

// How a picture's stored rows stand to its upright ones (an EXIF
// orientation): swapped, the stored rows are the upright columns; reverseX,
// a stored row runs from the upright right (or, swapped, bottom) edge;
// reverseY, the stored rows come from the upright bottom (or, swapped,
// right) edge.
struct Turn {
  bool swapped = false, reverseX = false, reverseY = false;
  bool Upright() const { return !swapped && !reverseX && !reverseY; }
};

// The cells of a job from the picture's rows, top to bottom. Memory holds the
// cell rows whose pixel rows are coming in (one, or two where a point sample
// lies outside its cell's rows), or, with levels auto, the grid's statistics.
class CellStream {
 public:
  // sink(row, cells, count) takes each cell row, top to bottom, once; it
  // returns true to stop the run.
  using RowSink = std::function<bool(int row, const Cell* cells, size_t count)>;

  // A stream of a picture's stored rows, turned upright as `turn` says: a
  // turn that brings the rows upside down or across holds every cell row's
  // sums until the end (HeldBytes counts them), and the cells go out at
  // Finish.
  CellStream(const Job& job, RowSink sink, Turn turn = {});
  ~CellStream();
  CellStream(const CellStream&) = delete;
  CellStream& operator=(const CellStream&) = delete;

  // The picture rows the cells read lie in first..last: any other row may be
  // left out of Add (every row when first > last).
  int FirstRow() const;
  int LastRow() const;

  // The stored rows and columns the cells read, in the stream's turn
  // (first > last: none); any other may be left out of Add.
  struct Span {
    int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
  };
  Span StoredSpan() const;

  // Stored row y of the picture, its stored width of words; y ascending,
  // each at most once (rows left out count as not read). Returns true when
  // the sink stopped the run.
  bool Add(int y, const uint32_t* row);
  // After the last row: the rows still held go out, made of what came (the
  // pixels of rows that never came count as black, a point never read as
  // outside the picture). Returns true when stopped.
  bool Finish();
  // All of a picture's rows, then Finish.
  bool AddAll(const Picture& picture);

  // The bytes the stream holds at most, for a job, before it is made.
  static double HeldBytes(const Job& job, Turn turn = {});

 private:
  struct State;
  friend void EachRowStats(const Job&, const Picture&, const std::function<void(int, const RowStats&)>&);
  std::unique_ptr<State> state_;
};

// All cells of a picture held whole, row by row (the preview's and the
// tests' way): the same cells as a CellStream fed every row.
std::vector<Cell> CellsOf(const Job& job, const Picture& picture);

}  // namespace art
