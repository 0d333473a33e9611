#pragma once
// Fitting a dragged rectangle into the picture, for the selection's release
// and the command-line converter's region alike.
#include "core/cells/sampling.h"

namespace view {

// A rectangle that sticks out left of or above the picture moves in whole
// (its size is kept); one that sticks out right or below is cut at the edge.
// Sums are rounded to single precision before they are compared.
sampling::Selection FitIntoPicture(sampling::Selection rectangle, float pictureWidth, float pictureHeight);

}  // namespace view
