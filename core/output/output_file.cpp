#include "core/output/output_file.h"

#include "core/base/file_names.h"

#include <QFile>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace output {

// ---- Names that a signal removes ---------------------------------------------
//
// A temporary file that has a name (the fallback's, or an anonymous one
// between its naming and its rename) is listed here, its folder and name
// encoded ahead, so that the handler of TERM, INT and HUP can remove it with
// one unlinkat each and then end the program with the signal's default
// action. Entries are never freed, only reused, so the handler can walk the
// list at any moment; the state word says whose an entry is.

struct PendingName {
  enum : int { Free, Claimed, Listed, Removing };
  std::atomic<int> state{Claimed};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
  PendingName* next = nullptr;
};

namespace {

using Pending = PendingName;
std::atomic<Pending*> pendingNames{nullptr};
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void removeNamesAndEnd(int signal) {
  const int saved = errno;
  for (Pending* p = pendingNames.load(std::memory_order_acquire); p; p = p->next) {
    int listed = Pending::Listed;
    if (p->state.compare_exchange_strong(listed, Pending::Removing)) ::unlinkat(p->folder, p->name, 0);
  }
  errno = saved;
  ::raise(signal);  // the action is the default again (SA_RESETHAND): it ends the program once this returns
}

// Only where the signal would end the program anyway: an ignored signal stays
// ignored, and a handler of the program's own stays in charge.
void installHandlers() {
  for (const int signal : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = removeNamesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
  }
}

Pending* listName(int folder, const QByteArray& name) {
  static std::once_flag handlers;
  std::call_once(handlers, installHandlers);
  Pending* entry = nullptr;
  for (Pending* p = pendingNames.load(std::memory_order_acquire); p && !entry; p = p->next) {
    int free = Pending::Free;
    if (p->state.compare_exchange_strong(free, Pending::Claimed)) entry = p;
  }
  const bool fresh = !entry;
  if (fresh) entry = new Pending;  // Claimed; kept for reuse, never freed
  entry->folder = folder;
  std::memcpy(entry->name, name.constData(), size_t(name.size()) + 1);
  if (fresh) {
    entry->next = pendingNames.load(std::memory_order_relaxed);
    while (!pendingNames.compare_exchange_weak(entry->next, entry, std::memory_order_release)) {
    }
  }
  entry->state.store(Pending::Listed, std::memory_order_release);
  return entry;
}

void unlistName(Pending* entry) {
  int listed = Pending::Listed;
  while (!entry->state.compare_exchange_weak(listed, Pending::Free)) {
    // A handler on another thread is removing it and ending the program.
    if (listed == Pending::Removing) for (;;) ::pause();
    listed = Pending::Listed;
  }
}

// ---- Files -------------------------------------------------------------------------

// A hidden name beside base, short enough for any file system: "." base "." six letters.
QByteArray hiddenName(const QByteArray& base) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray name = "." + base.left(NAME_MAX - 16) + ".XXXXXX";
  for (qsizetype i = name.size() - 6; i < name.size(); ++i)
    name[i] = letters[QRandomGenerator::global()->bounded(62)];
  return name;
}

// A new file with no name in folder, mode 0666 less the umask; -1 where the
// file system (or the kernel) cannot make one, or the tests ask for the fallback.
int createAnonymous(int folder) {
  if (std::getenv(kNamedTemporaryVariable)) return -1;
  return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// A new hidden file beside base, mode 0666 less the umask; -1 when it cannot.
int createNamed(int folder, const QByteArray& base, QByteArray& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = hiddenName(base);
    const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the file with no name open as fd the name `name` in folder.
bool linkAnonymous(int fd, int folder, const QByteArray& name) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, folder, name.constData(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0;  // no /proc: needs CAP_DAC_READ_SEARCH
}

QByteArray folderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return path.left(slash);
}

// A path as its folder and its last part; a path that ends in "/" names the
// folder itself (".").
void splitPath(QByteArray path, QByteArray& folder, QByteArray& last) {
  if (path.endsWith('/')) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    folder = path;
    last = QByteArrayLiteral(".");
    return;
  }
  folder = folderOf(path);
  last = path.mid(path.lastIndexOf('/') + 1);
}

// The most symbolic links followed one after another, as the system's own bound.
constexpr int kMostLinks = 40;

// Whether the system follows a link in a folder under its protected_symlinks
// rule: in a sticky folder that anyone may write to, only a link of the one
// who follows it or of the folder's owner.
bool followable(const struct stat& folder, const struct stat& link) {
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// A write past the limit on a file's size fails rather than ending the
// program, where the program left SIGXFSZ at its default.
void ignoreFileSizeSignal() {
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

// Whether the file system holding fd has room for bytes more.
bool hasRoom(int fd, double bytes) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return true;  // unknown: the writes will tell
  const double block = fs.f_frsize ? double(fs.f_frsize) : double(fs.f_bsize);
  if (block <= 0) return true;
  const double freeBlocks = double(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail);
  return std::ceil(bytes / block) <= freeBlocks;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

Error OutputFile::Open(const QString& target, double pageBytes, const std::vector<base::FileIdentity>& pictures,
                        Named named) {
  Discard();
  refused_ = {};
  writeError_ = 0;
  ignoreFileSizeSignal();
  const auto refuse = [this](Refusal::Kind kind, int systemError = 0) {
    Discard();
    refused_ = {kind, systemError};
    return Error::CannotCreate;
  };
  const QByteArray name = base::FileNameBytes(target);
  if (target.isEmpty() || name.contains('\0')) return refuse(Refusal::NoName);

  // The entry that is replaced: the target itself, or what a symbolic link
  // at the target leads to (the link stays a link), each link looked at in
  // the folder it was found in, which stays open for the next step.
  QByteArray folderPath, last;
  splitPath(name, folderPath, last);
  struct stat st {};
  bool exists = false;
  int from = AT_FDCWD;  // what a relative path starts from: the link's folder
  for (int links = 0;; ++links) {
    folder_ = ::openat(from, folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int opened = errno;
    if (from != AT_FDCWD) ::close(from);
    if (folder_ < 0) {
      if (opened == ENOTDIR) return refuse(Refusal::FileOnThePath);
      if (opened == ENOENT) return refuse(links ? Refusal::LinkToNowhere : Refusal::MissingFolder);
      return refuse(Refusal::System, opened);
    }
    if (::fstatat(folder_, last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == ENOTDIR) return refuse(Refusal::FileOnThePath);
      if (error != ENOENT) return refuse(Refusal::System, error);
      if (links) return refuse(Refusal::LinkToNowhere);
      break;  // a new file
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (named == Named::ByTheProgram) return refuse(Refusal::Link);
    struct stat folder {};
    if (::fstat(folder_, &folder) != 0) return refuse(Refusal::System, errno);
    if (!followable(folder, st)) return refuse(Refusal::SharedLink);
    if (links >= kMostLinks) return refuse(Refusal::System, ELOOP);
    char leads[PATH_MAX];
    const ssize_t n = ::readlinkat(folder_, last.constData(), leads, sizeof leads);
    if (n < 0) return refuse(Refusal::System, errno);
    if (size_t(n) >= sizeof leads) return refuse(Refusal::System, ENAMETOOLONG);
    splitPath(QByteArray(leads, n), folderPath, last);
    from = folder_;
    folder_ = -1;
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) return refuse(Refusal::Folder);
    if (S_ISFIFO(st.st_mode)) return refuse(Refusal::Fifo);
    if (S_ISSOCK(st.st_mode)) return refuse(Refusal::Socket);
    if (!S_ISREG(st.st_mode)) return refuse(Refusal::Device);
    for (size_t i = 0; i < pictures.size(); ++i)
      if (pictures[i].known && st.st_dev == pictures[i].device && st.st_ino == pictures[i].inode) {
        refuse(Refusal::ThePicture);
        refused_.picture = i;
        return Error::CannotCreate;
      }
    if (::faccessat(folder_, last.constData(), W_OK, AT_EACCESS) != 0) return refuse(Refusal::System, errno);  // read-only
  }
  base_ = last;

  fd_ = createAnonymous(folder_);
  if (fd_ < 0) {
    fd_ = createNamed(folder_, base_, temporary_);
    if (fd_ < 0) {
      const int error = errno;
      temporary_.clear();
      return refuse(Refusal::System, error);  // a read-only folder or file system
    }
    pending_ = listName(folder_, temporary_);
  }
  ownsFd_ = true;

  // The old page stays until the new one is complete: the new one needs all of its own room.
  if (!hasRoom(fd_, pageBytes)) {
    Discard();
    return Error::TooLarge;
  }

  if (exists) {
    (void)::fchmod(fd_, st.st_mode & 07777);
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(fd_, st.st_uid, st.st_gid);
  }
  return Error::None;
}

QString RefusalText(const Refusal& refusal) {
  switch (refusal.kind) {
    case Refusal::None: break;
    case Refusal::NoName: return QStringLiteral("no file name");
    case Refusal::ThePicture: return QStringLiteral("is the picture itself");
    case Refusal::Folder: return QStringLiteral("is a folder");
    case Refusal::Device: return QStringLiteral("is a device");
    case Refusal::Fifo: return QStringLiteral("is a FIFO");
    case Refusal::Socket: return QStringLiteral("is a socket");
    case Refusal::LinkToNowhere: return QStringLiteral("is a symbolic link to a missing file");
    case Refusal::Link: return QStringLiteral("is a symbolic link, not written through (name it with -o to write where it leads)");
    case Refusal::SharedLink:
      return QStringLiteral("is a symbolic link in a sticky folder open to all, owned by neither you nor the folder's "
                            "owner: the system would not follow it");
    case Refusal::MissingFolder: return QStringLiteral("no such folder");
    case Refusal::FileOnThePath: return QStringLiteral("a file stands where its path has a folder");
    case Refusal::System: return base::SystemErrorText(refusal.systemError);
  }
  return QStringLiteral("not refused");
}

QString WriteErrorText(int error) {
  rlimit limit{};
  if (error == EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return QStringLiteral("file too large for the limit on a file's size (ulimit -f)");
  return base::SystemErrorText(error);
}

Error OutputFile::OpenDescriptor(int fd) {
  Discard();
  writeError_ = 0;
  ignoreFileSizeSignal();
  if (fd < 0) return Error::CannotCreate;
  fd_ = fd;
  ownsFd_ = false;
  return Error::None;
}

Error OutputFile::Append(const char* data, size_t size, size_t* written) {
  size_t done = 0;
  if (!written) written = &done;
  *written = 0;
  if (fd_ < 0) return Error::CannotWrite;
  while (*written < size) {
    const ssize_t n = ::write(fd_, data + *written, size - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeError_ = n < 0 ? errno : EIO;
      return Error::CannotWrite;
    }
    *written += size_t(n);
  }
  return Error::None;
}

bool OutputFile::nameTemporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray name = hiddenName(base_);
    if (linkAnonymous(fd_, folder_, name)) {
      temporary_ = name;
      pending_ = listName(folder_, temporary_);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

Error OutputFile::Commit() {
  if (fd_ < 0) return Error::CannotWrite;
  if (!ownsFd_) {
    fd_ = -1;
    return Error::None;
  }
  // A file with no name cannot be renamed: it gets a hidden name first, since
  // a link cannot replace the target.
  const bool named = !temporary_.isEmpty() || nameTemporary();
  int error = named ? 0 : (errno ? errno : EIO);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::renameat(folder_, temporary_.constData(), folder_, base_.constData()) != 0) error = errno;
  if (error) {
    writeError_ = error;
    Discard();
    return Error::CannotWrite;
  }
  temporary_.clear();  // it is the page now
  Discard();
  return Error::None;
}

void OutputFile::forgetTemporary() {
  if (!temporary_.isEmpty()) ::unlinkat(folder_, temporary_.constData(), 0);
  temporary_.clear();
  if (pending_) unlistName(pending_);
  pending_ = nullptr;
}

void OutputFile::Discard() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
  forgetTemporary();
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  base_.clear();
}

}  // namespace output
