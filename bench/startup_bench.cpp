// Times how long programs take from their start until their first window is
// mapped on the X server ($DISPLAY).
//
//   kamojira-startup-bench RUNS PROGRAM...
//
// Each run starts the program, waits for the MapNotify of a new top-level
// window (the root window's substructure events), then ends the program and
// waits until its windows are gone. The programs take turns, so that a slow
// moment of the machine hits all alike. Prints each program's median in
// milliseconds and over the first program's, the same for its fastest run
// (the figure least disturbed by a busy machine), and its runs.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Display {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
};

// The next event, or nothing after `timeoutMs` without one.
std::unique_ptr<xcb_generic_event_t, decltype(&free)> nextEvent(const Display& d, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (xcb_generic_event_t* e = xcb_poll_for_event(d.connection)) return {e, &free};
    if (xcb_connection_has_error(d.connection)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{xcb_get_file_descriptor(d.connection), POLLIN, 0};
    poll(&p, 1, int(left));
  }
  return {nullptr, &free};
}

// Milliseconds from spawning the program until one of its windows is mapped;
// negative when it failed to start or never mapped a window.
double timeToMap(const Display& d, const char* program) {
  // Whatever an earlier run left in the queue is no longer of interest.
  while (nextEvent(d, 0)) {
  }
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
  double ms = -1;
  int live = 0;  // top-level windows created and not yet destroyed
  for (;;) {
    auto e = nextEvent(d, 10000);
    if (!e) break;
    const int type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) ++live;
    if (type == XCB_DESTROY_NOTIFY) --live;
    if (type == XCB_MAP_NOTIFY && reinterpret_cast<xcb_map_notify_event_t*>(e.get())->event == d.root) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // Until the server has taken the program's windows down.
  while (live > 0) {
    auto e = nextEvent(d, 2000);
    if (!e) break;
    const int type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) ++live;
    if (type == XCB_DESTROY_NOTIFY) --live;
  }
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM...\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const std::vector<const char*> programs(argv + 2, argv + argc);

  Display d;
  int screenNumber = 0;
  d.connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(d.connection)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d.connection));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  d.root = it.data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(d.connection, d.root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(d.connection);

  // One run of each first, not counted: it fills the file and font caches.
  for (const char* p : programs) timeToMap(d, p);

  std::vector<std::vector<double>> times(programs.size());
  for (int r = 0; r < runs; ++r) {
    for (size_t i = 0; i < programs.size(); ++i) {
      const double ms = timeToMap(d, programs[i]);
      if (ms < 0) {
        std::fprintf(stderr, "%s mapped no window\n", programs[i]);
        return 1;
      }
      times[i].push_back(ms);
    }
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    const double fastest = *std::min_element(times[i].begin(), times[i].end());
    const double fastestFirst = *std::min_element(times[0].begin(), times[0].end());
    std::printf("%-36s median %6.1f ms  %.2f x the first; fastest %6.1f ms  %.2f x   (", programs[i],
                median(times[i]), median(times[i]) / median(times[0]), fastest, fastest / fastestFirst);
    for (double t : times[i]) std::printf(" %.1f", t);
    std::printf(" )\n");
  }
  return 0;
}
