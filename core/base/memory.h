#pragma once
// How much memory the process may still take, so that a picture too large
// for it is refused before it is decoded rather than ending the program: the
// kernel's out-of-memory killer, a container's or a desktop's cgroup limit
// (systemd-oomd) kill without a word.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace base {

inline constexpr double kMiB = 1024.0 * 1024.0;

// What the process may still allocate, in bytes: the least of the memory the
// system has available (MemAvailable), the room left in the cgroups the
// process belongs to (their limit less what they use, reclaimable file cache
// aside) and the room under its own limits (ulimit -v and -d, less the
// address space and data it takes), less a margin of 64 MiB for the rest of
// the program; never above the ceiling set below. The figures are read from
// the files named: the system's own, unless a test gives its own.
double AvailableMemory(const char* meminfoPath = "/proc/meminfo", const char* procCgroupPath = "/proc/self/cgroup",
                       const char* mountinfoPath = "/proc/self/mountinfo", const char* statusPath = "/proc/self/status");

// Sets a ceiling on AvailableMemory(), in bytes, for the whole process (the
// converter's --max-memory); 0 or less lifts it.
void SetMemoryCeiling(double bytes);

// The parts of AvailableMemory() read from the system, for the tests: the
// figures of /proc/meminfo and of the cgroup files under a root of the
// caller's choosing. Nothing when a figure does not exist (no limit).
std::optional<double> MemAvailableOf(const char* meminfoPath);
std::optional<double> CgroupRoomOf(const char* procCgroupPath, const char* mountinfoPath);

// One budget shared by the pictures of a batch: a picture is decoded only
// when it fits in what the others being converted leave, so that together
// they never take more than the whole.
class MemoryBudget {
 public:
  explicit MemoryBudget(double totalBytes) : total_(totalBytes) {}

  double Total() const { return total_; }

  // Bytes held while the holder lives.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { Release(); }
    void Release();

   private:
    friend class MemoryBudget;
    Hold(MemoryBudget* budget, double bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget* budget_ = nullptr;
    double bytes_ = 0;
  };

  // Takes bytes from the budget, waiting while others hold what it needs.
  // Nothing at once when the bytes exceed the whole budget, or what the system
  // still has when nobody else holds any (*available then says how much there
  // was).
  std::optional<Hold> Take(double bytes, double* available = nullptr);

 private:
  void give(double bytes);

  const double total_;
  double held_ = 0;
  std::mutex lock_;
  std::condition_variable freed_;
};

}  // namespace base
