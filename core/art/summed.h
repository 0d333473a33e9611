#pragma once
// A summed-area table of a picture held whole (the preview's): any
// rectangle's sums of red, green and blue in four reads, so that a new grid
// or selection costs its cells, not the picture's pixels. The cells it gives
// are the stream's (CellsOf), byte for byte.
#include "core/art/art.h"
#include "core/art/parts.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace art {

class SummedArea {
 public:
  // The bytes a table of a picture of this size holds: three 32-bit sums a
  // pixel, and a row and a column of zeros.
  static double BytesFor(int width, int height);

  // Makes the table; false, holding nothing, when its memory cannot be had.
  bool Build(const Picture& picture);
  bool Built() const { return width_ > 0; }

  // The sums wrap around at 2^32 and a rectangle's sum comes out exact while
  // it is below that: while no part holds more than 16843009 pixels
  // (2^32 / 255). Whether every part of a layout does.
  static bool Exact(const Layout& layout);

  // Cell row i's sums, as the stream would add them.
  void Sums(const Layout& layout, int i, RowSums& out) const;

 private:
  // Sums of pixels x0..x1 - 1 by y0..y1 - 1 into v[3].
  void rectangle(int x0, int x1, int y0, int y1, uint64_t* v) const;

  std::vector<uint32_t> table_;  // (width + 1) * (height + 1) * 3, row by row
  int width_ = 0, height_ = 0;
};

// Every cell of a job from a table of its picture (which gives the page's
// points where a cell holds no pixel centre): the same cells as
// CellsOf(job, picture). Nothing when the table cannot give them exactly.
std::vector<Cell> CellsOf(const Job& job, const SummedArea& table, const Picture& picture);

// Runs each(piece) for every piece 0..pieces - 1, maybe several at once on
// threads of the caller's, and returns once all have run.
using RunPieces = std::function<void(int pieces, const std::function<void(int piece)>& each)>;
// The same cells, the cell rows worked out in `pieces` runs of rows by run
// (a flowing text's glyphs in one, in order).
std::vector<Cell> CellsOf(const Job& job, const SummedArea& table, const Picture& picture, int pieces,
                          const RunPieces& run);

}  // namespace art
