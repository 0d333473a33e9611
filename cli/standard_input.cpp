#include "cli/standard_input.h"

#include "cli/convert_one.h"
#include "core/base/limits.h"
#include "core/base/memory.h"
#include "core/decode/arriving.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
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

QString mibOf(double bytes) { return QString::number(std::floor(bytes / base::kMiB), 'f', 0); }

QString tooLarge(double limit) {
  return limit >= kLargestInput ? QStringLiteral("more than a picture could hold (%1 MiB read)").arg(mibOf(limit))
                                : QStringLiteral("too large for the memory available: more than %1 MiB").arg(mibOf(limit));
}

QString causeOf(decode::LoadError error, int systemError = 0) {
  decode::LoadStatus failed;
  failed.error = error;
  failed.systemError = systemError;
  return decode::CauseText(failed);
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

  // The bytes are looked at as they come: a PNG or JPEG ends where its end
  // arrives, or at the first byte that cannot be part of it; a picture whose
  // header bounds its file, where that bound is passed. Either way what was
  // read is the picture's file, judged as a file of those bytes is.
  decode::ArrivingPicture arriving;
  std::optional<QSize> bounding;
  size_t size = 0;
  bool checked = false;
  while (size < most) {
    const ssize_t n = ::read(STDIN_FILENO, memory_ + size, std::min(kReadBytes, most - size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      release();
      cause_ = causeOf(decode::LoadError::Unreadable, error);
      return;
    }
    size += size_t(n);
    const auto* const read = reinterpret_cast<const uchar*>(memory_);
    const bool ended = arriving.Look(read, qsizetype(size)) != decode::ArrivingPicture::State::Arriving;
    if (!checked && (n == 0 || ended || size >= kInputStart)) {
      checked = true;
      const QByteArray start = QByteArray::fromRawData(memory_, qsizetype(size));
      if (!MayBeAPicture(start)) {
        release();
        cause_ = QStringLiteral("not a picture");
        return;
      }
      bounding = SizeBoundingTheFile(start);
    }
    const bool bounded =
        bounding && double(size) > decode::MostDataBytes(double(bounding->width()) * double(bounding->height()));
    if (n == 0 || ended || bounded) {
      // Nothing more is read, and the pages past the end go back at once.
      if (ended) size = size_t(arriving.End());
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
