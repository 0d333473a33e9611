// The cell stream: rows in, cell rows out as soon as their pixels are in.
#include "core/art/art.h"

#include "core/art/parts.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace art {

// Turns a picture's pixel rows into rows of cells while they arrive. The state behind the stream
// works out first which pixel rows each cell row reads, adds incoming pixels to the cell rows
// still open, and closes those from the top: sums and points become statistics, statistics become
// glyphs and colours, and these go to the sink. Rows that come upside down or across are gathered,
// and levels auto holds the statistics back, so in both cases the cells go out at Finish. Once the
// sink asks to stop, further rows are ignored.
bool Choices::Neutral() const {
  // An empty own ramp counts as the page's, matching the ramp the chooser falls back to. The
  // measured ramp is not neutral, whatever glyphs it holds.
  const bool pageRamp = ramp == Ramp::Page || (ramp == Ramp::Own && (ownRamp.empty() || ownRamp == kPageRamp));
  return sample != Sample::Average && symbols == Symbols::Ramp && !fill && pageRamp && !levelsAuto &&
         brightness == 0 && contrast == 0 && gamma == 1 && !invert && background == Background::Dark && !textFlow;
}

bool Choices::Averaged() const {
  if (Neutral()) return false;
  // Left to the default, the area is read just for the symbols chosen by shape; the ramp stays
  // with its point.
  if (sample == Sample::Default) return symbols != Symbols::Ramp;
  return sample == Sample::Average;
}

int ColumnsOf(char32_t u) {
  const bool mark = (u >= 0x0300 && u <= 0x036F) || (u >= 0x1AB0 && u <= 0x1AFF) || (u >= 0x1DC0 && u <= 0x1DFF) ||
                    (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE20 && u <= 0xFE2F) || u == 0x200B ||
                    (u >= 0x3099 && u <= 0x309A);
  // Marks are settled first because the ranges overlap: U+3099 also lies in 3041..33FF below and
  // would otherwise take 2 columns instead of 0.
  if (mark) return 0;
  const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0x303E) || (u >= 0x3041 && u <= 0x33FF) ||
                    (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xA000 && u <= 0xA4CF) ||
                    (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
                    (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x1F300 && u <= 0x1F64F) ||
                    (u >= 0x1F900 && u <= 0x1F9FF) || (u >= 0x20000 && u <= 0x3FFFD);
  return wide ? 2 : 1;
}

// Characters of no columns stay in the list; a flowing text drops them when its row is drawn.
std::vector<TextChar> TextOf(const std::u32string& text) {
  std::vector<TextChar> chars;
  for (const char32_t u : text) chars.push_back({u, ColumnsOf(u)});
  return chars;
}

namespace {

// A cell row whose pixels are coming in: its sums and its points.
struct Pending {
  RowSums sums;
  std::vector<Rgb> point;
  // Stays 0 where the point lies outside the picture or its pixel row never came.
  std::vector<uint8_t> pointInside;
  // Filled when the parts are sampled by point, cell after cell: the parts of cell j start at j *
  // count.
  std::vector<Rgb> partPoint;
};

// A pixel row that some cell rows read at one point (their page point, or a
// part's own point), and which.
struct PointRow {
  int y;
  int cellRow;
  int partRow;  // -1 for the cell's page point
};

}  // namespace

// The working half of the stream. Pixels enter through add (upright order) or gatherRow and
// gatherColumn (any order), and leave through emit, one cell row at a time in ascending order.
struct CellStream::State {
  Job job;
  Turn turn;
  // Rows that come upside down or across: every cell row's sums held until the end.
  bool gathered = false;
  Layout layout;
  Chooser chooser;
  RowSink sink;
  std::function<void(int, const RowStats&)> statsSink;  // instead of the cells
  Tone tone;
  bool hold = false;  // levels auto: every row's statistics until the end
  // Set by the sink's answer and not cleared again; after that no cell row reaches the sink.
  bool stopped = false;
  std::deque<Pending> pending;  // cell rows next .. next + size - 1
  // The cell row at the front of pending. Rows below it have gone out and can take no more pixels.
  int next = 0;
  std::vector<int> readyAt;      // the pixel row after which cell row i may go out (a running maximum)
  std::vector<PointRow> points;  // ascending y
  // Moves forward only, which is why add needs its rows in ascending order.
  size_t nextPoint = 0;
  int partRowCursor = 0;  // the part row the last pixel row fell in
  // Filled in emit's order from row 0, so the index is the cell row.
  std::vector<RowStats> held;
  // Luma counts of the cells inside the picture, taken before any tone is applied.
  std::array<uint64_t, 256> histogram{};
  RowStats stats;
  // One row's buffer, written again for the next row: a sink that wants to keep cells must copy
  // them.
  std::vector<Cell> cells;
  // Upright pixel rows. They start as an empty span, first past last, and stay so when no cell
  // reads a pixel.
  int firstRow = 0, lastRow = -1;
  std::vector<uint32_t> flipped;  // a row turned the other way round
  // Across: which cells' points (and parts' points) lie in each picture column, by column.
  std::vector<std::pair<int, int>> pointColumns;               // (x, cell column)
  std::vector<std::array<int, 3>> partPointColumns;             // (x, cell column, part column)

  State(const Job& j, RowSink s, Turn t = {})
      : job(j), turn(t), gathered(t.swapped || t.reverseY), layout(LayoutOf(j)), chooser(j), sink(std::move(s)),
        tone(Tone::Of(j.choices)), hold(j.choices.levelsAuto && !j.choices.Neutral()) {
    const Axis& rows = layout.rows;
    const Axis& cols = layout.columns;
    // One empty column is enough to leave a cell without pixels to average in every cell row, so
    // all the rows then need their page points too.
    bool anyColumnEmpty = false;
    for (int c = 0; c < cols.cells; ++c) anyColumnEmpty = anyColumnEmpty || cols.Empty(c);
    const bool parts = !layout.averaged && layout.parts.Count() > 1;
    readyAt.assign(size_t(rows.cells), -1);
    // Cell rows go out in order, so one waits for those above it: rows ready after pixel rows 5, 9
    // and 7 get 5, 9 and 9.
    int running = -1;
    firstRow = j.pictureHeight;
    auto reads = [&](int y) {
      firstRow = std::min(firstRow, y);
      lastRow = std::max(lastRow, y);
    };
    for (int i = 0; i < rows.cells; ++i) {
      int ready = -1;
      if (layout.averaged && !rows.Empty(i)) {
        ready = rows.End(i) - 1;
        reads(rows.First(i));
        reads(ready);
      }
      const bool pagePoint = !layout.averaged || rows.Empty(i) || anyColumnEmpty;
      // A negative point is outside the picture and asks for no pixel row. A cell row with nothing
      // else to read keeps ready at -1.
      if (pagePoint && rows.point[size_t(i)] >= 0) {
        points.push_back({rows.point[size_t(i)], i, -1});
        ready = std::max(ready, rows.point[size_t(i)]);
        reads(rows.point[size_t(i)]);
      }
      if (parts) {
        for (int t = 0; t < layout.parts.down; ++t) {
          const int y = rows.partPoint[size_t(i * layout.parts.down + t)];
          if (y < 0) continue;
          points.push_back({y, i, t});
          ready = std::max(ready, y);
          reads(y);
        }
      }
      running = std::max(running, ready);
      readyAt[size_t(i)] = running;
    }
    // Both add's cursor and the binary search in gatherRow rely on this order.
    std::stable_sort(points.begin(), points.end(), [](const PointRow& a, const PointRow& b) { return a.y < b.y; });
    cells.resize(size_t(cols.cells));
    // As long as a stored row, which for a swapped picture is the upright height.
    if (!turn.Upright()) flipped.resize(size_t(std::max(1, turn.swapped ? j.pictureHeight : j.pictureWidth)));
    // A swapped picture arrives column by column, so the lookup is turned round: from a picture
    // column to the cells that read it.
    if (turn.swapped) {
      for (int c = 0; c < cols.cells; ++c)
        if (cols.point[size_t(c)] >= 0) pointColumns.push_back({cols.point[size_t(c)], c});
      for (int q = 0; parts && q < cols.cells * layout.parts.across; ++q)
        if (cols.partPoint[size_t(q)] >= 0)
          partPointColumns.push_back({cols.partPoint[size_t(q)], q / layout.parts.across, q % layout.parts.across});
      std::sort(pointColumns.begin(), pointColumns.end());
      std::sort(partPointColumns.begin(), partPointColumns.end());
    }
  }

  // Adds a row's pixels to the sums of part row t of cell row i.
  void addSums(int i, int t, const uint32_t* row) {
    const Axis& cols = layout.columns;
    const int across = layout.parts.across, partColumns = cols.cells * across;
    // Sums lie part row by part row over the whole grid width, three channels each. With 80 cells
    // of 2 parts across, part row 1 starts at 1 * 160 * 3 = 480.
    uint64_t* sums = &pendingRow(i).sums.sum[size_t(t) * size_t(partColumns) * 3];
    for (int q = 0; q < partColumns; ++q) {
      const int x0 = cols.begin[size_t(q)], x1 = cols.begin[size_t(q) + 1];
      // 32 bits are enough for one pixel row of a part, up to 16,843,009 pixels at 255; the totals
      // over many rows need the 64-bit sums.
      uint32_t r = 0, g = 0, b = 0;
      for (int x = x0; x < x1; ++x) {
        const uint32_t w = row[x];
        r += (w >> 16) & 0xFF;
        g += (w >> 8) & 0xFF;
        b += w & 0xFF;
      }
      sums[q * 3] += r;
      sums[q * 3 + 1] += g;
      sums[q * 3 + 2] += b;
    }
  }

  // Takes a row's points for the cell row (or part row) that reads them there.
  void addPoint(const PointRow& at, const uint32_t* row) {
    const Axis& cols = layout.columns;
    const int across = layout.parts.across;
    Pending& p = pendingRow(at.cellRow);
    if (at.partRow < 0) {
      for (int j = 0; j < cols.cells; ++j) {
        const int x = cols.point[size_t(j)];
        // A column outside the picture leaves pointInside at 0.
        if (x < 0) continue;
        p.point[size_t(j)] = RgbOf(row[x]);
        p.pointInside[size_t(j)] = 1;
      }
      return;
    }
    const int count = layout.parts.Count();
    for (int j = 0; j < cols.cells; ++j) {
      for (int s = 0; s < across; ++s) {
        const int x = cols.partPoint[size_t(j * across + s)];
        // With 2 parts across and 4 in all, cell 3, part row 1, column 1 goes to 3 * 4 + 1 * 2 + 1
        // = 15.
        if (x >= 0) p.partPoint[size_t(j) * size_t(count) + size_t(at.partRow * across + s)] = RgbOf(row[x]);
      }
    }
  }

  // The part (of an axis' parts) that pixel v lies in, or -1.
  static int partOf(const Axis& axis, int v) {
    const int parts = int(axis.begin.size()) - 1;
    // Steps back from the first bound past v, which also skips empty parts: with bounds 0, 3, 3,
    // 6, pixel 3 falls in part 2, not the empty part 1, and pixel 6 gives -1.
    const int p = int(std::upper_bound(axis.begin.begin(), axis.begin.end(), v) - axis.begin.begin()) - 1;
    return p >= 0 && p < parts ? p : -1;
  }

  // Upright row y, in any order (the rows come upside down).
  void gatherRow(int y, const uint32_t* row) {
    if (layout.averaged)
      if (const int p = partOf(layout.rows, y); p >= 0) addSums(p / layout.parts.down, p % layout.parts.down, row);
    // The comparison looks at y alone, so the zeros in the key do not matter.
    const auto at = std::equal_range(points.begin(), points.end(), PointRow{y, 0, 0},
                                     [](const PointRow& a, const PointRow& b) { return a.y < b.y; });
    for (auto k = at.first; k != at.second; ++k) addPoint(*k, row);
  }

  // Upright column x, its pixel of upright row y at column[reverseX ? height - 1 - y : y].
  void gatherColumn(int x, const uint32_t* column) {
    const Axis& rows = layout.rows;
    const int height = job.pictureHeight, down = layout.parts.down, across = layout.parts.across;
    const auto pixel = [&](int y) { return column[turn.reverseX ? height - 1 - y : y]; };
    if (layout.averaged) {
      if (const int q = partOf(layout.columns, x); q >= 0) {
        const size_t partColumns = size_t(layout.columns.cells) * size_t(across);
        for (int p = 0; p + 1 < int(rows.begin.size()); ++p) {
          const int y0 = rows.begin[size_t(p)], y1 = rows.begin[size_t(p) + 1];
          if (y0 == y1) continue;
          // A half-open range mirrors with its ends exchanged: at height 10, rows 2..5 become
          // 5..8, so that the sum can run straight through the stored words.
          const int k0 = turn.reverseX ? height - y1 : y0, k1 = turn.reverseX ? height - y0 : y1;
          uint32_t r = 0, g = 0, b = 0;
          for (int k = k0; k < k1; ++k) {
            r += (column[k] >> 16) & 0xFF;
            g += (column[k] >> 8) & 0xFF;
            b += column[k] & 0xFF;
          }
          uint64_t* sums = &pendingRow(p / down).sums.sum[(size_t(p % down) * partColumns + size_t(q)) * 3];
          sums[0] += r;
          sums[1] += g;
          sums[2] += b;
        }
      }
    }
    const auto cellsAt = std::equal_range(pointColumns.begin(), pointColumns.end(), std::pair<int, int>{x, -1},
                                          [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto partsAt = std::equal_range(partPointColumns.begin(), partPointColumns.end(), std::array<int, 3>{x, 0, 0},
                                          [](const auto& a, const auto& b) { return a[0] < b[0]; });
    const int count = layout.parts.Count();
    // A column crosses all the picture's rows, so each point row finds its pixel in it.
    for (const PointRow& at : points) {
      Pending& p = pendingRow(at.cellRow);
      const uint32_t w = pixel(at.y);
      if (at.partRow < 0) {
        for (auto k = cellsAt.first; k != cellsAt.second; ++k) {
          p.point[size_t(k->second)] = RgbOf(w);
          p.pointInside[size_t(k->second)] = 1;
        }
      } else {
        for (auto k = partsAt.first; k != partsAt.second; ++k)
          p.partPoint[size_t((*k)[1]) * size_t(count) + size_t(at.partRow * across + (*k)[2])] = RgbOf(w);
      }
    }
  }

  // Stored row y, turned upright.
  void addStored(int y, const uint32_t* row) {
    if (turn.Upright()) return add(y, row);
    const int width = turn.swapped ? job.pictureHeight : job.pictureWidth;
    // A swapped row is not copied: gatherColumn reads it backwards by index instead.
    if (turn.reverseX && !turn.swapped) {
      std::reverse_copy(row, row + width, flipped.begin());
      row = flipped.data();
    }
    if (!gathered) return add(y, row);
    if (turn.swapped) return gatherColumn(turn.reverseY ? job.pictureWidth - 1 - y : y, row);
    // Gathered but not swapped means reverseY is set, so the row number is mirrored without a
    // test.
    gatherRow(job.pictureHeight - 1 - y, row);
  }

  // The upright columns the cells read: their parts' and their points'.
  void uprightColumns(int& first, int& last) const {
    const Axis& cols = layout.columns;
    first = job.pictureWidth;
    last = -1;
    // Equal outer bounds mean the parts hold no pixel column at all.
    if (layout.averaged && !cols.begin.empty() && cols.begin.front() < cols.begin.back()) {
      first = cols.begin.front();
      last = cols.begin.back() - 1;
    }
    const bool parts = !layout.averaged && layout.parts.Count() > 1;
    for (const std::vector<int>* at : {&cols.point, parts ? &cols.partPoint : nullptr})
      for (size_t k = 0; at && k < at->size(); ++k)
        if ((*at)[k] >= 0) first = std::min(first, (*at)[k]), last = std::max(last, (*at)[k]);
  }

  // Opens cell rows up to i, those between included. i must not be below next, since a row that
  // has gone out has no place in the queue; add tests for this before it calls.
  Pending& pendingRow(int i) {
    while (int(pending.size()) <= i - next) {
      Pending p;
      const int columns = layout.columns.cells, count = layout.parts.Count();
      if (layout.averaged) p.sums.Clear(layout);
      p.point.assign(size_t(columns), Rgb{});
      p.pointInside.assign(size_t(columns), 0);
      if (!layout.averaged && count > 1) p.partPoint.assign(size_t(columns) * size_t(count), Rgb{});
      pending.push_back(std::move(p));
    }
    return pending[size_t(i - next)];
  }

  // Cell row `next` goes out: chosen now, or held for levels auto.
  void emit() {
    // Opens the row if no pixel ever reached it, so that a cell row still goes out when its pixel
    // rows were left out.
    Pending& p = pendingRow(next);
    StatsOf(layout, next, p.sums, p.point, p.pointInside, p.partPoint, stats);
    // Tested before the cells' sink, which is empty when statistics are asked for and could not be
    // called.
    if (statsSink) {
      statsSink(next, stats);
    } else if (hold) {
      for (size_t j = 0; j < stats.colour.size(); ++j)
        if (stats.inside[j]) ++histogram[size_t(Luma(stats.colour[j]))];
      held.push_back(stats);
    } else if (!stopped) {
      // A flowing text carries its position from row to row inside the chooser, so rows must pass
      // through it once each, from the top.
      chooser.Row(stats, tone, cells.data());
      stopped = sink(next, cells.data(), cells.size());
    }
    // Done even after a stop, so that the queue's front and next stay in step and the loops that
    // call emit end.
    pending.pop_front();
    ++next;
  }

  // The order matters: sums and points take the pixels first, and only then do the cell rows that
  // were waiting for row y go out.
  void add(int y, const uint32_t* row) {
    const Axis& rows = layout.rows;
    const int down = layout.parts.down;
    if (layout.averaged) {
      const int partRows = rows.cells * down;
      while (partRowCursor < partRows && rows.begin[size_t(partRowCursor) + 1] <= y) ++partRowCursor;
      // The cursor may rest on a part that starts below y; such a row belongs to no part.
      if (partRowCursor < partRows && rows.begin[size_t(partRowCursor)] <= y && partRowCursor / down >= next)
        addSums(partRowCursor / down, partRowCursor % down, row);
    }
    while (nextPoint < points.size() && points[nextPoint].y < y) ++nextPoint;  // rows left out
    for (; nextPoint < points.size() && points[nextPoint].y == y; ++nextPoint)
      if (points[nextPoint].cellRow >= next) addPoint(points[nextPoint], row);
    while (next < rows.cells && readyAt[size_t(next)] <= y) emit();
  }

  void finish() {
    while (next < layout.rows.cells) emit();
    if (!hold) return;
    const Levels levels = LevelsOf(histogram);
    // Replaces the provisional tone from the constructor. Held rows have not met the chooser
    // before this, so a flowing text starts at their first row.
    tone = Tone::Of(job.choices, levels.low, levels.high);
    for (int i = 0; i < int(held.size()) && !stopped; ++i) {
      chooser.Row(held[size_t(i)], tone, cells.data());
      stopped = sink(i, cells.data(), cells.size());
    }
    // A second call finds nothing left to send.
    held.clear();
  }
};

// The sink may be called in here, before the caller has the stream, so it must not use the stream;
// a stop it asks for is reported by the first Add. Gathered rows wait for Finish instead.
CellStream::CellStream(const Job& job, RowSink sink, Turn turn)
    : state_(std::make_unique<State>(job, std::move(sink), turn)) {
  // Cell rows that read no pixel row go out at once.
  while (!state_->gathered && state_->next < state_->layout.rows.cells &&
         state_->readyAt[size_t(state_->next)] < 0)
    state_->emit();
}

CellStream::Span CellStream::StoredSpan() const {
  const State& s = *state_;
  int first = 0, last = -1;
  s.uprightColumns(first, last);
  const int width = s.job.pictureWidth, height = s.job.pictureHeight;
  // Upright columns of `first`..`last` and rows of FirstRow..LastRow, as the stored picture holds them.
  const auto turned = [](int from, int to, bool reverse, int size, int& a, int& b) {
    a = reverse ? size - 1 - to : from;
    b = reverse ? size - 1 - from : to;
  };
  Span span;
  const Turn& t = s.turn;
  if (!t.swapped) {
    turned(s.firstRow, s.lastRow, t.reverseY, height, span.firstRow, span.lastRow);
    turned(first, last, t.reverseX, width, span.firstColumn, span.lastColumn);
  } else {
    // Swapped, the stored rows are upright columns, so columns and rows change places, with the
    // same mirroring as addStored.
    turned(first, last, t.reverseY, width, span.firstRow, span.lastRow);
    turned(s.firstRow, s.lastRow, t.reverseX, height, span.firstColumn, span.lastColumn);
  }
  return span;
}

// Defined here, where State is complete, as the unique_ptr needs to destroy it.
CellStream::~CellStream() = default;

int CellStream::FirstRow() const { return state_->firstRow; }
int CellStream::LastRow() const { return state_->lastRow; }

bool CellStream::Add(int y, const uint32_t* row) {
  if (!state_->stopped) state_->addStored(y, row);
  return state_->stopped;
}

bool CellStream::Finish() {
  if (!state_->stopped) state_->finish();
  return state_->stopped;
}

bool CellStream::AddAll(const Picture& picture) {
  // Held to the rows the picture has, so that none past its end is read.
  const int first = std::max(0, FirstRow()), last = std::min(picture.height - 1, LastRow());
  for (int y = first; y <= last; ++y)
    if (Add(y, picture.Row(y))) return true;
  return Finish();
}

// An estimate worked in doubles, so that a large grid cannot overflow an int. For 100 columns of 4
// parts a pending row is 9600 bytes of sums, 1500 of points and 100 of flags, 11,200 in all.
double CellStream::HeldBytes(const Job& job, Turn turn) {
  const PartGrid parts = PartsFor(job.choices);
  const double columns = std::max(0, job.grid.Columns()), rows = std::max(0, job.grid.Rows());
  const double count = parts.Count();
  // The layout: both axes' part bounds and points.
  const double layout = (columns * parts.across * 3 + rows * parts.down * 3 + columns + rows + 4) * sizeof(int);
  // Two cell rows coming in (their sums and points), one row's statistics and cells.
  const double pendingRow = columns * count * 3 * sizeof(uint64_t) + columns * (count + 1) * sizeof(Rgb) + columns;
  const double statsRow = columns * (1 + count) * sizeof(Rgb) + columns;
  const double cellsRow = columns * sizeof(Cell);
  // The points' rows, and the glyph candidates.
  const double points = (rows * (parts.down + 1)) * sizeof(PointRow) + rows * sizeof(int);
  const double shapes = 512 * (count * sizeof(int16_t) + sizeof(Shape));
  double held = 0;
  // The same condition that sets hold in the state, and must stay so for the count to match.
  if (job.choices.levelsAuto && !job.choices.Neutral()) held = rows * statsRow + rows * sizeof(RowStats);
  // Rows upside down or across: every cell row's sums, and a row turned round.
  const double gathered = turn.swapped || turn.reverseY ? rows * pendingRow : 2 * pendingRow;
  const double turned = turn.Upright() ? 0 : std::max(job.pictureWidth, job.pictureHeight) * 4.0 + columns * 24;
  return layout + gathered + statsRow + cellsRow + points + shapes + held + turned;
}

void EachRowStats(const Job& job, const Picture& picture, const std::function<void(int, const RowStats&)>& each) {
  // The state is used without the stream, whose constructor could send rows out before statsSink
  // is set.
  CellStream::State state(job, nullptr);
  state.statsSink = each;
  // The statistics are passed on raw, so there are no levels to find at the end.
  state.hold = false;
  const int first = std::max(0, state.firstRow), last = std::min(picture.height - 1, state.lastRow);
  for (int y = first; y <= last; ++y) state.add(y, picture.Row(y));
  state.finish();
}

std::vector<Cell> CellsOf(const Job& job, const Picture& picture) {
  std::vector<Cell> all;
  // The row is copied since its buffer is reused, and false keeps the run going, so cell (row,
  // column) ends at row * columns + column.
  CellStream stream(job, [&](int, const Cell* cells, size_t count) {
    all.insert(all.end(), cells, cells + count);
    return false;
  });
  stream.AddAll(picture);
  return all;
}

}  // namespace art
