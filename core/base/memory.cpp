#include "core/base/memory.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <atomic>
#include <limits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace base {
namespace {

// Left for the rest of the program: its code, Qt's, the fonts, the page's row.
constexpr double kMargin = 64 * kMiB;

// A v1 cgroup without a limit reports a figure near 2^63.
constexpr double kNoLimit = 4.0e18;

std::atomic<double> ceiling{0};

// A small file of the kernel's (a few KiB at most), read with plain calls:
// the figures are read several times a picture.
QByteArray contentsOf(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  QByteArray text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() + n > (1 << 20)) break;
    text.append(buffer, qsizetype(n));
  }
  ::close(fd);
  return text;
}

std::optional<double> numberIn(const QByteArray& path) {
  const QByteArray text = contentsOf(path).trimmed();
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

// The value of "key N" in a file of such lines (memory.stat), 0 when absent.
double statField(const QByteArray& path, const QByteArray& key) {
  for (const QByteArray& line : contentsOf(path).split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() == 2 && parts[0] == key) return parts[1].toDouble();
  }
  return 0;
}

// The room under one cgroup folder's limit, or nothing when it has none.
std::optional<double> roomIn(const QByteArray& folder, bool v2) {
  std::optional<double> limit, usage;
  double reclaimable = 0;
  if (v2) {
    if (contentsOf(folder + "/memory.max").trimmed() == "max") return std::nullopt;
    limit = numberIn(folder + "/memory.max");
    usage = numberIn(folder + "/memory.current");
    reclaimable = statField(folder + "/memory.stat", "inactive_file");
  } else {
    limit = numberIn(folder + "/memory.limit_in_bytes");
    if (!limit || *limit >= kNoLimit) return std::nullopt;  // what it uses matters not
    usage = numberIn(folder + "/memory.usage_in_bytes");
    reclaimable = statField(folder + "/memory.stat", "total_inactive_file");
  }
  if (!limit || *limit >= kNoLimit) return std::nullopt;
  const double used = std::max(0.0, usage.value_or(0) - reclaimable);
  return std::max(0.0, *limit - used);
}

struct Mount {
  QByteArray root, point;
};

// Where the hierarchy is mounted: cgroup2, or the v1 hierarchy of the memory
// controller.
std::optional<Mount> mountOf(const QByteArray& mountinfo, bool v2) {
  for (const QByteArray& line : contentsOf(mountinfo).split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype dash = fields.indexOf("-");
    if (dash < 5 || dash + 3 >= fields.size()) continue;
    const QByteArray& type = fields[dash + 1];
    const bool match = v2 ? type == "cgroup2" : type == "cgroup" && fields[dash + 3].split(',').contains("memory");
    if (match) return Mount{fields[3], fields[4]};
  }
  return std::nullopt;
}

// The process's own mount table is read once: where the cgroup hierarchies
// are mounted does not change while it runs, and the kernel makes the table
// anew for every read.
std::optional<Mount> mountFor(const char* mountinfo, bool v2) {
  if (std::strcmp(mountinfo, "/proc/self/mountinfo") != 0) return mountOf(mountinfo, v2);
  static const std::optional<Mount> own[2] = {mountOf(mountinfo, false), mountOf(mountinfo, true)};
  return own[v2 ? 1 : 0];
}

// The smallest room in the cgroup and the cgroups above it, up to the mount.
std::optional<double> roomAlong(const Mount& mount, QByteArray path, bool v2) {
  if (mount.root != "/" && path.startsWith(mount.root)) path = path.mid(mount.root.size());
  QByteArray folder = mount.point + path;
  if (!QFile::exists(QString::fromLocal8Bit(folder))) folder = mount.point;  // a namespace's root
  while (folder.endsWith('/') && folder.size() > 1) folder.chop(1);
  std::optional<double> least;
  for (;;) {
    if (const auto room = roomIn(folder, v2)) least = std::min(least.value_or(*room), *room);
    if (folder.size() <= mount.point.size()) break;
    folder = folder.left(folder.lastIndexOf('/'));
  }
  return least;
}

}  // namespace

std::optional<double> MemAvailableOf(const char* meminfoPath) {
  for (const QByteArray& line : contentsOf(meminfoPath).split('\n')) {
    if (!line.startsWith("MemAvailable:")) continue;
    const QList<QByteArray> parts = line.simplified().split(' ');
    bool ok = false;
    const double kib = parts.value(1).toDouble(&ok);
    if (ok) return kib * 1024;
  }
  return std::nullopt;
}

std::optional<double> CgroupRoomOf(const char* procCgroupPath, const char* mountinfoPath) {
  std::optional<double> least;
  const auto take = [&](std::optional<double> room) {
    if (room) least = std::min(least.value_or(*room), *room);
  };
  // "hierarchy:controllers:path" a line; v2 is "0::path".
  for (const QByteArray& line : contentsOf(procCgroupPath).split('\n')) {
    const QList<QByteArray> parts = line.split(':');
    if (parts.size() < 3) continue;
    const QByteArray path = line.mid(parts[0].size() + parts[1].size() + 2);
    const bool v2 = parts[0] == "0" && parts[1].isEmpty();
    if (!v2 && !parts[1].split(',').contains("memory")) continue;
    if (const auto mount = mountFor(mountinfoPath, v2)) take(roomAlong(*mount, path, v2));
  }
  return least;
}

// The room under the process's own limits (ulimit -v, -d), from what its
// address space and data already take.
std::optional<double> processRoom(const char* statusPath) {
  std::optional<double> least;
  const auto take = [&](int resource, const QByteArray& field) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    double used = 0;
    for (const QByteArray& line : contentsOf(statusPath).split('\n'))
      if (line.startsWith(field)) used = line.mid(field.size()).simplified().split(' ').value(0).toDouble() * 1024;
    const double room = std::max(0.0, double(limit.rlim_cur) - used);
    least = std::min(least.value_or(room), room);
  };
  take(RLIMIT_AS, "VmSize:");
  take(RLIMIT_DATA, "VmData:");
  return least;
}

double AvailableMemory(const char* meminfoPath, const char* procCgroupPath, const char* mountinfoPath,
                       const char* statusPath) {
  double room = MemAvailableOf(meminfoPath).value_or(std::numeric_limits<double>::infinity());
  if (const auto own = processRoom(statusPath)) room = std::min(room, *own);
  if (const auto cgroup = CgroupRoomOf(procCgroupPath, mountinfoPath)) room = std::min(room, *cgroup);
  room = std::max(0.0, room - kMargin);
  const double set = ceiling.load();
  return set > 0 ? std::min(room, set) : room;
}

void SetMemoryCeiling(double bytes) { ceiling.store(bytes); }

MemoryBudget::Hold& MemoryBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

void MemoryBudget::Hold::Release() {
  if (budget_) budget_->give(bytes_);
  budget_ = nullptr;
}

void MemoryBudget::give(double bytes) {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    held_ -= bytes;
  }
  freed_.notify_all();
}

std::optional<MemoryBudget::Hold> MemoryBudget::Take(double bytes, double* available) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    // What the holders took may not be allocated yet: the system's figure
    // counts it as free, so it is taken off that too.
    const double system = AvailableMemory();
    const double room = std::min(total_, system) - held_;
    if (bytes <= room) {
      held_ += bytes;
      return Hold(this, bytes);
    }
    if (bytes > total_ || held_ <= 0) {
      if (available) *available = std::min(total_, system);
      return std::nullopt;
    }
    freed_.wait(guard);
  }
}

}  // namespace base
