#include "cli/workers.h"

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace cli {

namespace {

// What a thread touches of its stack while it converts, and its share of
// the allocator's caches.
constexpr double kTouchedBytes = 1024.0 * 1024;

bool addressSpaceLimited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

size_t pageBytes() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? size_t(page) : 4096;
}

// The stack a new thread gets: the process's default for threads.
size_t stackBytes() {
  pthread_attr_t attr;
  size_t bytes = 8 * 1024 * 1024;
  if (::pthread_getattr_default_np(&attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &bytes);
    ::pthread_attr_destroy(&attr);
  }
  const size_t page = pageBytes();
  return std::max<size_t>(PTHREAD_STACK_MIN, (bytes + page - 1) / page * page);
}

}  // namespace

// A thread on a stack of the batch's own, mapped with a guard page below it.
struct Workers::Thread {
  pthread_t handle{};
  void* mapped = nullptr;
  size_t length = 0;
};

namespace {

extern "C" void* runWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

double WorkerBytes() {
  return addressSpaceLimited() ? double(stackBytes() + pageBytes()) : kTouchedBytes;
}

size_t WorkersThatFit(size_t wanted, double available, double workerBytes) {
  if (!(workerBytes > 0)) return wanted;
  const double fit = std::floor(std::max(0.0, available) / 2 / workerBytes);
  return fit < double(wanted) ? size_t(fit) : wanted;
}

Workers::Workers(size_t count, const std::function<void()>& work) : work_(work) {
  // glibc would reserve an arena of 64 MiB of address space for each new
  // thread, kept when the thread ends.
  if (count > 0 && addressSpaceLimited()) ::mallopt(M_ARENA_MAX, 1);
  const size_t page = pageBytes(), stack = stackBytes();
  threads_.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    auto* thread = new Thread;
    thread->length = stack + page;
    thread->mapped = ::mmap(nullptr, thread->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    pthread_attr_t attr;
    bool started = false;
    if (thread->mapped != MAP_FAILED && ::mprotect(thread->mapped, page, PROT_NONE) == 0 &&
        ::pthread_attr_init(&attr) == 0) {
      started = ::pthread_attr_setstack(&attr, static_cast<char*>(thread->mapped) + page, stack) == 0 &&
                ::pthread_create(&thread->handle, &attr, runWork, &work_) == 0;
      ::pthread_attr_destroy(&attr);
    }
    if (!started) {  // the pictures go to the threads already made
      if (thread->mapped != MAP_FAILED) ::munmap(thread->mapped, thread->length);
      delete thread;
      break;
    }
    threads_.push_back(thread);
  }
}

void Workers::Join() {
  for (Thread* thread : threads_) {
    ::pthread_join(thread->handle, nullptr);
    ::munmap(thread->mapped, thread->length);
    delete thread;
  }
  threads_.clear();
}

}  // namespace cli
