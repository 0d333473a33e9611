// Where the cells and their parts lie, their statistics from sums, and the tone.
#include "core/art/parts.h"

#include <algorithm>
#include <cmath>

namespace art {

int Grid::Columns() const { return columnBound >= 0 ? int(std::floor(columnBound)) + 1 : 0; }

int PagePoint(float start, float size, double k, double bound, int pixels) {
  const float span = size - 1.0f;
  const double quotient = bound == 0 ? 0.0 : k / bound;
  const float position = static_cast<float>(static_cast<double>(start) + std::floor(quotient * static_cast<double>(span)));
  if (!(position >= 0.0f)) return -1;
  const double whole = std::floor(static_cast<double>(position));
  return whole < pixels ? static_cast<int>(whole) : -1;
}

Axis AxisOf(float start, float size, int cells, int parts, double bound, int pixels) {
  Axis axis;
  axis.cells = cells;
  axis.parts = parts;
  const int count = cells * parts;
  axis.begin.assign(size_t(count) + 1, 0);
  // The part of each pixel whose centre lies in the selection, in order: the
  // first pixel of part p is the first whose part is p or later.
  const double s = start, n = cells, w = size;
  int x = std::max(0, int(std::floor(s)) - 1);
  auto partOf = [&](int px) -> int {
    if (!(w > 0)) return count;
    const double c = (px + 0.5 - s) * n / w;
    if (c < 0) return -1;
    if (!(c < n)) return count;
    const double cell = std::floor(c);
    const int sub = std::min(parts - 1, int(std::floor((c - cell) * parts)));
    return int(cell) * parts + sub;
  };
  int p = 0;
  for (; p <= count; ++p) {
    while (x < pixels && partOf(x) < p) ++x;
    axis.begin[size_t(p)] = x;
  }
  axis.point.resize(size_t(cells));
  for (int k = 0; k < cells; ++k) axis.point[size_t(k)] = PagePoint(start, size, double(k), bound, pixels);
  axis.partPoint.resize(size_t(count));
  for (int q = 0; q < count; ++q) {
    const double centre = s + (q + 0.5) * w / count;
    // A part's centre outside the picture takes the nearest pixel inside.
    axis.partPoint[size_t(q)] = pixels > 0 ? std::clamp(int(std::floor(centre)), 0, pixels - 1) : -1;
  }
  return axis;
}

PartGrid PartsFor(const Choices& choices) {
  switch (choices.symbols) {
    case Symbols::Ramp: return {1, 1};
    case Symbols::Ascii: return choices.fill ? kAsciiFillParts : kAsciiParts;
    case Symbols::Blocks: return {2, 2};
    case Symbols::Half: return {1, 2};
    case Symbols::Braille: return {2, 4};
  }
  return {1, 1};
}

Layout LayoutOf(const Job& job) {
  Layout layout;
  layout.parts = PartsFor(job.choices);
  layout.averaged = job.choices.Averaged();
  const Selection& sel = job.selection;
  layout.columns =
      AxisOf(sel.left, sel.width, job.grid.Columns(), layout.parts.across, job.grid.columnBound, job.pictureWidth);
  layout.rows = AxisOf(sel.top, sel.height, job.grid.Rows(), layout.parts.down, double(job.grid.rowBound),
                       job.pictureHeight);
  return layout;
}

namespace {
// (sum + n / 2) / n, the mean rounded half up. In double precision the
// quotient of these whole numbers (below 2^53, the mean at most 255) is never
// rounded across a whole number, so its floor is the integer quotient; a
// division of doubles is several times cheaper than one of 64-bit integers.
uint8_t meanOf(uint64_t sum, uint64_t n) { return uint8_t(std::floor(double(sum + n / 2) / double(n))); }
}  // namespace

void StatsOf(const Layout& layout, int i, const RowSums& sums, const std::vector<Rgb>& point,
             const std::vector<uint8_t>& pointInside, const std::vector<Rgb>& partPoints, RowStats& out) {
  const Axis& cols = layout.columns;
  const Axis& rows = layout.rows;
  const int across = layout.parts.across, down = layout.parts.down, count = across * down;
  const int partsAcross = cols.cells * across;
  out.Resize(cols.cells, count);
  std::vector<uint64_t> pixels(static_cast<size_t>(count));
  std::vector<const uint64_t*> at(static_cast<size_t>(count));
  for (int j = 0; j < cols.cells; ++j) {
    Rgb* const part = &out.part[size_t(j) * size_t(count)];
    const bool empty = !layout.averaged || rows.Empty(i) || cols.Empty(j);
    if (!layout.averaged) {
      // The cell's colour its page point; each part its own pixel when the
      // cell is read in parts.
      out.colour[size_t(j)] = point[size_t(j)];
      out.inside[size_t(j)] = pointInside[size_t(j)];
      for (int q = 0; q < count; ++q)
        part[q] = count == 1 ? point[size_t(j)] : partPoints[size_t(j) * size_t(count) + size_t(q)];
      continue;
    }
    if (empty) {
      out.colour[size_t(j)] = point[size_t(j)];
      out.inside[size_t(j)] = pointInside[size_t(j)];
      for (int q = 0; q < count; ++q) part[q] = point[size_t(j)];
      continue;
    }
    // Each part's sums and pixel count, then the cell's mean from them all;
    // a part that holds no pixel centre takes the cell's mean.
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (int t = 0; t < down; ++t) {
      const uint64_t h = uint64_t(rows.begin[size_t(i * down + t + 1)] - rows.begin[size_t(i * down + t)]);
      for (int s = 0; s < across; ++s) {
        const int q = j * across + s;
        const uint64_t w = uint64_t(cols.begin[size_t(q) + 1] - cols.begin[size_t(q)]);
        const uint64_t* const v = &sums.sum[(size_t(t) * size_t(partsAcross) + size_t(q)) * 3];
        r += v[0];
        g += v[1];
        b += v[2];
        n += w * h;
        pixels[size_t(t * across + s)] = w * h;
        at[size_t(t * across + s)] = v;
      }
    }
    const Rgb mean{meanOf(r, n), meanOf(g, n), meanOf(b, n)};
    out.colour[size_t(j)] = mean;
    out.inside[size_t(j)] = 1;
    for (int k = 0; k < count; ++k) {
      const uint64_t* const v = at[size_t(k)];
      const uint64_t m = pixels[size_t(k)];
      part[k] = m ? Rgb{meanOf(v[0], m), meanOf(v[1], m), meanOf(v[2], m)} : mean;
    }
  }
}

Tone Tone::Of(const Choices& choices, int low, int high) {
  Tone tone;
  const double contrast = choices.contrast >= 100 ? HUGE_VAL : (100.0 + choices.contrast) / (100.0 - choices.contrast);
  for (int v = 0; v < 256; ++v) {
    double x = v;
    if (high > low) x = (x - low) * 255.0 / (high - low);
    x = std::clamp(x + choices.brightness * 2.55, 0.0, 255.0);
    if (choices.contrast != 0) {
      x = contrast == HUGE_VAL ? (x >= 127.5 ? 255.0 : 0.0) : 127.5 + (x - 127.5) * contrast;
      x = std::clamp(x, 0.0, 255.0);
    }
    if (choices.gamma != 1 && choices.gamma > 0) x = 255.0 * std::pow(x / 255.0, 1.0 / choices.gamma);
    if (choices.invert) x = 255.0 - x;
    tone.table[size_t(v)] = uint8_t(std::lround(std::clamp(x, 0.0, 255.0)));
  }
  return tone;
}

bool Tone::Identity() const {
  for (int v = 0; v < 256; ++v)
    if (table[size_t(v)] != v) return false;
  return true;
}

Levels LevelsOf(const std::array<uint64_t, 256>& histogram) {
  uint64_t total = 0;
  for (const uint64_t n : histogram) total += n;
  if (total == 0) return {};
  // The smallest luma with at least ceil(share * total) cells at or below it.
  auto percentile = [&](uint64_t hundredths) {
    const uint64_t needed = std::max<uint64_t>(1, (total * hundredths + 99) / 100);
    uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += histogram[size_t(v)];
      if (seen >= needed) return v;
    }
    return 255;
  };
  return {percentile(1), percentile(99)};
}

}  // namespace art
