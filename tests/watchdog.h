#pragma once
// For the steps of a test that could block (opening a FIFO, a child process
// that never ends): a few seconds, then the step is released and the test
// fails with a message that names what hung, instead of waiting for ctest's
// timeout.
#include <QByteArray>
#include <QProcess>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/prctl.h>
#include <thread>

// Guards one in-process step for its scope. When the step has not returned
// after `seconds`, `release` runs on the watchdog's thread (it should undo
// the block: open a FIFO's other end, say) and fired() turns true; when even
// that does not bring the step back within as long again, the test program
// ends with the message, since a hung step cannot be failed from outside.
class Watchdog {
 public:
  Watchdog(QByteArray what, int seconds, std::function<void()> release = {})
      : what_(std::move(what)), seconds_(seconds), thread_([this, seconds, release = std::move(release)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; })) return;
          fired_ = true;
          lock.unlock();
          if (release) release();
          lock.lock();
          if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; })) return;
          std::fprintf(stderr, "FAIL!  : %s (hung, and releasing it did not help: the test program ends)\n",
                       message().constData());
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() { stop(); }

  // Ends the watch: the step has returned.
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() const { return fired_; }
  QByteArray message() const { return what_ + " did not return within " + QByteArray::number(seconds_) + " s"; }

 private:
  QByteArray what_;
  int seconds_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// For a test's child process (between fork and exec, or as a QProcess's
// child modifier): it is killed when the test program ends, however that
// ends, so that a test killed or ended by its watch leaves no process behind.
inline void EndWithTheTest() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

// Watches every test function, row by row, from init() to cleanup(): one
// that has not returned after kSeconds hangs (the slowest takes a few
// seconds), and the test program ends with its name at once rather than at
// ctest's timeout. The steps known to block have tighter watchdogs of their own.
class FunctionWatch {
 public:
#ifdef KAMOJIRA_SANITIZED
  static constexpr int kSeconds = 120;
#else
  static constexpr int kSeconds = 30;
#endif
  // From init().
  void Start() {
    const QByteArray what = QByteArray(QTest::currentTestFunction()) + '(' + QTest::currentDataTag() + ')';
    dog_.reset();
    dog_ = std::make_unique<Watchdog>(what, kSeconds, [what] {
      std::fprintf(stderr, "FAIL!  : %s did not return within %d s (hung: the test program ends)\n", what.constData(),
                   kSeconds);
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  // From cleanup().
  void Stop() { dog_.reset(); }

 private:
  std::unique_ptr<Watchdog> dog_;
};

// Waits at most `seconds` for a child process; one that is still running is
// killed, and the test fails with a message naming it. True when it ended in time.
inline bool finishesInTime(QProcess& process, int seconds, const QByteArray& what) {
  if (process.state() == QProcess::NotRunning || process.waitForFinished(seconds * 1000)) return true;
  process.kill();
  process.waitForFinished(5000);
  QTest::qFail(what + " did not end within " + QByteArray::number(seconds) + " s (killed)", __FILE__, __LINE__);
  return false;
}
