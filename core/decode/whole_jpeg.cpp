/*
 * Decodes a JPEG from the start of a caller's device, either for its verdict alone or, by asking
 * the stream for all its rows and columns, into a full picture.
 */
#include "core/decode/whole_jpeg.h"

#include "core/decode/stream/jpeg_stream.h"

#include <algorithm>
#include <vector>

namespace decode {

LoadError VerifyJpegData(QIODevice& device) {
  if (!device.seek(0)) return LoadError::Unreadable;
  return JpegStream(device).Verify();
}

std::optional<LoadError> DecodeJpeg(QIODevice& device, QRgb backColour, QImage* picture) {
  if (!device.seek(0)) return LoadError::Unreadable;
  JpegStream stream(device);
  OpenedStream opened;
  if (!stream.Open(&opened, true)) return std::nullopt;
  if (opened.error != LoadError::None) return opened.error;
  const QSize size = stream.Size();
  std::vector<int32_t> rows(size_t(size.height())), columns(size_t(size.width()));
  // Identity lists: a width of 3 gives columns 0, 1, 2, ascending as Read() requires.
  for (size_t k = 0; k < rows.size(); ++k) rows[k] = int32_t(k);
  for (size_t k = 0; k < columns.size(); ++k) columns[k] = int32_t(k);
  // Every row and column is kept: the stream keeps them in the picture.
  QImage whole(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_RGB32);
  if (whole.isNull()) return LoadError::NoMemory;  // no room for the picture
  // Must precede Read(), and `whole` must outlive it. The stride is in pixels, not bytes: 20 bytes
  // a line is 5.
  stream.KeepInto(reinterpret_cast<base::Rgb32*>(whole.bits()), whole.width(), whole.height(),
                  whole.bytesPerLine() / qsizetype(sizeof(base::Rgb32)));
  sampling::SampledPicture sampled;
  const LoadError read = stream.Read(rows, columns, backColour, &sampled);
  if (read == LoadError::TooLarge) return LoadError::NoMemory;
  // On every failure `*picture` is left untouched.
  if (read != LoadError::None) return read;
  *picture = std::move(whole);
  return LoadError::None;
}

}  // namespace decode
