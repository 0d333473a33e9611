// The formats drawn as pixels, handed to the table as the program starts.
// Every program that links kamojira_core_gui links this file: the library
// asks the linker for its one symbol (core/CMakeLists.txt).
#include "core/formats/format.h"

namespace formats {

extern "C" const bool kamojira_drawn_formats = (SetDrawnMakers({MakePng, PngHeldBytes, PngSize}), true);

}  // namespace formats
