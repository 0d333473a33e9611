#include "core/decode/picture.h"

#include "core/decode/decoder_watch.h"
#include "core/decode/edited_device.h"
#include "core/base/memory.h"
#include "core/base/pixels.h"
#include "core/decode/checks/checks.h"
#include "core/decode/whole_jpeg.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace decode {
namespace {

// Qt's guard against decompression bombs, in MiB, set to cover the largest
// picture the view handles (the largest side squared, at four bytes a pixel).
constexpr int kAllocationLimitMiB = int(qint64(base::kLargestSide) * base::kLargestSide * 4 / (1024 * 1024)) + 1;

LoadedPicture failed(LoadError error) {
  LoadedPicture result;
  result.error = error;
  return result;
}

// Qt's picture format of the same bytes as a pixel format.
QImage::Format qtFormat(base::PixelFormat format) {
  switch (format) {
    case base::PixelFormat::Invalid: break;
    case base::PixelFormat::Mono: return QImage::Format_Mono;
    case base::PixelFormat::Indexed8: return QImage::Format_Indexed8;
    case base::PixelFormat::Grayscale8: return QImage::Format_Grayscale8;
    case base::PixelFormat::Grayscale16: return QImage::Format_Grayscale16;
    case base::PixelFormat::RGB32: return QImage::Format_RGB32;
    case base::PixelFormat::ARGB32: return QImage::Format_ARGB32;
    case base::PixelFormat::RGBX64: return QImage::Format_RGBX64;
    case base::PixelFormat::RGBA64: return QImage::Format_RGBA64;
  }
  return QImage::Format_Invalid;
}

// ARGB32 on the back colour, in place; the image becomes RGB32.
void blendInPlace(QImage& image, QRgb back) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = line[x];
      line[x] = qAlpha(c) == 255 ? c : base::OverBack(c, back);
    }
  }
  image.reinterpretAsFormat(QImage::Format_RGB32);
}

// The bytes decoding a picture of this size takes at its peak: the picture in
// the reader's format, its RGB32 copy where the format is not converted in
// place, the upright copy of a turned picture, and the decoder's own working
// memory. A reader that does not say its format is taken to decode into four
// bytes a pixel and to need as much again (GIF's backing picture).
double decodeBytes(QSize size, QImage::Format format, bool turned, double working) {
  const double pixels = double(size.width()) * double(size.height());
  const double bytesPerPixel = format == QImage::Format_Invalid ? 4 : QImage::toPixelFormat(format).bitsPerPixel() / 8.0;
  double bytes = pixels * bytesPerPixel;
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32) bytes += pixels * 4;
  if (turned) bytes += pixels * std::max(bytesPerPixel, 4.0);
  return bytes + working;
}

LoadedPicture noMemory(double needed, double available) {
  LoadedPicture result = failed(LoadError::NoMemory);
  result.neededBytes = needed;
  result.availableBytes = available;
  return result;
}

LoadedPicture decodeAs(QIODevice& device, const checks::Findings& findings, QRgb back, const MemoryGate& gate);
LoadedPicture decodeEdited(QIODevice& device, const checks::Findings& findings, QRgb back, const MemoryGate& gate);

LoadedPicture decode(QIODevice& device, QRgb back, const MemoryGate& gate) {
  static std::once_flag limitSet;
  std::call_once(limitSet, [] { QImageReader::setAllocationLimit(kAllocationLimitMiB); });

  const checks::Findings findings = checks::Check(device);
  if (findings.verdict == checks::Verdict::Damaged) return failed(LoadError::Damaged);
  if (findings.embeddedLength > 0) {
    // The picture inside a container, read as the container's reader reads
    // it (whole, from its place) and decoded as the file it is.
    if (!device.seek(findings.embeddedAt)) return failed(LoadError::Unreadable);
    QByteArray bytes;
    try {
      bytes = device.read(findings.embeddedLength);
    } catch (const std::bad_alloc&) {
      return noMemory(double(findings.embeddedLength), base::AvailableMemory());
    }
    if (bytes.size() != findings.embeddedLength) return failed(LoadError::Damaged);
    QBuffer inner(&bytes);
    if (!inner.open(QIODevice::ReadOnly)) return failed(LoadError::Unreadable);
    const checks::Findings innerFindings = checks::Check(inner);
    if (innerFindings.verdict == checks::Verdict::Damaged) return failed(LoadError::Damaged);
    if (innerFindings.embeddedLength > 0) return failed(LoadError::NotAPicture);  // no container in a container
    return decodeEdited(inner, innerFindings, back, gate);
  }
  return decodeEdited(device, findings, back, gate);
}

// Through the edits the checks asked for, when there are any.
LoadedPicture decodeEdited(QIODevice& device, const checks::Findings& findings, QRgb back, const MemoryGate& gate) {
  if (findings.edits.isEmpty()) return decodeAs(device, findings, back, gate);
  EditedDevice edited(device, findings.edits);
  return decodeAs(edited, findings, back, gate);
}

LoadedPicture decodeAs(QIODevice& device, const checks::Findings& findings, QRgb back, const MemoryGate& gate) {
  if (!device.seek(0)) return failed(LoadError::Unreadable);

  // What the decoders report while they read, from the first question asked.
  const DecoderWatch watch;
  QImageReader reader(&device, findings.format);  // the format from the content, never from a name
  if (!findings.format.isEmpty()) reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return failed(LoadError::NotAPicture);
  QSize size = findings.decodeSize.isValid()    ? findings.decodeSize
               : findings.pictureSize.isValid() ? findings.pictureSize
                                                : reader.size();
  size = QSize(std::abs(size.width()), std::abs(size.height()));  // a top-down BMP says a negative height
  if (size.width() > base::kLargestSide || size.height() > base::kLargestSide) return failed(LoadError::TooLarge);

  // Decoding starts only when the memory it takes is there.
  double needed = 0;
  if (!size.isEmpty()) {
    // Qt's JPEG reader gives an unset format for a file whose header it
    // cannot read: a value out of range is no format.
    const int raw = static_cast<int>(reader.imageFormat());
    const QImage::Format format = raw > QImage::Format_Invalid && raw < QImage::NImageFormats
                                      ? static_cast<QImage::Format>(raw)
                                      : QImage::Format_Invalid;
    needed = decodeBytes(size, format, reader.transformation() != QImageIOHandler::TransformationNone,
                         findings.workingBytes);
    double available = 0;
    const bool fits = gate ? gate(size, needed, &available) : needed <= (available = base::AvailableMemory());
    if (!fits) return noMemory(needed, available);
  }

  try {
    if (findings.jpeg) {
      // Decoded by the loader itself: the verdict on a JPEG is its own
      // decoding's, in the window and the converter alike.
      LoadedPicture result;
      if (const std::optional<LoadError> decoded = DecodeJpeg(device, back, &result.image)) {
        if (*decoded == LoadError::NoMemory) return noMemory(needed, base::AvailableMemory());
        if (*decoded != LoadError::None) return failed(*decoded);
        return result;
      }
    }
    QImage image;
    if (findings.decodeFormat != base::PixelFormat::Invalid) {
      // The reader decodes into this zeroed picture, as it does into any picture
      // of its size and format: the pixels its data leaves out are index 0.
      image = QImage(findings.decodeSize, qtFormat(findings.decodeFormat));
      if (image.isNull()) return noMemory(needed, base::AvailableMemory());
      image.fill(0);
    }
    if (!reader.read(&image)) {
      if (watch.OutOfMemory()) return noMemory(needed, base::AvailableMemory());
      if (reader.error() == QImageReader::UnsupportedFormatError) return failed(LoadError::NotAPicture);
      return failed(LoadError::Damaged);
    }
    // The decoder had to make pixels up, or lost its place in the data.
    if (watch.Damaged()) return failed(LoadError::Damaged);
    if (findings.jpeg) {
      // A JPEG of a kind only Qt's reader decodes: its verdict from its data
      // decoded once more, the way the converter decodes it, whatever Qt's
      // reader said or did not say.
      if (findings.workingBytes > base::AvailableMemory()) return noMemory(needed + findings.workingBytes, base::AvailableMemory());
      if (VerifyJpegData(device) != LoadError::None) return failed(LoadError::Damaged);
    }
    if (image.width() > base::kLargestSide || image.height() > base::kLargestSide) return failed(LoadError::TooLarge);

    LoadedPicture result;
    result.image = OnBackColour(std::move(image), back);
    if (result.image.isNull()) return noMemory(needed, base::AvailableMemory());  // no memory for the conversion
    return result;
  } catch (const std::bad_alloc&) {
    return noMemory(needed, base::AvailableMemory());
  }
}

}  // namespace

QImage OnBackColour(QImage image, QRgb back) {
  switch (image.format()) {
    case QImage::Format_Invalid:
      return image;
    case QImage::Format_RGB32:
      return image;
    case QImage::Format_ARGB32:
      blendInPlace(image, back);
      return image;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
      // Indices beyond the colour table are black; the table's colours lie on
      // the back colour, which is the same as laying each pixel on it.
      QList<QRgb> table = image.colorTable();
      table.resize(qsizetype(1) << image.depth(), qRgb(0, 0, 0));
      for (QRgb& c : table) c = base::OverBack(c, back);
      image.setColorTable(table);
      return std::move(image).convertToFormat(QImage::Format_RGB32);
    }
    default:
      if (!image.hasAlphaChannel()) return std::move(image).convertToFormat(QImage::Format_RGB32);
      image = std::move(image).convertToFormat(QImage::Format_ARGB32);
      if (!image.isNull()) blendInPlace(image, back);
      return image;
  }
}

LoadedPicture LoadPicture(const QString& path, QRgb backColour, const MemoryGate& gate) {
  QFile file;
  const LoadStatus opened = OpenPictureFile(path, file);
  if (opened.error != LoadError::None) return LoadedPicture{opened};
  LoadedPicture result = decode(file, backColour, gate);
  if (result.error == LoadError::None) result.file = opened.file;
  return result;
}

std::optional<QSize> PictureSize(const QString& path) {
  QFile file;
  if (OpenPictureFile(path, file).error != LoadError::None) return std::nullopt;
  const checks::Findings findings = checks::CheckForSize(file);
  if (findings.pictureSize.isValid()) return findings.pictureSize;
  QIODevice* device = &file;
  QBuffer inner;
  if (findings.embeddedLength > 0) {  // the picture inside an icon
    if (!file.seek(findings.embeddedAt)) return std::nullopt;
    inner.setData(file.read(std::min<qint64>(findings.embeddedLength, 64 * 1024)));
    if (!inner.open(QIODevice::ReadOnly)) return std::nullopt;
    device = &inner;
  }
  if (!device->seek(0)) return std::nullopt;
  const DecoderWatch quiet;
  QImageReader reader(device, findings.embeddedLength > 0 ? QByteArray() : findings.format);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  size = QSize(std::abs(size.width()), std::abs(size.height()));
  if (size.isEmpty()) return std::nullopt;
  if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
  return size;
}

LoadedPicture LoadPicture(const QByteArray& data, QRgb backColour, const MemoryGate& gate) {
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return failed(LoadError::Unreadable);
  return decode(buffer, backColour, gate);
}

bool MayBeAPicture(const QByteArray& start) {
  if (checks::MayBeTga(start)) return true;  // told by its footer, at the end
  QBuffer buffer;
  buffer.setData(start);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  const DecoderWatch quiet;
  return QImageReader(&buffer).canRead();
}

std::optional<QSize> SizeBoundingTheFile(const QByteArray& start) {
  QBuffer buffer;
  buffer.setData(start);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  const checks::Findings findings = checks::CheckForSize(buffer);
  if (!buffer.seek(0)) return std::nullopt;
  const DecoderWatch quiet;
  QImageReader reader(&buffer, findings.format);
  static const QByteArrayList kOnePicture = {"bmp", "pbm", "pgm", "ppm", "xbm", "xpm", "tga", "wbmp"};
  if (!kOnePicture.contains(reader.format())) return std::nullopt;
  QSize size = findings.pictureSize.isValid() ? findings.pictureSize : reader.size();
  size = QSize(std::abs(size.width()), std::abs(size.height()));
  if (size.isEmpty()) return std::nullopt;
  return size;
}

}  // namespace decode
