#pragma once
// A PNG that is not interlaced read as a stream of rows, by the converter's
// own reader (png_reader.h) where it reads the file exactly as libpng, else
// by libpng, set up as Qt's reader sets it up.
#include "core/decode/stream/stream.h"

#include <QIODevice>
#include <memory>

namespace decode {

// The stream of a PNG on the device, its header read, or why there is none.
OpenedStream OpenPngStream(std::unique_ptr<QIODevice> device);

}  // namespace decode
