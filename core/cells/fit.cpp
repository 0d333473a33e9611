/*
 * Moves a negative origin to zero first, so that the cuts at the far edges measure from the moved
 * corner.
 */
#include "core/cells/fit.h"

namespace view {

sampling::Selection FitIntoPicture(sampling::Selection r, float pictureWidth, float pictureHeight) {
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (float(r.left + r.width) > pictureWidth) r.width = pictureWidth - r.left;
  if (float(r.top + r.height) > pictureHeight) r.height = pictureHeight - r.top;
  return r;
}

}  // namespace view
