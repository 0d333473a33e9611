#pragma once
// The size arithmetic of the aspect lock and what the size fields accept,
// shared by the window's size fields and the command-line converter. The rows
// are half of what the selection's proportions alone would give.
#include <QString>
#include <cstdint>

namespace settings {

// Whether a size text is a whole number of 0 or more written the way the
// double text writes it: no sign, blank, leading zero, point or separator.
bool IsWholeNumberText(const QString& text);

// The height for a width: the selection's height over its width as a 32-bit
// float, times the width, halved, in double precision, rounded down.
double HeightForWidth(float selectionWidth, float selectionHeight, double width);

// The width for a height: the selection's width over its height in double
// precision, times the height, doubled, rounded down.
double WidthForHeight(float selectionWidth, float selectionHeight, int16_t height);

}  // namespace settings
