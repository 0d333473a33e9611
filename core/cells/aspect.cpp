/*
 * Checks size texts and derives one side of a grid from the other by a selection's proportions.
 */
#include "core/cells/aspect.h"

#include "core/base/numbers.h"

#include <cmath>

namespace settings {

bool IsWholeNumberText(const QString& t) {
  if (!numbers::IsNumeric(t)) return false;
  const double v = numbers::Value(t);
  // Printing the value back exposes other spellings: "1,000" reads as 1000 but prints as "1000".
  if (t != numbers::DoubleText(std::floor(v))) return false;
  return !(v < 0);
}

double HeightForWidth(float selectionWidth, float selectionHeight, double width) {
  const float r = selectionHeight / selectionWidth;
  return std::floor(double(r) * width / 2);
}

double WidthForHeight(float selectionWidth, float selectionHeight, int16_t height) {
  return std::floor(double(selectionWidth) / double(selectionHeight) * height * 2);
}

}  // namespace settings
