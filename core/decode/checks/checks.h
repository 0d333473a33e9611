#pragma once
// The checks of every format the loader knows, behind one dispatcher: a file
// is checked as the format its first bytes name (one file a format), or as
// each format without a signature in turn.
#include "core/decode/checks/findings.h"

#include <QByteArray>

class QIODevice;

namespace decode::checks {

// Reads the device (random access, from its start) and checks the formats
// named by their first bytes (BMP, GIF, JPEG, PNG, TIFF, XPM, XBM, ICNS,
// MNG), icons (ICO, CUR) and TGA by its header and footer. It runs
// before any reader is asked about the file, since asking is not always
// cheap (Qt tells an XBM file by decoding it). The position is left anywhere.
Findings Check(QIODevice& device);

// What a picture's size needs of the checks, and no more: nothing for the
// formats Qt's readers tell by their first bytes and size from their header
// (BMP, GIF, JPEG, PNG, TIFF, XPM), else Check's findings (the size of a TGA,
// the picture inside an icon, an MNG's frame).
Findings CheckForSize(QIODevice& device);

// Whether a file's first bytes are a header of a TGA picture that Qt's reader
// may read (the footer that tells one is at the file's end).
bool MayBeTga(const QByteArray& start);

}  // namespace decode::checks
