#include "core/decode/picture_stream.h"

#include "core/decode/checks/reader.h"
#include "core/decode/stream/jpeg_stream.h"
#include "core/decode/stream/png_stream.h"

#include <QBuffer>
#include <QFile>
#include <memory>

namespace decode {
namespace {

OpenedStream open(std::unique_ptr<QIODevice> device) {
  OpenedStream opened;
  // Only JPEG and PNG are streamed; any other picture is loaded whole, and
  // checked there.
  const QByteArray magic = device->peek(8);
  const bool jpeg = magic.startsWith("\xFF\xD8"), png = magic == QByteArray("\x89PNG\r\n\x1A\n", 8);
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
  if (!device->seek(0)) {
    opened.error = LoadError::Unreadable;
    return opened;
  }
  opened = jpeg ? OpenJpegStream(std::move(device)) : OpenPngStream(std::move(device));
  opened.workingBytes = findings.workingBytes;
  return opened;
}

}  // namespace

OpenedStream OpenPictureStream(const QString& path) {
  auto file = std::make_unique<QFile>();
  const LoadStatus refused = OpenPictureFile(path, *file);
  if (refused.error != LoadError::None) return OpenedStream{false, refused.error, nullptr, {}, refused.systemError};
  OpenedStream opened = open(std::move(file));
  opened.file = refused.file;
  return opened;
}

OpenedStream OpenPictureStream(const QByteArray& data) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(data);
  if (!buffer->open(QIODevice::ReadOnly)) return OpenedStream{false, LoadError::Unreadable, nullptr, {}};
  return open(std::move(buffer));
}

}  // namespace decode
