#pragma once
// What a picture file's own structure says before any pixel is decoded:
// whether its data reaches the last pixel of the first frame, and whether the
// file is large enough to hold the pixels its header claims. Qt's readers of
// these formats accept files cut short (the rest is left grey, black or
// unwritten) and allocate whatever a header claims, so the loader asks the
// checks first (checks.h).
#include "core/base/pixels.h"
#include "core/decode/edited_device.h"

#include <QByteArray>
#include <QList>
#include <QSize>

namespace decode::checks {

enum class Verdict {
  Unchecked,  // a format without a check of its own here
  Sound,
  Damaged,    // cut short, or too small for what its header claims
};

struct Findings {
  Verdict verdict = Verdict::Unchecked;
  // The reader to use when the content alone does not tell it (a TGA file has
  // no signature of its own, and Qt's ICO reader takes one for an icon).
  QByteArray format;
  // Memory the decoder needs beyond the picture: libjpeg holds every
  // coefficient of a progressive JPEG, and of one whose first scan holds
  // fewer components than the frame, until the last scan; libmng holds its
  // own canvas and objects.
  double workingBytes = 0;
  // A JPEG: the verdict on its coded data is the loader's own decoding's
  // (VerifyJpegData), which does not depend on how the bytes are handed over.
  bool jpeg = false;
  // The size of the picture the reader really decodes where the reader says
  // none (an MNG's canvas, the first icon of an ICNS file).
  QSize pictureSize;
  // A picture held inside the file, which the container's reader decodes as
  // a file of its own (the PNG of an icon): [embeddedAt, + embeddedLength).
  // The loader decodes it itself, its checks, size and memory its own.
  qint64 embeddedAt = -1, embeddedLength = 0;
  // The bytes the reader is to be handed in place of the file's own (a
  // palette padded to cover the indices the pixels use, a missing footer).
  QList<Edit> edits;
  // BMP only: the picture the reader decodes into. The loader hands the
  // reader a zeroed picture of this size and format, so that the pixels a
  // run-length picture legally skips are index 0, never leftover memory.
  QSize decodeSize;
  base::PixelFormat decodeFormat = base::PixelFormat::Invalid;
};

// Any file may claim this many pixels, whatever it holds: a picture this
// small costs little memory and time however its data turns out.
inline constexpr double kFreePixels = 4.0 * 1024 * 1024;

}  // namespace decode::checks
