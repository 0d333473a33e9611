// The summed-area table and the cells from it.
#include "core/art/summed.h"

#include <algorithm>
#include <new>

namespace art {

// Works in double from the start, so that a huge size gives a large figure and not an overflowed
// int. A 3 by 2 picture takes 4 * 3 * 3 * 4 = 144 bytes.
double SummedArea::BytesFor(int width, int height) {
  return (double(width) + 1) * (double(height) + 1) * 3 * sizeof(uint32_t);
}

bool SummedArea::Build(const Picture& picture) {
  // The old table is dropped before the new one is asked for, and the sizes stay zero until the
  // last pixel is added, so that Built() is false after either early return.
  table_.clear();
  table_.shrink_to_fit();
  width_ = height_ = 0;
  if (picture.width < 1 || picture.height < 1) return false;
  const size_t stride = (size_t(picture.width) + 1) * 3;
  try {
    table_.assign(stride * (size_t(picture.height) + 1), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int y = 0; y < picture.height; ++y) {
    const uint32_t* row = picture.Row(y);
    const uint32_t* above = &table_[size_t(y) * stride];
    // Picture row y fills table row y + 1, and pixel x fills column x + 1. Row 0 and column 0 keep
    // their zeros, so rectangle needs no special case at the top or left edge.
    uint32_t* here = &table_[size_t(y + 1) * stride];
    uint32_t r = 0, g = 0, b = 0;  // this row's sums so far; every sum wraps at 2^32
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t w = row[x];
      r += (w >> 16) & 0xFF;
      g += (w >> 8) & 0xFF;
      b += w & 0xFF;
      const size_t k = size_t(x + 1) * 3;
      here[k] = above[k] + r;
      here[k + 1] = above[k + 1] + g;
      here[k + 2] = above[k + 2] + b;
    }
  }
  width_ = picture.width;
  height_ = picture.height;
  return true;
}

// Parts are crossings of a column span and a row span, so the widest of both give the largest
// part. 16843009 * 255 is 4294967295, the last value that fits in 32 bits.
bool SummedArea::Exact(const Layout& layout) {
  auto widest = [](const Axis& axis) {
    int most = 0;
    for (size_t p = 0; p + 1 < axis.begin.size(); ++p) most = std::max(most, axis.begin[p + 1] - axis.begin[p]);
    return double(most);
  };
  return widest(layout.columns) * widest(layout.rows) <= 16843009.0;
}

void SummedArea::rectangle(int x0, int x1, int y0, int y1, uint64_t* v) const {
  const size_t stride = (size_t(width_) + 1) * 3;
  const uint32_t* top = &table_[size_t(y0) * stride];
  const uint32_t* bottom = &table_[size_t(y1) * stride];
  for (int c = 0; c < 3; ++c) {
    // Taking off the left and the top takes their shared corner off twice, so it is added back.
    // Wraps cancel in unsigned arithmetic: a corner that wrapped to 5 less one of 4294967290 gives
    // 11.
    const uint32_t sum = bottom[size_t(x1) * 3 + size_t(c)] - bottom[size_t(x0) * 3 + size_t(c)] -
                         top[size_t(x1) * 3 + size_t(c)] + top[size_t(x0) * 3 + size_t(c)];
    v[c] = sum;
  }
}

void SummedArea::Sums(const Layout& layout, int i, RowSums& out) const {
  out.Clear(layout);
  const Axis& cols = layout.columns;
  const Axis& rows = layout.rows;
  const int down = layout.parts.down, partColumns = cols.cells * cols.parts;
  for (int t = 0; t < down; ++t) {
    // With down = 2, cell row 3 has parts 6 and 7, and its second part runs from begin[7] to
    // begin[8].
    const int y0 = rows.begin[size_t(i * down + t)], y1 = rows.begin[size_t(i * down + t + 1)];
    if (y0 == y1) continue;
    for (int q = 0; q < partColumns; ++q) {
      const int x0 = cols.begin[size_t(q)], x1 = cols.begin[size_t(q) + 1];
      if (x0 != x1) rectangle(x0, x1, y0, y1, &out.sum[(size_t(t) * size_t(partColumns) + size_t(q)) * 3]);
    }
  }
}

std::vector<Cell> CellsOf(const Job& job, const SummedArea& table, const Picture& picture) {
  return CellsOf(job, table, picture, 1, [](int, const std::function<void(int)>& each) { each(0); });
}

std::vector<Cell> CellsOf(const Job& job, const SummedArea& table, const Picture& picture, int pieces,
                          const RunPieces& run) {
  const Layout layout = LayoutOf(job);
  if (!table.Built() || !SummedArea::Exact(layout)) return {};
  const int columns = layout.columns.cells, count = layout.parts.Count();
  const int across = layout.parts.across, down = layout.parts.down;
  const int cellRows = layout.rows.cells;
  // At least one piece keeps the division in rowOf defined. With 10 cell rows, 3 pieces start at
  // rows 0, 3 and 6, and the last ends at 10.
  pieces = std::max(1, std::min(pieces, cellRows));
  // Piece k works out the cell rows from rowOf(k) up to rowOf(k + 1).
  const auto rowOf = [&](int k) { return int(int64_t(cellRows) * k / pieces); };
  std::vector<RowStats> rows(static_cast<size_t>(cellRows));
  // Each piece counts in its own histogram and fills its own entries of rows, so pieces running at
  // once need no lock.
  std::vector<std::array<uint64_t, 256>> histograms(size_t(pieces), std::array<uint64_t, 256>{});
  run(pieces, [&](int k) {
    RowSums sums;
    std::vector<Rgb> point(static_cast<size_t>(columns)), partPoint;
    std::vector<uint8_t> inside(static_cast<size_t>(columns));
    std::array<uint64_t, 256>& histogram = histograms[size_t(k)];
    for (int i = rowOf(k); i < rowOf(k + 1); ++i) {
      if (layout.averaged) table.Sums(layout, i, sums);
      // The points, read from the picture as the stream reads them.
      const int py = layout.rows.point[size_t(i)];
      for (int j = 0; j < columns; ++j) {
        const int px = layout.columns.point[size_t(j)];
        // A negative point has no pixel in the picture, so the picture is not read there.
        inside[size_t(j)] = py >= 0 && px >= 0;
        point[size_t(j)] = inside[size_t(j)] ? RgbOf(picture.Row(py)[px]) : Rgb{};
      }
      if (!layout.averaged && count > 1) {
        // Cleared for each cell row, so that a point outside the picture does not keep a colour
        // from the row before.
        partPoint.assign(size_t(columns) * size_t(count), Rgb{});
        for (int j = 0; j < columns; ++j) {
          for (int t = 0; t < down; ++t)
            for (int s = 0; s < across; ++s) {
              const int y = layout.rows.partPoint[size_t(i * down + t)];
              const int x = layout.columns.partPoint[size_t(j * across + s)];
              if (x >= 0 && y >= 0)
                partPoint[size_t(j) * size_t(count) + size_t(t * across + s)] = RgbOf(picture.Row(y)[x]);
            }
        }
      }
      StatsOf(layout, i, sums, point, inside, partPoint, rows[size_t(i)]);
      for (int j = 0; j < columns; ++j)
        if (rows[size_t(i)].inside[size_t(j)]) ++histogram[size_t(Luma(rows[size_t(i)].colour[size_t(j)]))];
    }
  });
  Tone tone = Tone::Of(job.choices);
  // Automatic levels need the histogram of the whole picture, so cells are chosen in a second run,
  // after every piece of the first has counted.
  if (job.choices.levelsAuto && !job.choices.Neutral()) {
    std::array<uint64_t, 256> histogram{};
    for (const auto& h : histograms)
      for (size_t v = 0; v < 256; ++v) histogram[v] += h[v];
    const Levels levels = LevelsOf(histogram);
    tone = Tone::Of(job.choices, levels.low, levels.high);
  }
  std::vector<Cell> cells(size_t(columns) * rows.size());
  // A flowing text goes on from row to row: its rows are chosen in order.
  const int choosers = job.mode == Mode::Text && job.choices.textFlow ? 1 : pieces;
  const auto rowOfChooser = [&](int k) { return int(int64_t(cellRows) * k / choosers); };
  run(choosers, [&](int k) {
    // Each piece has its own chooser, gives it the rows in rising order and writes to its own
    // stretch of cells.
    Chooser chooser(job);
    for (int i = rowOfChooser(k); i < rowOfChooser(k + 1); ++i)
      chooser.Row(rows[size_t(i)], tone, &cells[size_t(i) * size_t(columns)]);
  });
  return cells;
}

}  // namespace art
