#pragma once
// The painter's arithmetic of pixels, shared by its files (painter.cpp,
// painter_glyphs.cpp): where cells lie along an axis, where a glyph starts
// within its first pixel, and colours laid over each other.
#include "core/art/art.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace drawing::pixels {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kBeyond = -2;  // a pixel column beyond the art

// One axis of the art: cell k covers the pixels from Edge(k) up to Edge(k + 1),
// the first from `offset` on (the room above the first row).
struct Axis {
  double step = 0;    // a cell's size in pixels
  double count = 0;   // cells
  double offset = 0;  // pixels before the first cell

  qint64 Edge(double k) const { return static_cast<qint64>(std::floor(offset + k * step + 0.5)); }
  // The cell that pixel x lies in, or -1 beyond the cells.
  double CellOf(qint64 x) const {
    if (!(step > 0) || x < Edge(0) || x >= Edge(count)) return -1;
    return Nearest(x);
  }
  // The cell that pixel x lies in, or the nearest one beyond the cells.
  double Nearest(qint64 x) const {
    if (!(step > 0) || count < 1) return 0;
    double k = std::clamp(std::floor((static_cast<double>(x) + 0.5 - offset) / step), 0.0, count - 1);
    while (k > 0 && Edge(k) > x) --k;
    while (k + 1 < count && Edge(k + 1) <= x) ++k;
    return k;
  }
};

// Where a glyph that starts `start` pixels into the art is drawn: the pixel
// it starts in, and how many quarters of a pixel to the right of it.
inline std::pair<qint64, int> GlyphPlace(double start, int phases) {
  qint64 base = qint64(std::floor(start));
  int phase = int(std::lround((start - double(base)) * phases));
  if (phase == phases) {
    ++base;
    phase = 0;
  }
  return {base, phase};
}

inline uint32_t RgbWord(art::Rgb c) {
  return kBlack | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
}

// The colour drawn at coverage a (0 to 255) of a glyph over the black ground.
inline uint32_t Inked(uint32_t colour, uint32_t a) {
  if (a == 0) return kBlack;
  if (a == 255) return colour;
  const uint32_t r = ((colour >> 16 & 0xFF) * a + 127) / 255, g = ((colour >> 8 & 0xFF) * a + 127) / 255,
                 b = ((colour & 0xFF) * a + 127) / 255;
  return kBlack | r << 16 | g << 8 | b;
}

// A glyph's colour at coverage a laid over what is drawn there already (the
// same as Inked over black).
inline uint32_t Over(uint32_t under, uint32_t colour, uint32_t a) {
  if (under == kBlack) return Inked(colour, a);
  if (a == 0) return under;
  if (a == 255) return colour;
  const auto channel = [&](int shift) {
    return ((colour >> shift & 0xFF) * a + (under >> shift & 0xFF) * (255 - a) + 127) / 255 << shift;
  };
  return kBlack | channel(16) | channel(8) | channel(0);
}

// c * a / 255, rounded, for every channel value c and coverage a: a block's
// channel by table, a cell at a time.
inline const std::array<uint8_t, 256 * 256>& ScaledChannels() {
  static const std::array<uint8_t, 256 * 256> table = [] {
    std::array<uint8_t, 256 * 256> t{};
    for (uint32_t a = 0; a < 256; ++a)
      for (uint32_t c = 0; c < 256; ++c) t[a * 256 + c] = uint8_t((c * a + 127) / 255);
    return t;
  }();
  return table;
}

}  // namespace drawing::pixels
