#pragma once
#include <functional>

// What an onlooker may watch: it is told after the state changed, whoever
// changed it (a handler, the user, code), and must change nothing in return.
// One onlooker at a time; while there is none, nothing happens.
class Watched {
 public:
  void setWatcher(std::function<void()> watcher) { watcher_ = std::move(watcher); }

 protected:
  void tellWatcher() const {
    if (watcher_) watcher_();
  }

 private:
  std::function<void()> watcher_;
};
