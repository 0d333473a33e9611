// The painter's glyphs drawn in their rows (painter.h): each pixel row of the
// view from the cell rows whose glyph images reach it, in turn from the top,
// each row's own backgrounds first and then its glyphs over what is drawn.
#include "core/formats/painter.h"
#include "core/formats/painter_pixels.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace drawing {

using namespace pixels;

namespace {

// The glyph images kept at most, and their bytes.
constexpr size_t kCachedMasks = 1024;
constexpr double kCachedMaskBytes = 32.0 * 1024 * 1024;

}  // namespace

void ArtPainter::paintGlyphs(double scale, qint64 originX, qint64 originY, QImage& out, const CellsOf& cellsOf) {
  const Axis across{metrics_.cellWidth * scale, columns_}, down{metrics_.rowHeight * scale, rows_, above_ * scale};
  const int width = out.width(), height = out.height();
  const bool monochrome = mode_ == page::CharMode::Monochrome;

  // The glyph images, a small cache of a few scales' glyphs: emptied before
  // a painting takes any, never while it holds them.
  if (masks_.size() > kCachedMasks || maskBytes_ > kCachedMaskBytes) {
    masks_.clear();
    maskBytes_ = 0;
  }
  // This painting's, by glyph: ASCII, the custom text whole, and the others.
  std::array<std::array<const Mask*, 128>, kPhases> ascii{};
  std::array<const Mask*, kPhases> whole{};
  std::unordered_map<uint64_t, const Mask*> others;
  const auto maskOf = [&](char32_t glyph, int phase) -> const Mask* {
    const Mask** m = nullptr;
    if (glyph < 128) m = &ascii[size_t(phase)][glyph];
    else if (glyph == Cell::kWholeText) m = &whole[size_t(phase)];
    else m = &others[uint64_t(glyph) * kPhases + uint64_t(phase)];
    if (!*m) *m = &glyphMask(glyph, scale, phase);
    return *m;
  };

  // The cells across the view: each a run of pixel columns.
  struct Run {
    int begin, end;  // pixel columns of the view
    int32_t cell;    // the index among the cells in view, or kBeyond
    int u;           // the glyph image's column at begin
    int phase;       // where the glyph starts within its first pixel
  };
  std::vector<Run> runs;
  std::vector<double> cellsInView;
  for (int x = 0; x < width;) {
    const double j = across.CellOf(originX + x);
    if (j < 0) {  // the ground left of the art, or all that is right of it
      const int end = originX + x < 0 ? int(std::min<qint64>(width, -originX)) : width;
      runs.push_back({x, end, kBeyond, 0, 0});
      x = end;
      continue;
    }
    // The glyph starts where the cell does, between pixels; its pixels are the cell's.
    const auto [base, phase] = GlyphPlace(j * across.step, kPhases);
    const int end = int(std::min<qint64>(width, across.Edge(j + 1) - originX));
    cellsInView.push_back(j);
    runs.push_back({x, end, int32_t(cellsInView.size() - 1), int(originX + x - base), phase});
    x = end;
  }

  // The rows whose glyphs reach a pixel row: those whose glyph images, from
  // maskTop rows above their cell's top for maskHeight rows, hold it; their
  // cells and each run's glyph image, kept while pixel rows they reach are
  // drawn.
  const auto [maskTop, maskHeight] = maskRows(scale);
  const double reach = std::ceil(double(std::max(maskTop, maskHeight - maskTop)) / std::max(1.0, down.step)) + 1;
  const qint64 artHeight = Height(scale);
  struct Kept {
    double row;
    std::vector<Cell> cells;
    std::vector<const Mask*> masks;  // each run's, or none
    std::vector<int> u;              // the run's column in it at its begin
  };
  std::deque<Kept> kept;  // in row order
  const auto keptRow = [&](double i) -> const Kept* {
    for (const Kept& k : kept)
      if (k.row == i) return &k;
    const Cell* cells = cellsOf(i, cellsInView);
    if (!cells) return nullptr;
    Kept k{i, std::vector<Cell>(cells, cells + cellsInView.size()), std::vector<const Mask*>(runs.size()),
           std::vector<int>(runs.size())};
    for (size_t r = 0; r < runs.size(); ++r) {
      const Run& run = runs[r];
      if (run.cell == kBeyond) continue;
      const char32_t glyph = k.cells[size_t(run.cell)].glyph;
      k.u[r] = run.u;
      if (glyph == Cell::kCovered) {
        // The second column of a wide character: the rest of its image.
        if (r > 0 && runs[r - 1].cell != kBeyond && k.masks[r - 1]) {
          k.masks[r] = k.masks[r - 1];
          k.u[r] = k.u[r - 1] + (run.begin - runs[r - 1].begin);
        }
      } else {
        k.masks[r] = maskOf(glyph, run.phase);
      }
    }
    kept.push_back(std::move(k));
    return &kept.back();
  };
  struct Reaching {
    int v;  // the glyph image's row
    const Kept* row;
  };
  std::vector<Reaching> reaching;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
    const qint64 pixelRow = originY + y;
    reaching.clear();
    double own = -1;  // the cell row whose own pixel rows hold this one
    if (pixelRow >= 0 && pixelRow < artHeight && rows_ >= 1) {
      const double nearest = down.Nearest(pixelRow);
      while (!kept.empty() && kept.front().row < nearest - reach) kept.pop_front();
      for (double i = std::max(0.0, nearest - reach); i <= std::min(rows_ - 1, nearest + reach); ++i) {
        const qint64 v = pixelRow - (down.Edge(i) - maskTop);
        if (v < 0 || v >= maskHeight) continue;
        if (const Kept* row = keptRow(i)) reaching.push_back({int(v), row});
      }
      own = down.CellOf(pixelRow);
    }
    if (reaching.empty()) {
      std::fill(line, line + width, paper_);
      continue;
    }
    for (size_t r = 0; r < runs.size(); ++r) {
      const Run& run = runs[r];
      if (run.cell == kBeyond) {
        std::fill(line + run.begin, line + run.end, paper_);
        continue;
      }
      // Each row in turn, as a browser draws them: its background where the
      // pixel is its own, then its glyph over what is drawn there.
      bool laid = false;  // whether the run's pixels are drawn yet (else the ground)
      for (const Reaching& reached : reaching) {
        const Cell& cell = reached.row->cells[size_t(run.cell)];
        const bool ownRow = reached.row->row == own;
        if (ownRow && cell.hasBackground) {
          std::fill(line + run.begin, line + run.end, RgbWord(cell.background));
          laid = true;
        }
        const Mask* m = reached.row->masks[r];
        if (!m) continue;
        int v = reached.v;
        if (m->shape) {  // a shape fills its own cell alone
          if (!ownRow) continue;
          v = std::min(int(pixelRow - down.Edge(own)), m->height - 1);
        } else if (v >= m->height) {
          continue;  // an image that could not be made
        }
        const uint32_t colour = monochrome ? pen_ : RgbWord(cell.ink);
        const uint8_t* alpha = m->alpha.data() + size_t(v) * size_t(m->width);
        int u = reached.row->u[r];
        if (!laid) {
          for (int x = run.begin; x < run.end; ++x, ++u) line[x] = u < m->width ? Over(paper_, colour, alpha[u]) : paper_;
          laid = true;
        } else {
          for (int x = run.begin; x < run.end && u < m->width; ++x, ++u) line[x] = Over(line[x], colour, alpha[u]);
        }
      }
      if (!laid) std::fill(line + run.begin, line + run.end, paper_);
    }
  }
}

}  // namespace drawing
