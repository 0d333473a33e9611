#pragma once
// What the benchmarks share: timing, the median, the generated picture, the
// modes' names and choosing a mode on the window as its user does.
#include "app/form/Form1.h"

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

inline double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Varied colours: gradients across the picture with some noise on top, so
// that every glyph and many colour codes occur.
inline QImage generatedPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  uint32_t noise = 2463534242u;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int r = (x * 255 / width + int(noise & 63)) & 255;
      const int g = (y * 255 / height + int((noise >> 8) & 63)) & 255;
      const int b = ((x + y) * 255 / (width + height) + int((noise >> 16) & 63)) & 255;
      line[x] = qRgb(r, g, b);
    }
  }
  return image;
}

inline const char* modeName(page::CharMode mode) {
  switch (mode) {
    case page::CharMode::Monochrome: return "monochrome";
    case page::CharMode::Color: return "colour";
    case page::CharMode::ColorAnyChar: return "colour, any char";
  }
  return "?";
}

inline void selectMode(Form1& form, page::CharMode mode) {
  OptionButton& option = mode == page::CharMode::Monochrome ? form.Option1
                         : mode == page::CharMode::Color    ? form.Option2
                                                            : form.Option3;
  option.setValue(OptionButton::True);
}

}  // namespace bench
