#include "convert/page_file.h"

#include "source/file_names.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pagefile {
namespace {

// Creates a new file of a name made from pattern's trailing XXXXXX, with
// mode 0666 less the umask (as any new file); -1 when it cannot.
int createUnique(QByteArray& pattern) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const qsizetype stem = pattern.size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (qsizetype i = stem; i < pattern.size(); ++i) pattern[i] = letters[QRandomGenerator::global()->bounded(62)];
    const int fd = ::open(pattern.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

QByteArray folderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return path.left(slash);
}

// Whether the file system holding folder has room for bytes more.
bool hasRoom(const QByteArray& folder, double bytes) {
  struct statvfs fs {};
  if (::statvfs(folder.constData(), &fs) != 0) return true;  // unknown: the writes will tell
  const double block = fs.f_frsize ? double(fs.f_frsize) : double(fs.f_bsize);
  if (block <= 0) return true;
  const double freeBlocks = double(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail);
  return std::ceil(bytes / block) <= freeBlocks;
}

}  // namespace

PageFile::~PageFile() { Discard(); }

Error PageFile::Open(const QString& target, double pageBytes, const std::vector<source::FileIdentity>& pictures) {
  Discard();
  const QByteArray name = source::FileNameBytes(target);
  if (target.isEmpty() || name.contains('\0')) return Error::CannotCreate;

  // The file that is replaced: the target itself, or what a symbolic link at
  // the target leads to (the link stays a link).
  QByteArray real = name;
  struct stat st {};
  const bool exists = ::stat(name.constData(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return Error::CannotCreate;  // a folder, a FIFO, a device
    for (const source::FileIdentity& picture : pictures)
      if (picture.known && st.st_dev == picture.device && st.st_ino == picture.inode) return Error::CannotCreate;
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) return Error::CannotCreate;  // read-only
    struct stat link {};
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* resolved = ::realpath(name.constData(), nullptr);
      if (!resolved) return Error::CannotCreate;
      real = resolved;
      std::free(resolved);
    }
  } else {
    struct stat link {};
    if (errno != ENOENT || ::lstat(name.constData(), &link) == 0) return Error::CannotCreate;  // a link to nowhere
  }
  const QByteArray folder = folderOf(real);
  struct stat folderStat {};
  if (::stat(folder.constData(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) return Error::CannotCreate;

  // A hidden name beside the target, short enough for any file system.
  QByteArray base = real.mid(real.lastIndexOf('/') + 1).left(NAME_MAX - 16);
  QByteArray pattern = folder + "/." + base + ".XXXXXX";
  const int fd = createUnique(pattern);
  if (fd < 0) return Error::CannotCreate;  // a read-only folder or file system
  fd_ = fd;
  ownsFd_ = true;
  temporary_ = pattern;
  target_ = real;

  // The old page stays until the new one is complete: the new one needs all of its own room.
  if (!hasRoom(folder, pageBytes)) {
    Discard();
    return Error::TooLarge;
  }

  if (exists) {
    (void)::fchmod(fd, st.st_mode & 07777);
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(fd, st.st_uid, st.st_gid);
  }
  return Error::None;
}

Error PageFile::OpenDescriptor(int fd) {
  Discard();
  if (fd < 0) return Error::CannotCreate;
  fd_ = fd;
  ownsFd_ = false;
  return Error::None;
}

Error PageFile::Append(const char* data, size_t size) {
  if (fd_ < 0) return Error::CannotWrite;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error::CannotWrite;
    done += size_t(n);
  }
  return Error::None;
}

Error PageFile::Commit() {
  if (fd_ < 0) return Error::CannotWrite;
  if (!ownsFd_) {
    fd_ = -1;
    return Error::None;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 || ::rename(temporary_.constData(), target_.constData()) != 0) {
    Discard();
    return Error::CannotWrite;
  }
  temporary_.clear();
  return Error::None;
}

void PageFile::Discard() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
  if (!temporary_.isEmpty()) ::unlink(temporary_.constData());
  temporary_.clear();
}

}  // namespace pagefile
