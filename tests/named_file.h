#pragma once
// A picture file under a name given as bytes, for the tests of names that
// are not UTF-8 ("lat\xe9.png"), which QFile cannot spell.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <fcntl.h>
#include <unistd.h>

// A new PNG of width x height at path; false when it cannot be made.
inline bool WritePngNamed(const QByteArray& path, int width, int height) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::gray);
  return image.save(&file, "PNG");
}
