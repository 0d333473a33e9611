#pragma once
// Reading a JPEG or PNG picture as a stream of rows, keeping only the pixels a
// grid samples: the converter's way to a page without ever holding the whole
// picture. The pixels kept are exactly those the loader gives for the same
// file (the same decoder libraries, set up as Qt's readers set them up, the
// same conversion onto the back colour, upright by the same EXIF orientation).
//
// Which pictures take this way: baseline, extended sequential and progressive
// JPEG (Huffman-coded, grey, YCbCr/RGB or CMYK/YCCK, each component sampled
// at one or two times the others across and down), and PNG that is not
// interlaced (every depth and colour type, except 16-bit RGB with a
// transparent colour, into which Qt's reader decodes more bytes than it
// allocated), read by the converter's own reader (png_reader.h) where it
// reads them exactly as libpng, else by libpng. Everything else
// (arithmetic-coded JPEG, other samplings, interlaced PNG, other formats) is
// loaded whole by LoadPicture.
#include "core/decode/stream/stream.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

namespace decode {

// Opens the picture file at path, or the picture held in memory (read from
// standard input), checks it as the loader does (a regular file only, the
// JPEG's or the PNG's checks of checks/, no side above base::kLargestSide)
// and reads its header.
OpenedStream OpenPictureStream(const QString& path);
OpenedStream OpenPictureStream(const QByteArray& data);

// The upright size that the header of a JPEG or PNG gives, read by the
// stream's decoders as Qt's readers read it (the same libraries, the same
// EXIF orientation), without checking the rest of the file: what a batch's
// progress counts on. Nothing for any other picture, or where the header is
// one the stream does not read (a 12-bit JPEG, an interlaced PNG) or fails
// on: Qt's readers tell those (PictureSize, picture.h).
std::optional<QSize> StreamSize(const QString& path);

// Whether the first bytes of a file begin a JPEG or a PNG, which the stream
// reads (or at least Qt's readers take for one).
bool StartsAsJpegOrPng(const QByteArray& start);

}  // namespace decode
