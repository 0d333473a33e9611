#pragma once
// The threads that convert a batch's pictures: what each one costs of the
// memory the budget counts, how many fit, and starting them without ever
// ending the program when the system refuses one. A thread that has ended
// leaves nothing of its memory behind: its stack is the batch's own, given
// back when it is joined, and under a limit on the address space the threads
// allocate from the program's one arena, none reserving an arena of its own
// that would stay when it ends. So a picture that did not fit beside the
// threads fits once they have ended, as it would have without them.
#include <cstddef>
#include <functional>
#include <vector>

namespace cli {

// What one more thread takes of the memory AvailableMemory() counts. Under a
// limit on the address space (ulimit -v, -d) that is its stack; otherwise
// only what it touches of it, a little.
double WorkerBytes();

// How many workers of `wanted` fit: together they take at most half of
// `available`, the rest being the pictures'. 0 when not even one fits (the
// pictures are then converted on the calling thread).
size_t WorkersThatFit(size_t wanted, double available, double workerBytes);

// Up to `count` threads running `work`; fewer when the system cannot make
// one (a limit on processes, or on memory).
class Workers {
 public:
  Workers(size_t count, const std::function<void()>& work);
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { Join(); }

  size_t Count() const { return threads_.size(); }
  // Waits for every thread to end and gives back their stacks.
  void Join();

 private:
  struct Thread;
  std::vector<Thread*> threads_;
  std::function<void()> work_;
};

}  // namespace cli
