#pragma once
// The limits every part of the program shares.

namespace base {

// The largest side of a picture: what the view and the selection's 16-bit
// arithmetic handle, the largest picture loaded, and the largest side of a
// picture written (what picture viewers and Qt's own reader take).
inline constexpr int kLargestSide = 32767;

}  // namespace base
