#pragma once
// The pixel types the decoders, the cells and the formats share, without
// Qt Gui: a pixel as one 32-bit word in the layout of Qt's QRgb (its RGB32
// and ARGB32 pictures hold such words), and the layouts of the rows the
// decoders give, named after Qt's picture formats of the same bytes.
#include <cstdint>

namespace base {

// 0xAARRGGBB; an opaque colour's alpha is 0xFF.
using Rgb32 = uint32_t;

constexpr int RedOf(Rgb32 c) { return int((c >> 16) & 0xFF); }
constexpr int GreenOf(Rgb32 c) { return int((c >> 8) & 0xFF); }
constexpr int BlueOf(Rgb32 c) { return int(c & 0xFF); }
constexpr int AlphaOf(Rgb32 c) { return int(c >> 24); }

constexpr Rgb32 Rgba(int red, int green, int blue, int alpha) {
  return ((uint32_t(alpha) & 0xFF) << 24) | ((uint32_t(red) & 0xFF) << 16) | ((uint32_t(green) & 0xFF) << 8) |
         (uint32_t(blue) & 0xFF);
}
constexpr Rgb32 Rgb(int red, int green, int blue) { return Rgba(red, green, blue, 0xFF); }

// The colour c laid over an opaque back colour by c's alpha, each channel
// rounded to the nearest: opaque. An opaque c stays as it is.
constexpr Rgb32 OverBack(Rgb32 c, Rgb32 back) {
  const uint32_t a = uint32_t(AlphaOf(c));
  const auto blend = [a](uint32_t over, uint32_t under) {
    const uint32_t v = over * a + under * (255 - a) + 128;
    return int((v + (v >> 8)) >> 8);
  };
  return Rgb(blend(uint32_t(RedOf(c)), uint32_t(RedOf(back))), blend(uint32_t(GreenOf(c)), uint32_t(GreenOf(back))),
             blend(uint32_t(BlueOf(c)), uint32_t(BlueOf(back))));
}

// A 16-bit sample as an 8-bit one, rounded to the nearest (x / 257).
constexpr int EightBitsOf(uint32_t sample) {
  const uint32_t x = sample + 128;
  return int((x - (x >> 8)) >> 8);
}

// The layout of a row of pixels, as Qt's picture format of the same name
// holds it: Mono one bit a pixel, the first pixel in the high bit; Indexed8
// a byte a pixel into a colour table; Grayscale8 and Grayscale16 one sample;
// RGB32 and ARGB32 an Rgb32 word (RGB32's alpha is 0xFF); RGBX64 and RGBA64
// four 16-bit samples in the machine's byte order, red first (RGBX64's
// alpha is 0xFFFF).
enum class PixelFormat { Invalid, Mono, Indexed8, Grayscale8, Grayscale16, RGB32, ARGB32, RGBX64, RGBA64 };

constexpr int BitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Invalid: return 0;
    case PixelFormat::Mono: return 1;
    case PixelFormat::Indexed8:
    case PixelFormat::Grayscale8: return 8;
    case PixelFormat::Grayscale16: return 16;
    case PixelFormat::RGB32:
    case PixelFormat::ARGB32: return 32;
    case PixelFormat::RGBX64:
    case PixelFormat::RGBA64: return 64;
  }
  return 0;
}

}  // namespace base
