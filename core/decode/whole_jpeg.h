#pragma once
// A whole JPEG as the loader decodes it, itself, with the stream's decoder
// (stream/jpeg_stream.h): its verdict and its pixels, in the window and the
// converter alike.
#include "core/decode/picture_file.h"

#include <QIODevice>
#include <QImage>
#include <QRgb>
#include <optional>

namespace decode {

// Decodes a JPEG's coded data to its end, from the device's start, the
// pixels thrown away, and says Damaged where the stream would: the loader's
// verdict on a JPEG, heard from libjpeg as the stream hears it (Qt's reader
// passes on only the first warning libjpeg gives, and libjpeg-turbo warns of
// a bad Huffman code only when its source holds few bytes). Any JPEG process
// (baseline, progressive, arithmetic).
LoadError VerifyJpegData(QIODevice& device);

// Decodes a whole JPEG from the device's start as the stream decodes it (the
// same source, the same hearing, the same pixels as Qt's reader gives) into
// the upright picture on the back colour, RGB32: the loader's way to a JPEG,
// in the window and the converter alike, one decoding for its pixels and its
// verdict. Any process and sampling of 8-bit grey, colour or CMYK; nothing
// for a picture of another kind, which Qt's reader decodes.
std::optional<LoadError> DecodeJpeg(QIODevice& device, QRgb backColour, QImage* picture);

}  // namespace decode
