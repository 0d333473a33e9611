#include "cli/standard_input.h"

#include "cli/convert_one.h"
#include "core/base/limits.h"
#include "core/base/memory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace cli {

namespace {

// The most standard input may hold: a picture of the largest side in both
// directions, at sixteen bytes a pixel (four 32-bit samples), and a little more.
constexpr double kLargestInput = double(base::kLargestSide) * base::kLargestSide * 16 + 1024 * 1024;

// Read before standard input is taken for a picture or given up.
constexpr size_t kInputStart = 64 * 1024;

// The most one read asks for.
constexpr size_t kReadBytes = 1024 * 1024;

size_t pageSize() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? size_t(page) : 4096;
}

size_t roundUp(size_t bytes, size_t page) { return (bytes + page - 1) / page * page; }

QString tooLarge(double limit) {
  const QString mib = QString::number(std::floor(limit / base::kMiB), 'f', 0);
  return limit >= kLargestInput ? QStringLiteral("more than a picture could hold (%1 MiB read)").arg(mib)
                                : QStringLiteral("too large for the memory available: more than %1 MiB").arg(mib);
}

}  // namespace

bool HoldClosedStandardDescriptors() {
  bool inputClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Open the other way round: a read of standard input, or a write to
    // standard output or error, fails as it would on the closed descriptor.
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
    if (fd == 0) inputClosed = true;
  }
  return inputClosed;
}

StandardInput::~StandardInput() { release(); }

void StandardInput::release() {
  bytes_ = QByteArray();
  if (memory_) ::munmap(memory_, mapped_);
  memory_ = nullptr;
  mapped_ = 0;
}

void StandardInput::Read(double limit, bool closed) {
  release();
  cause_.clear();
  if (closed) {
    cause_ = QStringLiteral("standard input is closed");
    return;
  }
  limit = std::max(0.0, std::min(limit, kLargestInput));
  // Address space for the limit and one byte past it, which tells that the
  // input is longer: the system gives each page only when it is first written.
  const size_t page = pageSize();
  const size_t most = size_t(limit) + 1;
  const size_t length = roundUp(most, page);
  void* const mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) {
    cause_ = tooLarge(limit);
    return;
  }
  memory_ = static_cast<char*>(mapped);
  mapped_ = length;

  size_t size = 0;
  bool checked = false;
  while (size < most) {
    const ssize_t n = ::read(STDIN_FILENO, memory_ + size, std::min(kReadBytes, most - size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      release();
      decode::LoadStatus failed;
      failed.error = decode::LoadError::Unreadable;
      failed.systemError = error;
      cause_ = decode::CauseText(failed);
      return;
    }
    size += size_t(n);
    if (!checked && (n == 0 || size >= kInputStart)) {
      checked = true;
      if (!MayBeAPicture(QByteArray::fromRawData(memory_, qsizetype(size)))) {
        release();
        cause_ = QStringLiteral("not a picture");
        return;
      }
    }
    if (n == 0) {
      // The pages past the end go back at once.
      const size_t kept = roundUp(size, page);
      if (kept < mapped_) ::munmap(memory_ + kept, mapped_ - kept);
      mapped_ = kept;
      if (kept == 0) memory_ = nullptr;
      bytes_ = QByteArray::fromRawData(memory_, qsizetype(size));
      return;
    }
  }
  release();
  cause_ = tooLarge(limit);
}

}  // namespace cli
