#include "source/picture.h"

#include "source/picture_checks.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace source {
namespace {

// Qt's guard against decompression bombs, in MiB, set to cover the largest
// picture the view handles (32767 x 32767 at four bytes a pixel).
constexpr int kAllocationLimitMiB = int(qint64(kLargestSide) * kLargestSide * 4 / (1024 * 1024)) + 1;

LoadedPicture failed(LoadError error) {
  LoadedPicture result;
  result.error = error;
  return result;
}

// c over the back colour b with alpha a (0-255), rounded to the nearest.
inline uint32_t blend(uint32_t c, uint32_t b, uint32_t a) {
  const uint32_t v = c * a + b * (255 - a) + 128;
  return (v + (v >> 8)) >> 8;
}

QRgb overBack(QRgb c, QRgb back) {
  const uint32_t a = qAlpha(c);
  return qRgb(int(blend(uint32_t(qRed(c)), uint32_t(qRed(back)), a)),
              int(blend(uint32_t(qGreen(c)), uint32_t(qGreen(back)), a)),
              int(blend(uint32_t(qBlue(c)), uint32_t(qBlue(back)), a)));
}

// ARGB32 on the back colour, in place; the image becomes RGB32.
void blendInPlace(QImage& image, QRgb back) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = line[x];
      line[x] = qAlpha(c) == 255 ? c : overBack(c, back);
    }
  }
  image.reinterpretAsFormat(QImage::Format_RGB32);
}

LoadedPicture decode(QIODevice& device, QRgb back) {
  static std::once_flag limitSet;
  std::call_once(limitSet, [] { QImageReader::setAllocationLimit(kAllocationLimitMiB); });

  const checks::Findings findings = checks::Check(device);
  if (findings.verdict == checks::Verdict::Damaged) return failed(LoadError::Damaged);
  if (!device.seek(0)) return failed(LoadError::Unreadable);

  QImageReader reader(&device);  // the format from the content, never from a name
  reader.setAutoTransform(true);
  if (!reader.canRead()) return failed(LoadError::NotAPicture);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kLargestSide || size.height() > kLargestSide))
    return failed(LoadError::TooLarge);

  QImage image;
  if (findings.decodeFormat != QImage::Format_Invalid) {
    // The reader decodes into this zeroed picture, as it does into any picture
    // of its size and format: the pixels its data leaves out are index 0.
    image = QImage(findings.decodeSize, findings.decodeFormat);
    if (image.isNull()) return failed(LoadError::TooLarge);
    image.fill(0);
  }
  if (!reader.read(&image)) {
    if (reader.error() == QImageReader::UnsupportedFormatError) return failed(LoadError::NotAPicture);
    return failed(LoadError::Damaged);
  }
  if (image.width() > kLargestSide || image.height() > kLargestSide) return failed(LoadError::TooLarge);

  LoadedPicture result;
  result.image = OnBackColour(std::move(image), back);
  if (result.image.isNull()) return failed(LoadError::TooLarge);  // no memory for the conversion
  return result;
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
      for (QRgb& c : table) c = overBack(c, back);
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

FileIdentity IdentityOf(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (path.isEmpty() || name.contains('\0') || ::stat(name.constData(), &st) != 0) return {};
  return FileIdentity{true, st.st_dev, st.st_ino};
}

LoadError OpenPictureFile(const QString& path, QFile& file, FileIdentity* identity) {
  const QByteArray name = QFile::encodeName(path);
  if (path.isEmpty() || name.contains('\0')) return LoadError::NoSuchFile;
  // Opened without blocking, so that a FIFO with no writer cannot hold the
  // program; only a regular file goes on to be read.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? LoadError::NoSuchFile : LoadError::Unreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return LoadError::NotAPicture;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return LoadError::Unreadable;
  }
  *identity = FileIdentity{true, st.st_dev, st.st_ino};
  return LoadError::None;
}

LoadedPicture LoadPicture(const QString& path, QRgb backColour) {
  QFile file;
  FileIdentity identity;
  if (const LoadError error = OpenPictureFile(path, file, &identity); error != LoadError::None) return failed(error);
  LoadedPicture result = decode(file, backColour);
  if (result.error == LoadError::None) result.file = identity;
  return result;
}

LoadedPicture LoadPicture(const QByteArray& data, QRgb backColour) {
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return failed(LoadError::Unreadable);
  return decode(buffer, backColour);
}

const char* ErrorText(LoadError error) {
  switch (error) {
    case LoadError::None: return "loaded";
    case LoadError::NoSuchFile: return "no such file";
    case LoadError::Unreadable: return "cannot read the file";
    case LoadError::NotAPicture: return "not a picture";
    case LoadError::Damaged: return "damaged picture";
    case LoadError::TooLarge: return "picture too large";
  }
  return "?";
}

}  // namespace source
