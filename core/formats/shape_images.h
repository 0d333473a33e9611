#pragma once
// The glyphs the painter draws as shapes rather than from a face: block
// elements and braille patterns fill their cell as the art layer's face data
// has them (a face may draw them wider than a cell, or lack them).
#include <cstdint>
#include <vector>

namespace drawing {

// Whether a character is drawn as its shape: U+2580..U+259F, U+2800..U+28FF.
inline bool IsShape(char32_t code) { return (code >= 0x2580 && code <= 0x259F) || (code >= 0x2800 && code <= 0x28FF); }

// A shape's image for a cell of width x height pixels starting `offset`
// pixels into its first pixel column: each pixel the ink of the shape's parts
// it covers, by their share of it, 0 to 255.
struct ShapeImage {
  int width = 0, height = 0;
  std::vector<uint8_t> alpha;  // row by row
};
ShapeImage ShapeImageOf(char32_t code, double width, double height, double offset);

}  // namespace drawing
