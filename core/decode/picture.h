#pragma once
// Loading a picture file: the one way a picture enters the program, for the
// window and the command-line converter alike. No widgets.
#include "core/base/limits.h"
#include "core/cells/sampling.h"
#include "core/decode/picture_file.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace decode {

struct LoadedPicture : LoadStatus {
  // RGB32, opaque (transparent pixels lie on the back colour), upright by its
  // EXIF orientation, the first frame of an animation; null on failure. Every
  // pixel is one the decoder wrote, or black where the format leaves a pixel
  // unset (a colour index beyond the table, a run-length skip: index 0).
  QImage image;
};

// Loads the picture file at path. Only a regular file is read: a FIFO or a
// device would block, or never end.
LoadedPicture LoadPicture(const QString& path, QRgb backColour, const MemoryGate& gate = {});

// Loads a picture held in memory (read from standard input).
LoadedPicture LoadPicture(const QByteArray& data, QRgb backColour, const MemoryGate& gate = {});

// The size a picture file's header gives, without decoding it; nothing when
// it is no regular file or no picture.
std::optional<QSize> PictureSize(const QString& path);

// Whether the first bytes of a file (a few KiB) may begin a picture that some
// reader decodes; false means that no more of it needs to be read.
bool MayBeAPicture(const QByteArray& start);

// The size of the picture a file beginning with `start` holds, from its
// header, where that size bounds the whole file's data (decode::MostDataBytes,
// core/decode/arriving.h): a format of one picture read whole (BMP, the PNM
// family, XBM, XPM, TGA, WBMP). Nothing for the others: PNG and JPEG, whose
// ends are known as they arrive, and the formats whose files hold further
// frames or pictures after the one shown (GIF, TIFF, WebP, MNG, icons).
std::optional<QSize> SizeBoundingTheFile(const QByteArray& start);

// A loaded picture's pixels as the cells sample them: its RGB32 rows.
inline sampling::Picture PixelsOf(const QImage& image) {
  return {image.constBits(), image.width(), image.height(), image.bytesPerLine()};
}

// The picture on its back colour as opaque RGB32, in place where its format
// allows (the image is taken, not copied).
QImage OnBackColour(QImage image, QRgb backColour);

}  // namespace decode
