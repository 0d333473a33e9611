#pragma once
// A device node of the test's own, in its temporary folder, with the numbers
// of the null device (minor 3: whatever reaches it goes nowhere) or the full
// device (minor 7: every write fails for want of space). The test never
// names the system's own nodes, so nothing of the machine's is at stake.
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

inline constexpr unsigned kNullDevice = 3, kFullDevice = 7;

// Makes the node at path; empty when made and usable, else why not (a
// reason to skip: mknod needs root, and a folder mounted nodev makes no node
// usable, which shows when it is opened).
inline QString MakeDeviceNode(const QString& path, unsigned minor) {
  const QByteArray name = QFile::encodeName(path);
  if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, minor)) != 0)
    return QStringLiteral("no device node of the test's own: mknod: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  const int error = errno;
  ::unlink(name.constData());
  return QStringLiteral("no device node of the test's own: its folder's file system refuses it: %1")
      .arg(QString::fromLocal8Bit(std::strerror(error)));
}
