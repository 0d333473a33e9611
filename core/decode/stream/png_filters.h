#pragma once
// Undoing the filters of a PNG's stored rows, several rows at a time.
//
// Each byte of a row is stored as the difference to a prediction from the
// byte a pixel to its left (a), the byte above it (b) and the byte above that
// left one (c): None predicts 0, Sub a, Up b, Avg (a + b) / 2, Paeth whichever
// of a, b and c lies nearest to a + b - c. Sub, Avg and Paeth chain from pixel
// to pixel along a row, and every filter but None and Sub needs the row above
// undone first.
#include <cstddef>
#include <cstdint>

namespace decode::png {

// How far past the end of the last row undoing may read (never write): the
// buffer holding the rows has this many bytes to spare after them.
inline constexpr size_t kFilterReach = 8;

// Rows undone side by side, at most.
inline constexpr size_t kRowsSideBySide = 4;

// Undoes the filters of `count` consecutive rows, `stride` bytes apart, each a
// filter byte (0 to 4; any other value is taken as None) followed by
// `rowBytes` samples. The first row's samples start at `first`; the row above
// it, a stride before, is undone already (zeros above the picture's first row).
using UndoRows = void (*)(uint8_t* first, size_t stride, size_t rowBytes, size_t count);

// For pixels of `bytesPerPixel` bytes: 1 (any depth up to 8 bits of one
// channel, where a filter's step is one byte), 2, 3, 4, 6 or 8.
UndoRows UndoRowsFor(int bytesPerPixel);

}  // namespace decode::png
