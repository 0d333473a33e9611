/*
 * Tells from a picture's first bytes whether it can be streamed, checks its data and hands the
 * open device to the JPEG or PNG decoder. Both overloads of OpenPictureStream end in open(), one
 * with a file, the other with a buffer. StreamSize leaves out those checks and asks the decoders
 * only for the size.
 */
#include "core/decode/picture_stream.h"

#include "core/decode/checks/reader.h"
#include "core/decode/stream/jpeg_stream.h"
#include "core/decode/stream/png_stream.h"

#include <QBuffer>
#include <QFile>
#include <memory>

namespace decode {
namespace {

bool isJpeg(const QByteArray& start) { return start.startsWith("\xFF\xD8"); }
bool isPng(const QByteArray& start) { return start.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)); }

OpenedStream open(std::unique_ptr<QIODevice> device) {
  OpenedStream opened;
  // Only JPEG and PNG are streamed; any other picture is loaded whole, and
  // checked there.
  const QByteArray magic = device->peek(8);
  const bool jpeg = isJpeg(magic), png = isPng(magic);
  if (!jpeg && !png) {
    opened.wholePicture = true;
    return opened;
  }
  checks::ByteReader in(*device);
  const checks::Findings findings = jpeg ? checks::CheckJpeg(in) : checks::CheckPng(in);
  if (findings.verdict == checks::Verdict::Damaged) {
    opened.error = LoadError::Damaged;
    return opened;
  }
  // Peeking left the device at its start, but the checks read from it, so it is rewound before a
  // decoder takes it over.
  if (!device->seek(0)) {
    opened.error = LoadError::Unreadable;
    return opened;
  }
  opened = jpeg ? OpenJpegStream(std::move(device)) : OpenPngStream(std::move(device));
  // Set only now, since the assignment above replaces the whole result.
  opened.workingBytes = findings.workingBytes;
  return opened;
}

}  // namespace

OpenedStream OpenPictureStream(const QString& path) {
  auto file = std::make_unique<QFile>();
  const LoadStatus refused = OpenPictureFile(path, *file);
  if (refused.error != LoadError::None) return OpenedStream{false, refused.error, nullptr, {}, refused.systemError};
  OpenedStream opened = open(std::move(file));
  // Filled in after open() for every outcome, so a damaged picture, or one to be loaded whole, has
  // its identity too.
  opened.file = refused.file;
  return opened;
}

OpenedStream OpenPictureStream(const QByteArray& data) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(data);
  if (!buffer->open(QIODevice::ReadOnly)) return OpenedStream{false, LoadError::Unreadable, nullptr, {}};
  return open(std::move(buffer));
}

std::optional<QSize> StreamSize(const QString& path) {
  auto file = std::make_unique<QFile>();
  if (OpenPictureFile(path, *file).error != LoadError::None) return std::nullopt;
  const QByteArray magic = file->peek(8);
  OpenedStream opened;
  if (isJpeg(magic)) {
    // Every process and sampling: only the size is asked for.
    JpegStream stream(std::move(file));
    // Open also returns true when it refuses a header it could read, such as one with too large a
    // side, and leaves the reason in the error; hence both tests.
    if (!stream.Open(&opened, true) || opened.error != LoadError::None) return std::nullopt;
    return stream.Size();
  }
  if (!isPng(magic)) return std::nullopt;
  opened = OpenPngStream(std::move(file));
  if (!opened.stream) return std::nullopt;
  return opened.stream->Size();
}

bool StartsAsJpegOrPng(const QByteArray& start) { return isJpeg(start) || isPng(start); }

}  // namespace decode
