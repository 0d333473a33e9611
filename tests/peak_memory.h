#pragma once
// The process's peak resident memory, for the tests and benchmarks that
// measure what one step costs at its peak: Reset() brings the kernel's
// high-water mark back down to what is resident now, PeakKiB() reads it.
// Where the mark cannot come down (no /proc/self/clear_refs to write, as in
// some sandboxes and kernels) it still holds an earlier peak, higher than
// anything a small step adds: such a step is not measured at all (Step says
// -1, and the test skips with kNotMeasured) rather than measured as nothing.
#include <cstdio>

namespace peak_memory {

inline constexpr char kNotMeasured[] =
    "the kernel's high-water mark of resident memory cannot be reset here (/proc/self/clear_refs), so what one "
    "step adds at its peak cannot be told from the process's earlier peak";

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), or -1 when it cannot be read.
inline long StatusKiB(const char* field) {
  long kib = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256], format[64];
    std::snprintf(format, sizeof format, "%s: %%ld kB", field);
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, format, &kib) == 1) break;
    std::fclose(f);
  }
  return kib;
}

// VmHWM in KiB, or -1 when it cannot be read.
inline long PeakKiB() { return StatusKiB("VmHWM"); }

// Whether the mark now stands at what is resident (within what reading the
// figures and the other threads may move in between), so that a peak read
// later is the peak since this call.
inline bool Reset() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool written = std::fputs("5", f) >= 0;
  if (std::fclose(f) != 0 || !written) return false;
  constexpr long kSlackKiB = 512;
  const long peak = PeakKiB(), resident = StatusKiB("VmRSS");
  return peak >= 0 && resident >= 0 && peak - resident <= kSlackKiB;
}

// One step's growth at its peak: made before the step, read after it.
class Step {
 public:
  Step() : start_(Reset() ? PeakKiB() : -1) {}
  // KiB above what was resident when the step began, or -1 when the mark
  // could not be reset.
  long GrownKiB() const {
    const long peak = PeakKiB();
    return start_ < 0 || peak < 0 ? -1 : peak - start_;
  }

 private:
  long start_;
};

}  // namespace peak_memory
