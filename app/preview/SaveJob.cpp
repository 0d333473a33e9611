/*
 * Run settles what can refuse a save before any thread starts: for a PNG its size and the user's
 * answer, then memory, then opening the target. A worker then makes the bytes and appends them to
 * the file while a local event loop holds the window's thread inside Run. The threads share
 * atomics for cancelling, progress and the end, and a timer carries the row count to the dialog.
 * The outcome is decided after the join.
 */
#include "app/preview/SaveJob.h"

#include "core/base/memory.h"
#include "core/output/output_file.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <new>
#include <thread>

namespace preview {

namespace {

const char kSaving[] = "保存しています…";
const char kCancel[] = "キャンセル";
constexpr int kProgressMs = 100;  // the progress is shown this often

}  // namespace

SaveJob::SaveJob(formats::Job job, QString target, std::vector<base::FileIdentity> keep)
    : job_(std::move(job)), target_(std::move(target)), keep_(std::move(keep)) {}

SaveJob::Outcome SaveJob::Run(QWidget* window) {
  if (job_.kind == formats::Kind::Png) {
    const formats::PictureSize size = formats::PictureSizeOf(job_);
    if (size.TooLarge()) return Outcome::PictureTooLarge;
    if (size.Empty()) return Outcome::PictureEmpty;
    if (size.width * size.height > kAskAbovePixels && !(Confirm && Confirm(size))) return Outcome::Declined;
  }
  if (formats::HeldBytes(job_) > base::AvailableMemory()) return Outcome::NoMemory;
  output::OutputFile file;
  switch (file.Open(target_, std::max(0.0, formats::ExactBytes(job_)), keep_)) {
    case output::Error::None: break;
    case output::Error::TooLarge: return Outcome::TooLargeForDisk;
    default: return Outcome::CannotCreate;
  }

  // The bytes are made and written beside the window's thread; the window
  // keeps taking events meanwhile, and the progress dialog shows when it lasts.
  writing_ = true;
  cancelled_ = false;
  std::atomic<double> rowsDone{0};
  std::atomic<bool> finished{false};
  bool failed = false;
  bool noMemory = false;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      failed = formats::Write(
          job_,
          [&](const char* data, size_t size) {
            return cancelled_.load() || file.Append(data, size) != output::Error::None;
          },
          [&](size_t) { rowsDone = rowsDone + 1; });
    } catch (const std::bad_alloc&) {
      // An exception leaving the thread's function would end the program, so it becomes a flag.
      failed = noMemory = true;
    }
    finished = true;
    // Queued, so a worker ending between the check of finished and exec() still ends the loop: the
    // quit waits until the loop runs.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  QProgressDialog progress(QString::fromUtf8(kSaving), QString::fromUtf8(kCancel), 0,
                           int(std::min(sampling::RowCount(job_.cells.rowBound), 1e9)), window);
  progress.setWindowModality(Qt::WindowModal);
  // Otherwise reaching the maximum would reset and hide the dialog.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(400);
  QObject::connect(&progress, &QProgressDialog::canceled, [this] { cancelled_ = true; });
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { progress.setValue(int(rowsDone.load())); });
  tick.start(kProgressMs);
  if (Started) Started();
  if (!finished) loop.exec();
  // A loop ended before the bytes were: the program is ending, so is the save.
  if (!finished) cancelled_ = true;
  // The worker uses this function's locals by reference, and failed and noMemory are plain bools,
  // readable only from here.
  worker.join();
  tick.stop();
  progress.reset();
  writing_ = false;

  // Tested before failed, since a cancel also makes the sink return true.
  if (cancelled_) {
    file.Discard();
    return Outcome::Cancelled;
  }
  if (failed || file.Commit() != output::Error::None) {
    file.Discard();
    return noMemory ? Outcome::NoMemory : Outcome::CannotSave;
  }
  return Outcome::Saved;
}

}  // namespace preview
