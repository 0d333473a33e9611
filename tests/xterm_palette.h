#pragma once
// xterm's 256 colours as the terminal draws them, written out here apart from
// the program's own tables: the 16 basic colours (xterm's values), the
// 6 x 6 x 6 cube and the grey ramp; and the nearest of them to a colour.
#include <array>
#include <climits>

namespace xterm {

inline std::array<std::array<int, 3>, 256> Palette() {
  std::array<std::array<int, 3>, 256> p{};
  const int basic[16][3] = {{0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0}, {0, 0, 238},   {205, 0, 205},
                            {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                            {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  for (int i = 0; i < 16; ++i) p[size_t(i)] = {basic[i][0], basic[i][1], basic[i][2]};
  const int level[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 0; i < 216; ++i) p[size_t(16 + i)] = {level[i / 36], level[i / 6 % 6], level[i % 6]};
  for (int i = 0; i < 24; ++i) p[size_t(232 + i)] = {8 + 10 * i, 8 + 10 * i, 8 + 10 * i};
  return p;
}

// The square of the distance between a colour and palette colour i.
inline int Distance(int r, int g, int b, int i) {
  static const auto palette = Palette();
  const auto& q = palette[size_t(i)];
  return (r - q[0]) * (r - q[0]) + (g - q[1]) * (g - q[1]) + (b - q[2]) * (b - q[2]);
}

// The least distance to the colours first to last, and the one at it (-1
// when two are as near).
struct Nearest {
  int index = -1, distance = INT_MAX;
};
inline Nearest NearestOf(int r, int g, int b, int first, int last) {
  Nearest n;
  bool tie = false;
  for (int i = first; i <= last; ++i) {
    const int d = Distance(r, g, b, i);
    if (d < n.distance) n = {i, d}, tie = false;
    else if (d == n.distance) tie = true;
  }
  if (tie) n.index = -1;
  return n;
}

}  // namespace xterm
