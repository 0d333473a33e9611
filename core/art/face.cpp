// The face's glyphs on a grid of parts, from the shapes measured once
// (face.inc, made by make_face.py): nothing is drawn at run time.
#include "core/art/parts.h"

#include <algorithm>
#include <iterator>

namespace art {

namespace face {
// One measured glyph: its ink row by row from the top, 8 values to a row. The tables of these must
// stand in code order, since the lookups below index them by code minus the first code.
struct Shape {
  char32_t code;
  uint8_t ink[128];
};
#include "core/art/face.inc"
static_assert(kShapeWidth * kShapeHeight == 128, "a shape holds 8 x 16 parts");
// 0x7E - 0x20 + 1 = 95. The count is checked here, the order of the entries is not.
static_assert(sizeof kAsciiShapes / sizeof kAsciiShapes[0] == 95, "the printable ASCII");
static_assert(sizeof kBlockShapes / sizeof kBlockShapes[0] == 32, "U+2580..U+259F");
static_assert(sizeof kBrailleDotShapes / sizeof kBrailleDotShapes[0] == 8, "the eight dots");
}  // namespace face

namespace {

// A measured shape's ink on the parts of a grid: each part the rounded mean
// of the measured parts it covers (the grid divides 8 x 16).
Shape onParts(const face::Shape& measured, PartGrid parts) {
  Shape shape;
  shape.code = measured.code;
  // Both divisions must come out even, or the last columns or rows of the shape go unread. A 4 x 8
  // grid gives w = 2 and h = 2.
  const int w = face::kShapeWidth / parts.across, h = face::kShapeHeight / parts.down;
  shape.ink.resize(size_t(parts.Count()));
  int all = 0;
  for (int t = 0; t < parts.down; ++t) {
    for (int s = 0; s < parts.across; ++s) {
      int sum = 0;
      for (int y = t * h; y < (t + 1) * h; ++y)
        for (int x = s * w; x < (s + 1) * w; ++x) sum += measured.ink[y * face::kShapeWidth + x];
      // Adding half the area rounds the mean half up: over 8 measured parts a sum of 20 gives (20
      // + 4) / 8 = 3.
      shape.ink[size_t(t * parts.across + s)] = int16_t((sum + w * h / 2) / (w * h));
      all += sum;
    }
  }
  // Taken from the raw sum, not from the rounded parts, so a glyph's total is the same on every
  // grid and agrees with totalInk.
  shape.total = (all + 64) / 128;
  return shape;
}

int totalInk(const face::Shape& measured) {
  int all = 0;
  for (const uint8_t v : measured.ink) all += v;
  return (all + 64) / 128;
}

}  // namespace

std::vector<Shape> AsciiShapes(PartGrid parts) {
  std::vector<Shape> shapes;
  for (const face::Shape& s : face::kAsciiShapes) shapes.push_back(onParts(s, parts));
  return shapes;
}

std::vector<Shape> BlockShapes(PartGrid parts) {
  std::vector<Shape> shapes;
  for (const face::Shape& s : face::kBlockShapes) shapes.push_back(onParts(s, parts));
  return shapes;
}

Shape BrailleShape(int dots, PartGrid parts) {
  // The braces zero the ink that the dots are added to. Bit n of dots selects dot shape n, so dots
  // must stay within 0..255.
  face::Shape pattern{char32_t(0x2800 + dots), {}};
  for (int n = 0; n < 8; ++n) {
    if (!(dots & (1 << n))) continue;
    // Where dots overlap the ink saturates: 200 + 100 becomes 255, where a bare uint8_t would wrap
    // to 44.
    for (int k = 0; k < 128; ++k)
      pattern.ink[k] = uint8_t(std::min(255, pattern.ink[k] + face::kBrailleDotShapes[n].ink[k]));
  }
  return onParts(pattern, parts);
}

int InkOf(char32_t code, int unknown) {
  if (code >= 0x20 && code <= 0x7E) return totalInk(face::kAsciiShapes[code - 0x20]);
  if (code >= 0x2580 && code <= 0x259F) return totalInk(face::kBlockShapes[code - 0x2580]);
  // Only the total is wanted, so the coarsest grid will do.
  if (code >= 0x2800 && code <= 0x28FF) return BrailleShape(int(code - 0x2800), {1, 1}).total;
  return unknown;
}

bool InkMap(char32_t code, uint8_t (&ink)[kInkMapWidth * kInkMapHeight]) {
  static_assert(kInkMapWidth == face::kShapeWidth && kInkMapHeight == face::kShapeHeight, "the face data's parts");
  if (code >= 0x2580 && code <= 0x259F) {
    std::copy(std::begin(face::kBlockShapes[code - 0x2580].ink), std::end(face::kBlockShapes[code - 0x2580].ink), ink);
    return true;
  }
  // Returns before ink is touched, so the caller's array keeps its old values on false.
  if (code < 0x2800 || code > 0x28FF) return false;
  std::fill(std::begin(ink), std::end(ink), uint8_t(0));
  for (int n = 0; n < 8; ++n)
    if ((code - 0x2800) & (1u << n))
      for (int k = 0; k < 128; ++k) ink[k] = uint8_t(std::min(255, ink[k] + face::kBrailleDotShapes[n].ink[k]));
  return true;
}

std::vector<BlockRect> BlockRects(char32_t code) {
  std::vector<BlockRect> rects;
  if (code < 0x2580 || code > 0x259F) return rects;
  const uint8_t* ink = face::kBlockShapes[code - 0x2580].ink;
  // Each row's runs of one ink, joined with the same run of the row above.
  std::vector<BlockRect> open;
  // One pass beyond the last row: it finds no runs, so every rectangle still open is moved to
  // rects.
  for (int y = 0; y <= kInkMapHeight; ++y) {
    std::vector<BlockRect> runs;
    for (int x = 0; y < kInkMapHeight && x < kInkMapWidth;) {
      const int v = ink[y * kInkMapWidth + x];
      int end = x + 1;
      while (end < kInkMapWidth && ink[y * kInkMapWidth + end] == v) ++end;
      if (v) runs.push_back({x, y, end, y + 1, v});
      x = end;
    }
    // A run with the same sides and ink as an open rectangle takes over its top and removes it
    // from open. Runs in a row never overlap, so at most one matches. One ink across the full
    // width of rows 8 to 15 ends as the single rectangle 0, 8, 8, 16.
    for (BlockRect& run : runs) {
      for (auto it = open.begin(); it != open.end(); ++it)
        if (it->left == run.left && it->right == run.right && it->ink == run.ink) {
          run.top = it->top;
          open.erase(it);
          break;
        }
    }
    rects.insert(rects.end(), open.begin(), open.end());  // the runs that end above this row
    open = std::move(runs);
  }
  // Rectangles were gathered in the order they ended, so they are sorted by where they start.
  std::sort(rects.begin(), rects.end(),
            [](const BlockRect& a, const BlockRect& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
  return rects;
}

std::vector<char32_t> CoverageRamp() {
  std::vector<std::pair<int, char32_t>> byInk;
  for (const face::Shape& s : face::kAsciiShapes) byInk.emplace_back(totalInk(s), s.code);
  // Stability keeps glyphs of equal ink in table order, so the loop below keeps the first of them.
  std::stable_sort(byInk.begin(), byInk.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<char32_t> ramp;
  // Below any real ink, so a glyph with ink 0 still enters the ramp.
  int last = -1;
  for (const auto& [ink, code] : byInk) {
    if (ink == last) continue;
    ramp.push_back(code);
    last = ink;
  }
  return ramp;
}

}  // namespace art
