#pragma once
// Loading a picture file: the one way a picture enters the program, for the
// window and the command-line converter alike. No widgets.
#include "core/base/file_identity.h"
#include "core/base/limits.h"

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace decode {

// The colour behind the picture in the view (the application-workspace
// colour), on which transparent pixels lie.
inline constexpr QRgb kWorkspaceColour = 0xFFABABAB;

enum class LoadError {
  None,
  NoSuchFile,
  Unreadable,   // exists, but cannot be opened or read
  NotAPicture,  // no format the readers know (a folder, a text file ...)
  Damaged,      // cut short, holding less than its header claims, or said damaged by its decoder
  TooLarge,     // a side beyond base::kLargestSide
  NoMemory,     // decoding it takes more memory than the process may still use
};

struct LoadedPicture {
  // RGB32, opaque (transparent pixels lie on the back colour), upright by its
  // EXIF orientation, the first frame of an animation; null on failure. Every
  // pixel is one the decoder wrote, or black where the format leaves a pixel
  // unset (a colour index beyond the table, a run-length skip: index 0).
  QImage image;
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

// Loads the picture file at path. Only a regular file is read: a FIFO or a
// device would block, or never end.
LoadedPicture LoadPicture(const QString& path, QRgb backColour, const MemoryGate& gate = {});

// Opens the file at path into `file` for reading, as LoadPicture opens it:
// without blocking on a FIFO, and only when it is a regular file. Its
// identity in .file; the failure otherwise, with its errno.
LoadedPicture OpenPictureFile(const QString& path, QFile& file);

// Loads a picture held in memory (read from standard input).
LoadedPicture LoadPicture(const QByteArray& data, QRgb backColour, const MemoryGate& gate = {});

// The size a picture file's header gives, without decoding it; nothing when
// it is no regular file or no picture.
std::optional<QSize> PictureSize(const QString& path);

// Whether the first bytes of a file (a few KiB) may begin a picture that some
// reader decodes; false means that no more of it needs to be read.
bool MayBeAPicture(const QByteArray& start);

// The picture on its back colour as opaque RGB32, in place where its format
// allows (the image is taken, not copied).
QImage OnBackColour(QImage image, QRgb backColour);

// The cause in plain words, for messages that tell causes apart.
const char* ErrorText(LoadError error);
// The same with what the failure knows: the system's word for a file that
// could not be read, the figures of one too large for the memory.
QString CauseText(const LoadedPicture& failed);

}  // namespace decode
