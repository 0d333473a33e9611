#include "cli/batch.h"

#include "cli/convert_one.h"
#include "cli/messages.h"
#include "cli/module.h"
#include "cli/outputs.h"
#include "cli/standard_input.h"
#include "cli/workers.h"
#include "core/base/file_names.h"
#include "core/base/memory.h"
#include "core/base/numbers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

namespace cli {

namespace {

// The progress of a batch: pictures done of all, the share of all cells, the
// rate. The share never goes back: a picture's cells count as done once it is
// done, however it ended.
class Progress {
 public:
  Progress(const std::vector<Task>& tasks, const Request& request)
      : tasks_(tasks), request_(request), planned_(tasks.size(), 0.0) {}

  // The cells each picture will take, from the size its header gives; before
  // the pictures are converted.
  void Plan() {
    for (size_t i = 0; i < tasks_.size(); ++i) {
      const Task& task = tasks_[i];
      if (task.picture == QLatin1String("-") || !task.clash.isEmpty()) continue;
      const auto size = PictureSize(task.picture);
      if (!size) continue;
      const cli::Plan plan = PlanFor(request_, float(size->width()), float(size->height()));
      if (plan.grid) planned_[i] = plan.grid->columns * double(plan.grid->rows);
    }
    for (const double cells : planned_) total_ += cells;
  }

  void Finished(size_t task, qint64 written) {
    const double rest = planned_[task] - double(written);
    const std::lock_guard<std::mutex> guard(lock_);
    settled_ += std::max(0.0, rest);
  }

  QString Line(size_t done, qint64 written, double seconds) {
    const std::lock_guard<std::mutex> guard(lock_);
    QString line = QStringLiteral("%1/%2 pictures").arg(done).arg(tasks_.size());
    const double cells = double(written) + settled_;
    if (total_ > 0) {
      shown_ = std::max(shown_, std::min(99.0, std::floor(100 * cells / total_)));
      if (done == tasks_.size()) shown_ = 100;
      line += QStringLiteral(", %1 %").arg(shown_, 0, 'f', 0);
    }
    if (seconds > 0)
      line += QStringLiteral(", %1 cells/s").arg(numbers::GroupedDigits(qint64(double(written) / seconds)));
    return line;
  }

 private:
  const std::vector<Task>& tasks_;
  const Request& request_;
  std::vector<double> planned_;  // the cells of each task, 0 when not known
  std::mutex lock_;
  double total_ = 0, settled_ = 0, shown_ = 0;
};

// The picture of a task converted; a clash, standard input that was not
// taken, or memory that ran out said as its cause.
Result convertTask(const Task& task, const StandardInput& input, const Request& request,
                   const RunPictures& protect, std::atomic<qint64>* cells, base::MemoryBudget& budget) {
  const bool fromInput = task.picture == QLatin1String("-");
  Result result;
  if (!task.clash.isEmpty()) result.cause = task.clash;
  else if (fromInput && !input.Cause().isEmpty()) result.cause = input.Cause();
  else {
    try {
      result = ConvertPicture(fromInput ? QString() : task.picture, fromInput ? input.Bytes() : QByteArray(),
                              task.output, request, protect, cells, budget, task.named);
    } catch (const std::bad_alloc&) {
      result.cause = QStringLiteral("too large for the memory available");
      result.noMemory = !fromInput && task.output != QLatin1String("-");
    }
  }
  return result;
}

}  // namespace

Ending RunBatch(const Options& options, const Streams& streams) {
  const Request& request = options.request;
  if (options.memoryCeiling) SetMemoryCeiling(*options.memoryCeiling);
  // Where each output goes, and which pictures an output must never replace.
  const std::vector<Task> tasks = TasksOf(options);
  const RunPictures protect = PicturesOf(options);
  StandardInput input;
  if (options.pictures.contains(QStringLiteral("-"))) {
    input.Read(base::AvailableMemory(), streams.inputClosed);
    // Its bytes are memory the pictures take: what the system has counts
    // them once they are read, the ceiling from here on.
    if (options.memoryCeiling)
      SetMemoryCeiling(std::max(1.0, *options.memoryCeiling - double(input.Bytes().size())));
  }

  // One budget for the whole batch, what the system has once standard input is read.
  base::MemoryBudget budget(base::AvailableMemory());

  // The pictures, a few at a time; messages name their picture. What goes to
  // standard output goes there one picture after another, in order.
  const auto toOutput = [](const Task& task) { return task.output == QLatin1String("-"); };
  const int jobs = std::count_if(tasks.begin(), tasks.end(), toOutput) > 1 ? 1 : options.jobs;
  // The progress line would run through art drawn on the same terminal.
  const bool artOnTerminal = streams.outputIsTerminal && std::any_of(tasks.begin(), tasks.end(), toOutput);
  const bool progressShown = !options.quiet && streams.messagesOnTerminal && !artOnTerminal;
  Progress progress(tasks, request);
  std::atomic<size_t> next{0}, done{0}, written{0};
  std::atomic<qint64> cells{0};
  std::atomic<bool> anyFailed{false}, readerGone{false};
  std::mutex bytesLock;
  double bytes = 0;
  std::mutex waitLock;
  std::condition_variable finished;
  // What came of a task: told, counted, and the progress line woken.
  const auto settle = [&](size_t i, const Result& result) {
    const Task& task = tasks[i];
    if (result.written) {
      written.fetch_add(1);
      const std::lock_guard<std::mutex> guard(bytesLock);
      bytes += result.bytes;
    } else if (result.readerGone) {
      readerGone = true;  // the reader of standard output has gone: nothing to say
    } else {
      anyFailed = true;
      Say(QStringLiteral("kamojira-convert: %1: %2")
              .arg(task.picture == QLatin1String("-") ? QStringLiteral("(standard input)")
                                                      : base::PrintableFileName(task.picture),
                   result.cause));
    }
    progress.Finished(i, result.cells);
    {
      // Under the lock, so that the progress line cannot miss the last one.
      const std::lock_guard<std::mutex> guard(waitLock);
      done.fetch_add(1);
    }
    finished.notify_all();
  };
  // A picture refused its memory on a worker thread, while the threads take
  // theirs, is tried again once every thread has ended: the worker ends
  // with it (so that what follows it to standard output waits for it too),
  // and it is converted on the calling thread alone. Not one larger than the
  // whole budget, which no thread's end would make room for.
  std::vector<size_t> deferred;
  size_t running = 0;  // workers still taking pictures, under waitLock
  const auto work = [&](bool onWorker) {
    for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
      const Result result = convertTask(tasks[i], input, request, protect, &cells, budget);
      if (onWorker && result.noMemory && result.neededBytes <= budget.Total()) {
        const std::lock_guard<std::mutex> guard(waitLock);
        deferred.push_back(i);
        break;
      }
      settle(i, result);
    }
    if (!onWorker) return;
    {
      const std::lock_guard<std::mutex> guard(waitLock);
      --running;
    }
    finished.notify_all();
  };
  const auto started = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // One progress line, redrawn in place, when standard error is a terminal.
  if (progressShown) {
    ShowProgress(progress.Line(0, 0, 0));
    progress.Plan();
  }
  // As many workers as asked for and as fit beside the pictures; when none
  // can be made, the pictures one after another here. So too when one worker
  // would do it all while this thread waits with no progress line to draw:
  // a thread and its allocator's arena less.
  const size_t wanted = std::min<size_t>(size_t(jobs), tasks.size());
  const size_t fit = wanted == 1 && !progressShown ? 0 : WorkersThatFit(wanted, base::AvailableMemory(), WorkerBytes());
  running = fit;  // before any starts: each one counts itself out as it ends
  Workers workers(fit, [&] { work(true); });
  {
    std::unique_lock<std::mutex> lock(waitLock);
    running -= fit - workers.Count();  // those the system would not make
    auto drawn = std::chrono::steady_clock::now();
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(200));
      const auto now = std::chrono::steady_clock::now();
      if (progressShown && now - drawn >= std::chrono::milliseconds(200)) {  // five redraws a second at most
        drawn = now;
        ShowProgress(progress.Line(done.load(), cells.load(), seconds()));
      }
    }
  }
  workers.Join();
  // Alone now: the pictures refused beside the threads, then whatever no
  // thread took (all of them when none could be made).
  std::sort(deferred.begin(), deferred.end());
  for (const size_t i : deferred) settle(i, convertTask(tasks[i], input, request, protect, &cells, budget));
  work(false);
  if (progressShown) {
    ShowProgress(progress.Line(done.load(), cells.load(), seconds()));
    ShowProgress(QString());
    Say(QStringLiteral("%1 of %2 pages written, %3 bytes, %4 s")
            .arg(written.load())
            .arg(tasks.size())
            .arg(numbers::GroupedDigits(qint64(bytes)))
            .arg(seconds(), 0, 'f', 1));
  }
  return Ending{anyFailed.load(), readerGone.load()};
}

}  // namespace cli
