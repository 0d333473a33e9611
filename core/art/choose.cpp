// Each cell's glyph and colours from its statistics: the ramp, the custom
// text, ascii by shape, blocks, half and braille. The ink's colour and the
// background are chosen with the glyph, so that what the cell shows (the
// glyph's ink times its colour, plus the background where there is no ink)
// is the picture's light.
#include "core/art/parts.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace art {

namespace {

// The ink a character is taken to have when the face data lacks it (a wide
// character's, say): about a dense ASCII glyph's.
constexpr int kUnknownInk = 64;
// How far apart a fixed glyph's colour (the ramp's, the custom text's) and
// its cell's background stand with --fill, where the cell's light leaves the
// room: enough for the glyph to show while the cell keeps its light.
constexpr double kGlyphContrast = 64;

int clampByte(double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); }

// The colour that, as ink (0..255) over `paper`, shows `light`.
uint8_t inkColour(int light, int ink, int paper) {
  if (ink <= 0) return uint8_t(light);
  return uint8_t(clampByte((255.0 * light - (255.0 - ink) * paper) / ink));
}

// The two colours that best draw a cell's parts (`colours`, count of them)
// with a glyph whose ink on each part is inks[q] (0..255): the least-squares
// ink colour and background, each channel on its own, clamped.
void twoColours(const Rgb* colours, const int16_t* inks, int count, Rgb& ink, Rgb& background) {
  double A = 0, C = 0, E = 0, p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  for (int k = 0; k < count; ++k) {
    const double a = inks[k] / 255.0;
    A += a * a;
    C += a * (1 - a);
    E += (1 - a) * (1 - a);
    const double v[3] = {double(colours[k].red), double(colours[k].green), double(colours[k].blue)};
    for (int c = 0; c < 3; ++c) {
      p[c] += a * v[c];
      q[c] += (1 - a) * v[c];
    }
  }
  const double det = A * E - C * C;
  int f[3], b[3];
  for (int c = 0; c < 3; ++c) {
    if (det > 1e-9) {
      f[c] = clampByte((E * p[c] - C * q[c]) / det);
      b[c] = clampByte((A * q[c] - C * p[c]) / det);
    } else {  // no ink, or ink alike on every part: one colour
      const double mean = (p[c] + q[c]) / count;
      f[c] = b[c] = clampByte(mean);
    }
  }
  ink = {uint8_t(f[0]), uint8_t(f[1]), uint8_t(f[2])};
  background = {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2])};
}

// The block element of each set of quadrants: bit 3 the upper left, 2 the
// upper right, 1 the lower left, 0 the lower right.
constexpr char32_t kQuadrantGlyph[16] = {U' ',      U'\u2597', U'\u2596', U'\u2584', U'\u259D', U'\u2590',
                                         U'\u259E', U'\u259F', U'\u2598', U'\u259A', U'\u258C', U'\u2599',
                                         U'\u2580', U'\u259C', U'\u259B', U'\u2588'};

// Braille's bit for the dot at column s (0, 1) and row t (0..3).
int brailleBit(int s, int t) {
  static const int kBits[2][4] = {{0, 1, 2, 6}, {3, 4, 5, 7}};
  return kBits[s][t];
}

}  // namespace

Chooser::Chooser(const Job& job) : job_(job), parts_(PartsFor(job.choices)) {
  const Choices& c = job_.choices;
  neutral_ = c.Neutral();
  mono_ = job_.mode == Mode::Mono;
  light_ = c.background == Background::Light;
  paper_ = light_ ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  pen_ = light_ ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  if (c.ramp == Ramp::Own && !c.ownRamp.empty()) ramp_.assign(c.ownRamp.begin(), c.ownRamp.end());
  else if (c.ramp == Ramp::Coverage) ramp_ = CoverageRamp();
  else ramp_.assign(std::begin(kPageRamp), std::end(kPageRamp) - 1);
  for (const char32_t g : ramp_) rampInk_.push_back(InkOf(g, kUnknownInk));
  switch (c.symbols) {
    case Symbols::Ascii:
      shapes_ = AsciiShapes(parts_);
      fitShapes();
      break;
    case Symbols::Blocks: {
      // In one ink the candidates are the halves, the quadrants, the full
      // block and the shades; two colours split the quadrants instead.
      if (!mono_) break;
      for (const Shape& s : BlockShapes(parts_)) {
        const char32_t g = s.code;
        const bool quadrant = g >= 0x2596;
        const bool half = g == 0x2580 || g == 0x2584 || g == 0x258C || g == 0x2590;
        const bool shade = g >= 0x2591 && g <= 0x2593;
        if (quadrant || half || g == 0x2588 || shade) shapes_.push_back(s);
      }
      Shape space;
      space.ink.assign(size_t(parts_.Count()), 0);
      shapes_.insert(shapes_.begin(), space);
      break;
    }
    case Symbols::Half:
      for (const Shape& s : BlockShapes(parts_))
        if (s.code == 0x2580 || s.code == 0x2584 || s.code == 0x2588) shapes_.push_back(s);
      shapes_.insert(shapes_.begin(), Shape{U' ', std::vector<int16_t>(size_t(parts_.Count()), 0), 0});
      break;
    case Symbols::Braille:
      for (int d = 0; d < 256; ++d) braille_.push_back(BrailleShape(d, parts_));
      break;
    case Symbols::Ramp: break;
  }
}

void Chooser::Row(const RowStats& stats, const Tone& tone, Cell* out) {
  if (neutral_) {
    // The page's own cell: its point's colour and ramp glyph; a point
    // outside the picture is white with the glyph "0".
    for (size_t j = 0; j < stats.colour.size(); ++j) {
      const bool inside = stats.inside[j];
      const Rgb c = inside ? stats.colour[j] : Rgb{255, 255, 255};
      Cell& cell = out[j];
      cell = Cell{};
      cell.ink = mono_ ? Rgb{255, 255, 255} : c;
      cell.glyph = job_.mode == Mode::Text ? Cell::kWholeText
                   : inside ? kPageRamp[(c.red + c.green + c.blue) / 86]
                            : kPageRamp[5];
    }
    return;
  }
  switch (job_.choices.symbols) {
    case Symbols::Ascii: return asciiRow(stats, tone, out);
    case Symbols::Blocks: return blocksRow(stats, tone, out);
    case Symbols::Half: return halfRow(stats, tone, out);
    case Symbols::Braille: return brailleRow(stats, tone, out);
    case Symbols::Ramp: break;
  }
  rampRow(stats, tone, out);
}

namespace {
// A cell's colour as the art reads it: a point outside the picture is white.
Rgb colourOf(const RowStats& stats, size_t j, const Tone& tone) {
  return tone(stats.inside[j] ? stats.colour[j] : Rgb{255, 255, 255});
}
}  // namespace

// How much ink a light asks for: the light itself on a dark background, its
// darkness on a light one.
char32_t Chooser::rampGlyph(Rgb c) const {
  const int n = int(ramp_.size());
  if (job_.choices.ramp == Ramp::Page || (job_.choices.ramp == Ramp::Own && job_.choices.ownRamp.empty())) {
    const int sum = c.red + c.green + c.blue;
    return ramp_[size_t((light_ ? 765 - sum : sum) / 86)];
  }
  const int luma = Luma(c), wanted = light_ ? 255 - luma : luma;
  if (job_.choices.ramp == Ramp::Own) return ramp_[size_t(std::min(n - 1, wanted * n / 256))];
  // The measured ramp: the glyph whose ink is nearest the light, the densest
  // glyph standing for white.
  const int target = (wanted * rampInk_.back() + 127) / 255;
  size_t best = 0;
  for (size_t k = 1; k < ramp_.size(); ++k)
    if (std::abs(rampInk_[k] - target) < std::abs(rampInk_[best] - target)) best = k;
  return ramp_[best];
}

// In colour without a background the glyph's ink bounds the light a cell can
// show: the ramp's glyph, or the first after it in the ramp whose ink shows
// the cell's brightest channel (darkest on a light background), or the
// densest.
char32_t Chooser::carrying(char32_t glyph, Rgb c) const {
  const int most = light_ ? 255 - std::min({c.red, c.green, c.blue}) : std::max({c.red, c.green, c.blue});
  size_t k = size_t(std::find(ramp_.begin(), ramp_.end(), glyph) - ramp_.begin());
  size_t densest = k;
  for (; k < ramp_.size(); ++k) {
    if (rampInk_[k] >= most) return ramp_[k];
    if (rampInk_[k] > rampInk_[densest]) densest = k;
  }
  return densest < ramp_.size() ? ramp_[densest] : glyph;
}

// The colours of a cell whose glyph has `ink` (0..255) and whose light is
// `mean`: with --fill an ink colour and a background apart by the glyph's
// contrast, the cell's light kept; else the ink colour that shows the light
// over the format's background.
void Chooser::colours(Rgb mean, int ink, Cell& cell) const {
  if (mono_) {
    cell.ink = pen_;
    return;
  }
  if (!job_.choices.fill) {
    cell.ink = {inkColour(mean.red, ink, paper_.red), inkColour(mean.green, ink, paper_.green),
                inkColour(mean.blue, ink, paper_.blue)};
    return;
  }
  // m = k F + (1 - k) B with F - B = dir * D: F = m + dir (1 - k) D and
  // B = m - dir k D, D as large as the glyph's contrast where both stay in
  // 0..255, each channel on its own so that each keeps its light.
  const double k = ink / 255.0;
  auto room = [&](double m, int dir) {
    const double up = dir > 0 ? (255 - m) / std::max(1e-9, 1 - k) : m / std::max(1e-9, 1 - k);
    const double down = dir > 0 ? m / std::max(1e-9, k) : (255 - m) / std::max(1e-9, k);
    return std::min(up, down);
  };
  const double luma = Luma(mean);
  int dir = light_ ? -1 : 1;
  if (room(luma, dir) < kGlyphContrast && room(luma, -dir) > room(luma, dir)) dir = -dir;
  auto pair = [&](uint8_t m, uint8_t& f, uint8_t& b) {
    const double d = std::min(kGlyphContrast, room(m, dir));
    f = uint8_t(clampByte(m + dir * (1 - k) * d));
    b = uint8_t(clampByte(m - dir * k * d));
  };
  pair(mean.red, cell.ink.red, cell.background.red);
  pair(mean.green, cell.ink.green, cell.background.green);
  pair(mean.blue, cell.ink.blue, cell.background.blue);
  cell.hasBackground = true;
}

void Chooser::rampRow(const RowStats& stats, const Tone& tone, Cell* out) {
  const size_t columns = stats.colour.size();
  const bool flow = job_.mode == Mode::Text && job_.choices.textFlow;
  int wholeInk = kUnknownInk;
  if (job_.mode == Mode::Text && !job_.text.empty()) {
    int sum = 0;
    for (const TextChar& t : job_.text) sum += InkOf(t.code, kUnknownInk);
    wholeInk = sum / int(job_.text.size());
  }
  // A flowing text's characters that take columns.
  std::vector<TextChar> flowing;
  if (flow)
    for (const TextChar& t : job_.text)
      if (t.columns > 0) flowing.push_back(t);
  for (size_t j = 0; j < columns; ++j) {
    const Rgb c = colourOf(stats, j, tone);
    Cell& cell = out[j];
    cell = Cell{};
    if (job_.mode != Mode::Text) {
      cell.glyph = rampGlyph(c);
      if (!mono_ && !job_.choices.fill) cell.glyph = carrying(cell.glyph, c);
      colours(c, InkOf(cell.glyph, kUnknownInk), cell);
    } else if (!flow || flowing.empty()) {
      cell.glyph = Cell::kWholeText;
      colours(c, wholeInk, cell);
    } else {
      const TextChar& t = flowing[flow_ % flowing.size()];
      if (t.columns == 2 && j + 1 >= columns) {  // a wide character starts the next row; this cell stays blank
        cell.glyph = U' ';
        colours(c, 0, cell);
        continue;
      }
      ++flow_;
      cell.glyph = t.code;
      colours(c, InkOf(t.code, kUnknownInk), cell);
      if (t.columns == 2) {
        Cell& covered = out[++j];
        covered = cell;
        covered.glyph = Cell::kCovered;
      }
    }
  }
}

namespace {

// Each glyph's ink against a cell's parts at once: dots[g] = sum of
// ink[g][q] * y[q], the inks a matrix of glyphs by parts (N of them).
template <int N>
void dotsOf(const int16_t* matrix, size_t glyphs, const int16_t* y, int32_t* dots) {
  for (size_t g = 0; g < glyphs; ++g) {
    const int16_t* a = matrix + g * N;
    int32_t dot = 0;
    for (int q = 0; q < N; ++q) dot += int32_t(a[q]) * y[q];
    dots[g] = dot;
  }
}

void dotsOf(const int16_t* matrix, size_t glyphs, int count, const int16_t* y, int32_t* dots) {
  switch (count) {
    case 16: return dotsOf<16>(matrix, glyphs, y, dots);
    case 32: return dotsOf<32>(matrix, glyphs, y, dots);
    default: break;
  }
  for (size_t g = 0; g < glyphs; ++g) {
    int32_t dot = 0;
    for (int q = 0; q < count; ++q) dot += int32_t(matrix[g * size_t(count) + size_t(q)]) * y[q];
    dots[g] = dot;
  }
}

}  // namespace

void Chooser::fitShapes() {
  const int count = parts_.Count();
  const size_t glyphs = shapes_.size();
  matrix_.clear();
  aa_.assign(glyphs, 0);
  sum_.assign(glyphs, 0);
  A_.assign(glyphs, 0);
  C_.assign(glyphs, 0);
  E_.assign(glyphs, 0);
  invDet_.assign(glyphs, 0);
  blank_.clear();
  inkLight_.assign(256 * glyphs, 0);
  for (size_t g = 0; g < glyphs; ++g) {
    const Shape& shape = shapes_[g];
    matrix_.insert(matrix_.end(), shape.ink.begin(), shape.ink.end());
    for (const int16_t a : shape.ink) aa_[g] += double(a) * a, sum_[g] += a;
    // In units of the ink's share a = ink / 255: A = sum a^2, S = sum a,
    // C = sum a (1 - a), E = sum (1 - a)^2.
    const double A = aa_[g] / 65025.0, S = sum_[g] / 255.0;
    A_[g] = A;
    C_[g] = S - A;
    E_[g] = count - 2 * S + A;
    const double det = A * E_[g] - C_[g] * C_[g];
    if (det > 1e-9) invDet_[g] = 1 / det;
    else blank_.push_back(g);
    // The ink colour that keeps each light over the format's background,
    // less the background: luma by glyph.
    for (int m = 0; m < 256; ++m)
      inkLight_[size_t(m) * glyphs + g] = int16_t(inkColour(m, shape.total, Luma(paper_)) - Luma(paper_));
  }
}

void Chooser::asciiRow(const RowStats& stats, const Tone& tone, Cell* out) {
  const int count = parts_.Count();
  const size_t columns = stats.colour.size(), glyphs = shapes_.size();
  std::vector<int16_t> y(static_cast<size_t>(count));
  std::vector<Rgb> part(static_cast<size_t>(count));
  std::vector<int32_t> dots(glyphs);
  std::vector<double> costs(glyphs);
  const int paper = Luma(paper_);
  for (size_t j = 0; j < columns; ++j) {
    const Rgb mean = colourOf(stats, j, tone);
    double sumY = 0, sumYY = 0;
    for (int q = 0; q < count; ++q) {
      part[size_t(q)] = tone(stats.inside[j] ? stats.part[j * size_t(count) + size_t(q)] : Rgb{255, 255, 255});
      const int v = Luma(part[size_t(q)]);
      // One ink on a light background draws the parts' darkness.
      y[size_t(q)] = int16_t(mono_ && light_ ? 255 - v : v);
      sumY += y[size_t(q)];
      sumYY += double(y[size_t(q)]) * y[size_t(q)];
    }
    dotsOf(matrix_.data(), glyphs, count, y.data(), dots.data());
    Cell& cell = out[j];
    cell = Cell{};
    // Each glyph's cost less what every glyph's has in common, one loop a
    // way of drawing (so that each runs straight through the glyphs).
    double* const cost = costs.data();
    if (mono_) {
      // One ink: sum (y - ink)^2 less the cell's own sum of y^2.
      for (size_t g = 0; g < glyphs; ++g) cost[g] = aa_[g] - 2.0 * dots[g];
    } else if (job_.choices.fill) {
      // The least-squares ink and background in luma leave sum y^2 less
      // (E p^2 - 2 C p q + A q^2) / det, p = sum a y, q = sum (1 - a) y; a
      // glyph without ink leaves sum y^2 less (sum y)^2 / n.
      for (size_t g = 0; g < glyphs; ++g) {
        const double p = dots[g] / 255.0, q = sumY - p;
        cost[g] = -(E_[g] * p * p - 2 * C_[g] * p * q + A_[g] * q * q) * invDet_[g];
      }
      for (const size_t g : blank_) cost[g] = -sumY * sumY / count;
    } else {
      // The ink colour that keeps the cell's light over the background:
      // sum (y - P - a (F - P))^2 less sum (y - P)^2.
      const int16_t* const f = &inkLight_[size_t(Luma(mean)) * glyphs];
      for (size_t g = 0; g < glyphs; ++g) {
        const double p = dots[g] / 255.0;
        cost[g] = -2.0 * f[g] * (p - paper * sum_[g] / 255.0) + double(f[g]) * f[g] * A_[g];
      }
    }
    // The first glyph within rounding of the least cost: a flat cell, which
    // every glyph fits with its ink the background's colour, stays a space.
    double least = cost[0];
    for (size_t g = 1; g < glyphs; ++g) least = std::min(least, cost[g]);
    size_t best = 0;
    while (cost[best] > least + 1e-6) ++best;
    cell.glyph = shapes_[best].code;
    if (mono_) {
      cell.ink = pen_;
    } else if (job_.choices.fill) {
      twoColours(part.data(), shapes_[best].ink.data(), count, cell.ink, cell.background);
      cell.hasBackground = true;
    } else {
      colours(mean, shapes_[best].total, cell);
    }
  }
}

void Chooser::blocksRow(const RowStats& stats, const Tone& tone, Cell* out) {
  const int count = parts_.Count();
  const size_t columns = stats.colour.size();
  std::vector<Rgb> part(static_cast<size_t>(count));
  for (size_t j = 0; j < columns; ++j) {
    for (int q = 0; q < count; ++q)
      part[size_t(q)] = tone(stats.inside[j] ? stats.part[j * size_t(count) + size_t(q)] : Rgb{255, 255, 255});
    Cell& cell = out[j];
    cell = Cell{};
    if (mono_) {
      size_t best = 0;
      long bestCost = LONG_MAX;
      for (size_t g = 0; g < shapes_.size(); ++g) {
        long cost = 0;
        for (int q = 0; q < count; ++q) {
          const int v = light_ ? 255 - Luma(part[size_t(q)]) : Luma(part[size_t(q)]);
          cost += long(v - shapes_[g].ink[size_t(q)]) * (v - shapes_[g].ink[size_t(q)]);
        }
        if (cost < bestCost) bestCost = cost, best = g;
      }
      cell.glyph = shapes_[best].code;
      cell.ink = pen_;
      continue;
    }
    // Two colours: the split of the quadrants into two sides whose means
    // leave the least squared error (the sum of squares less each side's
    // squared sum over its count), each side's colour its quadrants' mean.
    // A split and its reverse are one: the quadrants with bit 3 clear.
    auto sq = [](const Rgb& c) { return double(c.red) * c.red + double(c.green) * c.green + double(c.blue) * c.blue; };
    double all = 0;
    for (int q = 0; q < 4; ++q) all += sq(part[size_t(q)]);
    int bestMask = 0;
    double bestCost = HUGE_VAL;
    for (int mask = 0; mask < 8; ++mask) {
      double sum[2][3] = {{0, 0, 0}, {0, 0, 0}};
      int n[2] = {0, 0};
      for (int q = 0; q < 4; ++q) {
        const int side = (mask >> (3 - q)) & 1;
        sum[side][0] += part[size_t(q)].red, sum[side][1] += part[size_t(q)].green, sum[side][2] += part[size_t(q)].blue;
        ++n[side];
      }
      double cost = all;
      for (int side = 0; side < 2; ++side)
        if (n[side])
          cost -= (sum[side][0] * sum[side][0] + sum[side][1] * sum[side][1] + sum[side][2] * sum[side][2]) / n[side];
      // A split must fit better by more than rounding: a flat cell stays one colour.
      if (cost < bestCost - 1e-6) bestCost = cost, bestMask = mask;
    }
    int sum[2][3] = {{0, 0, 0}, {0, 0, 0}}, n[2] = {0, 0};
    for (int q = 0; q < 4; ++q) {
      const int side = (bestMask >> (3 - q)) & 1;
      sum[side][0] += part[size_t(q)].red, sum[side][1] += part[size_t(q)].green, sum[side][2] += part[size_t(q)].blue;
      ++n[side];
    }
    Rgb side[2];
    for (int k = 0; k < 2; ++k)
      if (n[k])
        side[k] = {uint8_t((sum[k][0] + n[k] / 2) / n[k]), uint8_t((sum[k][1] + n[k] / 2) / n[k]),
                   uint8_t((sum[k][2] + n[k] / 2) / n[k])};
    if (bestMask == 0) {  // one colour: a space on it
      cell.glyph = U' ';
      cell.ink = cell.background = side[0];
      cell.hasBackground = true;
      continue;
    }
    // The lighter side is the ink on a dark background (the darker on a
    // light one), so that the glyphs alone still read.
    const bool reverse = (Luma(side[1]) >= Luma(side[0])) == light_;
    const int ink = reverse ? 0 : 1;
    cell.glyph = kQuadrantGlyph[reverse ? 15 - bestMask : bestMask];
    cell.ink = side[ink];
    cell.background = side[1 - ink];
    cell.hasBackground = true;
  }
}

void Chooser::halfRow(const RowStats& stats, const Tone& tone, Cell* out) {
  if (mono_) return blocksRow(stats, tone, out);
  const size_t columns = stats.colour.size();
  for (size_t j = 0; j < columns; ++j) {
    const bool inside = stats.inside[j];
    Cell& cell = out[j];
    cell = Cell{};
    cell.glyph = 0x2580;
    cell.ink = tone(inside ? stats.part[j * 2] : Rgb{255, 255, 255});
    cell.background = tone(inside ? stats.part[j * 2 + 1] : Rgb{255, 255, 255});
    cell.hasBackground = true;
  }
}

void Chooser::brailleRow(const RowStats& stats, const Tone& tone, Cell* out) {
  const int count = parts_.Count();
  const size_t columns = stats.colour.size();
  std::vector<Rgb> part(static_cast<size_t>(count));
  for (size_t j = 0; j < columns; ++j) {
    int luma[8], sum = 0;
    for (int q = 0; q < count; ++q) {
      part[size_t(q)] = tone(stats.inside[j] ? stats.part[j * size_t(count) + size_t(q)] : Rgb{255, 255, 255});
      luma[q] = Luma(part[size_t(q)]);
      sum += luma[q];
    }
    // A dot where the part is lighter than the cell's mean (darker on a light
    // background); in one ink, where it is past the middle.
    int dots = 0;
    for (int t = 0; t < 4; ++t) {
      for (int s = 0; s < 2; ++s) {
        const int v = luma[t * 2 + s];
        const bool on = mono_ ? (light_ ? v < 128 : v >= 128) : (light_ ? v * count < sum : v * count > sum);
        if (on) dots |= 1 << brailleBit(s, t);
      }
    }
    Cell& cell = out[j];
    cell = Cell{};
    cell.glyph = char32_t(0x2800 + dots);
    if (mono_) {
      cell.ink = pen_;
      continue;
    }
    twoColours(part.data(), braille_[size_t(dots)].ink.data(), count, cell.ink, cell.background);
    cell.hasBackground = true;
  }
}

}  // namespace art
