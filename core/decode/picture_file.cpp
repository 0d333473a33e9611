/*
 * Opens a path as a readable regular file and turns load failures into text for the user.
 * OpenPictureFile reports through a LoadStatus, and CauseText later picks its wording from the
 * error, system error and byte counts held there.
 */
#include "core/decode/picture_file.h"

#include "core/base/file_names.h"
#include "core/base/memory.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decode {
namespace {

LoadStatus failed(LoadError error) {
  LoadStatus result;
  result.error = error;
  return result;
}

}  // namespace

LoadStatus OpenPictureFile(const QString& path, QFile& file) {
  const QByteArray name = base::FileNameBytes(path);
  // An embedded NUL would end the C string early, so open() would see a different, shorter name.
  if (path.isEmpty() || name.contains('\0')) return failed(LoadError::NoSuchFile);
  // Opened without blocking, so that a FIFO with no writer cannot hold the
  // program; only a regular file goes on to be read.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    LoadStatus result = failed(errno == ENOENT || errno == ENOTDIR ? LoadError::NoSuchFile : LoadError::Unreadable);
    result.systemError = errno;
    return result;
  }
  // Zeroed so that S_ISDIR below is false when fstat itself fails.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    LoadStatus result = failed(LoadError::NotAPicture);
    if (S_ISDIR(st.st_mode)) result.systemError = EISDIR;
    return result;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the QFile owns the descriptor and closes it; on failure it must be closed here.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return failed(LoadError::Unreadable);
  }
  LoadStatus opened;
  // Taken from the open descriptor, so it identifies the file being read even if the path is later
  // renamed or replaced.
  opened.file = base::FileIdentity{true, st.st_dev, st.st_ino};
  return opened;
}

const char* ErrorText(LoadError error) {
  switch (error) {
    case LoadError::None: return "loaded";
    case LoadError::NoSuchFile: return "no such file";
    case LoadError::Unreadable: return "cannot read the file";
    case LoadError::NotAPicture: return "not a picture";
    case LoadError::Damaged: return "damaged picture";
    case LoadError::TooLarge: return "picture too large";
    case LoadError::NoMemory: return "too large for the memory available";
  }
  return "?";
}

QString CauseText(const LoadStatus& failed) {
  if (failed.error == LoadError::NoMemory) {
    return QStringLiteral("%1: %2 MiB needed, %3 MiB available")
        .arg(QLatin1String(ErrorText(failed.error)))
        .arg(std::ceil(failed.neededBytes / base::kMiB), 0, 'f', 0)
        .arg(std::floor(failed.availableBytes / base::kMiB), 0, 'f', 0);
  }
  // A directory carries NotAPicture, yet its system text says more.
  if (failed.systemError == EISDIR || (failed.error == LoadError::Unreadable && failed.systemError != 0))
    return base::SystemErrorText(failed.systemError);
  return QLatin1String(ErrorText(failed.error));
}

}  // namespace decode
