#pragma once
// The process's peak resident memory, for the tests and benchmarks that
// measure what one step costs at its peak: Reset() brings the kernel's
// high-water mark back down to what is resident now, PeakKiB() reads it.
#include <cstdio>

namespace peak_memory {

inline void Reset() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// VmHWM in KiB, or -1 when it cannot be read.
inline long PeakKiB() {
  long kib = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
  }
  return kib;
}

}  // namespace peak_memory
