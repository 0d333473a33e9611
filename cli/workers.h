#pragma once
// The threads that convert a batch's pictures: what each one costs of the
// memory the budget counts, how many fit, and starting them without ever
// ending the program when the system refuses one.
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace cli {

// What one more thread takes of the memory AvailableMemory() counts. Under a
// limit on the address space (ulimit -v, -d) that is its stack and the
// allocator's arena that glibc reserves for it; otherwise only what it
// touches of them, a little.
double WorkerBytes();

// How many workers of `wanted` fit: together they take at most half of
// `available`, the rest being the pictures'. 0 when not even one fits (the
// pictures are then converted on the calling thread).
size_t WorkersThatFit(size_t wanted, double available, double workerBytes);

// Starts up to `count` threads running `work`; fewer when the system cannot
// make one (a limit on processes, or on memory).
std::vector<std::thread> StartWorkers(size_t count, const std::function<void()>& work);

}  // namespace cli
