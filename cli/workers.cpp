#include "cli/workers.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>

namespace cli {

namespace {

// What a thread touches of its stack and its arena while it converts, and
// its share of the allocator's caches.
constexpr double kTouchedBytes = 1024.0 * 1024;

// glibc reserves an arena of this much address space for a new thread; up
// to eight arenas a core.
constexpr double kArenaBytes = 2.0 * 4 * 1024 * 1024 * sizeof(long);

bool addressSpaceLimited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

// The stack a new thread gets: the process's default for threads.
double stackBytes() {
  pthread_attr_t attr;
  size_t bytes = 8 * 1024 * 1024;
  if (::pthread_getattr_default_np(&attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &bytes);
    ::pthread_attr_destroy(&attr);
  }
  return double(bytes);
}

}  // namespace

double WorkerBytes() { return addressSpaceLimited() ? stackBytes() + kArenaBytes : kTouchedBytes; }

size_t WorkersThatFit(size_t wanted, double available, double workerBytes) {
  if (!(workerBytes > 0)) return wanted;
  const double fit = std::floor(std::max(0.0, available) / 2 / workerBytes);
  return fit < double(wanted) ? size_t(fit) : wanted;
}

std::vector<std::thread> StartWorkers(size_t count, const std::function<void()>& work) {
  std::vector<std::thread> workers;
  workers.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the pictures go to the workers already made
    }
  }
  return workers;
}

}  // namespace cli
