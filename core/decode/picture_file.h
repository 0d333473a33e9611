#pragma once
// A picture file opened for reading, the ways a load fails, the colour
// transparent pixels lie on and the gate on the memory a decoding takes: what
// the whole-picture loader (picture.h), the stream of rows (picture_stream.h)
// and their callers share without Qt Gui.
#include "core/base/file_identity.h"
#include "core/base/pixels.h"

#include <QFile>
#include <QSize>
#include <QString>
#include <functional>

namespace decode {

// The colour behind the picture in the view (the application-workspace
// colour), on which transparent pixels lie.
inline constexpr base::Rgb32 kWorkspaceColour = 0xFFABABAB;

enum class LoadError {
  None,
  NoSuchFile,
  Unreadable,   // exists, but cannot be opened or read
  NotAPicture,  // no format the readers know (a folder, a text file ...)
  Damaged,      // cut short, holding less than its header claims, or said damaged by its decoder
  TooLarge,     // a side beyond base::kLargestSide
  NoMemory,     // decoding it takes more memory than the process may still use
};

// How a load went, beside its pixels.
struct LoadStatus {
  LoadError error = LoadError::None;
  base::FileIdentity file;  // known for a picture read from a file
  int systemError = 0;  // the errno of a file that could not be opened or read
  // NoMemory: what decoding takes at its peak, and what there was.
  double neededBytes = 0, availableBytes = 0;
};

// Asked before a picture is decoded, with its size and the bytes decoding it
// takes at its peak, to which the gate adds what its caller will need beside
// the picture: true lets the decoding go on; false refuses it, with what
// there was in *available. Without a gate, the bytes must fit in
// base::AvailableMemory() (core/base/memory.h).
using MemoryGate = std::function<bool(QSize size, double& bytes, double* available)>;

// Opens the file at path into `file` for reading, as LoadPicture opens it:
// without blocking on a FIFO, and only when it is a regular file. Its
// identity in .file; the failure otherwise, with its errno.
LoadStatus OpenPictureFile(const QString& path, QFile& file);

// The cause in plain words, for messages that tell causes apart.
const char* ErrorText(LoadError error);
// The same with what the failure knows: the system's word for a file that
// could not be read, the figures of one too large for the memory.
QString CauseText(const LoadStatus& failed);

}  // namespace decode
