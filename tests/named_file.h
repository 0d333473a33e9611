#pragma once
// A picture file under a name given as bytes, for the tests of names that
// are not UTF-8 ("lat\xe9.png"), which QFile cannot spell.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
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

// A socket bound at path, a special file that no page may replace; nothing
// when the path is too long for a socket's address, else whether it was bound.
inline std::optional<bool> BindSocketNamed(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (size_t(path.size()) >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const int bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(s);
  return bound == 0;
}

// Removes a folder and all it holds by their bytes: QDir (and so
// QTemporaryDir) cannot remove a name that is not UTF-8, and would leave the
// folder behind. True when nothing is left.
inline bool RemoveTree(const QByteArray& folder) {
  const auto remove = [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); };
  return ::nftw(folder.constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0 || ::access(folder.constData(), F_OK) != 0;
}
