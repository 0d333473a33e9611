/*
 * Makes a character's coverage image by stretching the art layer's ink map over the cell and
 * resampling it by area, with the shares worked out separately across and down and multiplied for
 * each pixel.
 */
#include "core/formats/shape_images.h"

#include "core/art/parts.h"

#include <algorithm>
#include <cmath>

namespace drawing {

namespace {

// Each pixel's share of each of `parts` equal parts of [start, start + size).
std::vector<double> shares(int pixels, double start, double size, int parts) {
  std::vector<double> share(size_t(pixels) * size_t(parts), 0.0);
  for (int x = 0; x < pixels; ++x)
    for (int q = 0; q < parts; ++q) {
      const double from = start + size * q / parts, to = start + size * (q + 1) / parts;
      // A part that misses the pixel gives a negative overlap, held at 0. With start 0.5, size 3
      // and two parts, part 0 spans 0.5 to 2, so pixels 0, 1 and 2 get 0.5, 1 and 0.
      share[size_t(x) * size_t(parts) + size_t(q)] = std::max(0.0, std::min(to, x + 1.0) - std::max(from, double(x)));
    }
  return share;
}

}  // namespace

ShapeImage ShapeImageOf(char32_t code, double width, double height, double offset) {
  constexpr int kAcross = art::kInkMapWidth, kDown = art::kInkMapHeight;
  uint8_t ink[kAcross * kDown] = {};
  art::InkMap(code, ink);
  ShapeImage image;
  // An offset can push the cell's right edge into one more column: width 7.5 at offset 0.75 ends
  // at 8.25 and needs 9.
  image.width = std::max(1, int(std::ceil(width)) + (offset > 0 ? 1 : 0));
  image.height = std::max(1, int(std::ceil(height)));
  const std::vector<double> across = shares(image.width, offset, width, kAcross);
  const std::vector<double> down = shares(image.height, 0, height, kDown);
  image.alpha.resize(size_t(image.width) * size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      double sum = 0;
      for (int t = 0; t < kDown; ++t) {
        const double d = down[size_t(y) * kDown + size_t(t)];
        if (d == 0) continue;
        for (int q = 0; q < kAcross; ++q) sum += d * across[size_t(x) * kAcross + size_t(q)] * ink[t * kAcross + q];
      }
      image.alpha[size_t(y) * size_t(image.width) + size_t(x)] = uint8_t(std::lround(std::min(255.0, sum)));
    }
  return image;
}

}  // namespace drawing
