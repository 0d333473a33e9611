// The Convert command: samples the selection on a grid of W columns by H rows
// and writes the page to the output path, the writer's rows gathered into
// larger writes. The page is written beside its target and put in place only
// when it is complete.
#include "app/form/Form1.h"
#include "core/base/numbers.h"
#include "core/cells/job.h"
#include "core/decode/picture.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

const char kCannotCreate[] = "出力ファイル名が不正かファイルに書きこみできません";
const char kCannotWrite[] = "ファイルに書きこみできませんでした";
const char kTooLarge[] = "出力サイズが大きすぎて変換できません";

// A narrow page's rows are small, and a write for each costs more than the
// row itself; wide rows come in writes too short for the file system's best.
// So the rows go to the file in writes of at least kBatchBytes, and a row of
// that size or more on its own. A row's cells count on the progress bar once
// its bytes are out, and a write that fails is the failure of the row that
// holds its first byte not written: what the window shows is what a write
// for each row would have shown. On a page of more than two writes of
// kAheadBytes, each of those goes out on a thread of its own while the window
// builds the next rows: one write at a time, in order, and the window waits
// for it before it hands over the next. The two buffers stay from one run to
// the next (fresh memory costs a run more than the writes it saves).
constexpr size_t kBatchBytes = 256 * 1024;
constexpr size_t kAheadBytes = 2 * 1024 * 1024;
constexpr size_t kBatchRows = 4096;  // rows held at most, whatever their size

class RowBatch {
 public:
  // write(data, size, &written) writes and tells how many bytes went out,
  // true when it failed; for a page of pageBytes, maybe on the thread of the
  // writes. Where memory runs short, each row goes out on its own.
  using Write = std::function<bool(const char*, size_t, size_t*)>;
  RowBatch(Write write, double pageBytes) : write_(std::move(write)) {
    const bool ahead = pageBytes > 2.0 * kAheadBytes;
    limit_ = ahead ? kAheadBytes : kBatchBytes;
    try {
      for (int i = 0; i < 2; ++i) {
        batches_[i].bytes.swap(kept()[i]);
        // The most a batch holds: nothing is allocated after this.
        batches_[i].bytes.reserve(limit_ + kBatchBytes);
        batches_[i].rows.reserve(kBatchRows);
      }
      if (ahead) thread_ = std::thread([this] { writeAhead(); });
    } catch (const std::bad_alloc&) {
      limit_ = 0;
    } catch (const std::system_error&) {  // no thread: the writes from here
    }
  }
  ~RowBatch() {
    if (thread_.joinable()) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !job_; });
        quit_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    for (int i = 0; i < 2; ++i) {
      batches_[i].bytes.clear();
      batches_[i].bytes.swap(kept()[i]);
    }
  }
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;

  // The cells of the row appended next (none for the footer).
  void Tick(size_t cells) { cells_ = cells; }
  // tick(cells) counts a row's cells on the bar. Add and Flush return true
  // when a write failed, once the rows before the failure have counted.
  template <class Tick>
  bool Add(const char* data, size_t size, Tick& tick) {
    const size_t cells = cells_;
    cells_ = 0;
    if (size >= kBatchBytes || !limit_) {
      if (Flush(tick)) return true;
      tick(cells);
      size_t written = 0;
      return write_(data, size, &written);
    }
    Batch& batch = batches_[filling_];
    batch.bytes.insert(batch.bytes.end(), data, data + size);
    batch.rows.push_back({batch.bytes.size(), cells});
    return (batch.bytes.size() >= limit_ || batch.rows.size() == kBatchRows) && submit(tick);
  }
  // The rest written.
  template <class Tick>
  bool Flush(Tick& tick) {
    return submit(tick) || collect(tick);
  }

 private:
  struct Row {
    size_t end, cells;  // the row's end among the bytes held
  };
  struct Batch {
    std::vector<char> bytes;
    std::vector<Row> rows;
    size_t written = 0;
    bool failed = false;
  };

  // The batch being filled goes out.
  template <class Tick>
  bool submit(Tick& tick) {
    Batch& batch = batches_[filling_];
    if (batch.rows.empty()) return false;
    if (!thread_.joinable()) {
      batch.failed = write_(batch.bytes.data(), batch.bytes.size(), &batch.written);
      return count(batch, tick);
    }
    if (collect(tick)) return true;  // the one before it first
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &batch;
    }
    changed_.notify_all();
    outgoing_ = &batch;
    filling_ ^= 1;
    return false;
  }
  // Waits for the batch going out and counts its rows.
  template <class Tick>
  bool collect(Tick& tick) {
    if (!outgoing_) return false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !job_; });
    }
    Batch& batch = *outgoing_;
    outgoing_ = nullptr;
    return count(batch, tick);
  }
  template <class Tick>
  bool count(Batch& batch, Tick& tick) {
    for (const Row& row : batch.rows) {
      tick(row.cells);
      if (batch.failed && row.end > batch.written) break;  // this row's write failed
    }
    batch.bytes.clear();
    batch.rows.clear();
    return batch.failed;
  }
  void writeAhead() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return job_ || quit_; });
      if (!job_) return;
      Batch& batch = *job_;
      lock.unlock();
      batch.failed = write_(batch.bytes.data(), batch.bytes.size(), &batch.written);
      lock.lock();
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  static std::vector<char>* kept() {
    static std::vector<char> buffers[2];
    return buffers;
  }
  Write write_;
  size_t limit_ = 0;  // a batch's bytes, at least; 0: each row on its own
  Batch batches_[2];
  int filling_ = 0;
  Batch* outgoing_ = nullptr;  // the batch handed to the thread, until its rows count
  size_t cells_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Batch* job_ = nullptr;  // the batch the thread writes (guarded by mutex_)
  bool quit_ = false;
};

}  // namespace

// A failed run says so in its message box, and the word about the last page
// written goes.
void Form1::ConvertFailed(const char* message) {
  ForgetPageWritten();
  MsgBox(QString::fromUtf8(message));
}

bool Form1::PrepareOutputFile(output::OutputFile& file, const QString& path, double pageBytes) {
  switch (file.Open(path, pageBytes, {PictureFile})) {
    case output::Error::None: return false;
    case output::Error::TooLarge: ConvertFailed(kTooLarge); return true;
    default: ConvertFailed(kCannotCreate); return true;
  }
}

bool Form1::AppendToOutputFile(output::OutputFile& file, const char* data, size_t size) {
  if (file.Append(data, size) == output::Error::None) return false;
  file.Discard();
  ConvertFailed(kCannotWrite);
  return true;
}

bool Form1::CompleteOutputFile(output::OutputFile& file) {
  if (file.Commit() == output::Error::None) return false;
  ConvertFailed(kCannotWrite);
  return true;
}

// Panel 2 names the page just written and its size; a double click on it
// opens the page in the desktop's browser, as its tooltip says beside the
// page's full path.
void Form1::ShowPageWritten(const QString& path, double bytes) {
  WrittenPage = QFileInfo(path).absoluteFilePath();
  StatusBar1.Panels(2).setText(QStringLiteral("出力しました: ") + QFileInfo(path).fileName() + QStringLiteral(" (") +
                               numbers::GroupedDigits(qint64(bytes)) + QStringLiteral(" バイト)"));
  StatusBar1.Panels(2).setToolTipText(WrittenPage + QStringLiteral("\nダブルクリックでブラウザで開きます"));
}

void Form1::ForgetPageWritten() {
  StatusBar1.Panels(2).setText(QString());
  StatusBar1.Panels(2).setToolTipText(QString());
}

void Form1::StatusBar1_PanelDblClick(int16_t Panel) {
  if (Panel == 2 && !WrittenPage.isEmpty() && !StatusBar1.Panels(2).Text().isEmpty())
    QDesktopServices::openUrl(QUrl::fromLocalFile(WrittenPage));
}

sampling::PageJob Form1::CurrentPageJob(const convert::Grid& grid) const {
  return convert::JobOf(grid, {Shape1.Left(), Shape1.Top(), Shape1.Width(), Shape1.Height()}, SelectedCharMode(),
                        Text5.Text(), decode::PixelsOf(Picture2.Picture()));
}

void Form1::Command4_Click() {
  // Sizes that are not positive numbers: nothing happens.
  const auto grid = convert::GridOf(Text3.Text(), Text4.Text());
  if (!grid) return;
  const sampling::PageJob job = CurrentPageJob(*grid);

  // Sizes the run cannot carry out are refused before the file is touched.
  std::optional<sampling::PageWriter> writer = convert::NewWriter(*grid, job);
  if (!writer) {
    ConvertFailed(kTooLarge);
    return;
  }

  output::OutputFile file;
  const QString path = Text2.Text();
  const double pageBytes = sampling::PageBytes(job);
  if (PrepareOutputFile(file, path, pageBytes)) return;

  ProgressBar1.setMax(float(grid->columns * grid->rows));
  ProgressBar1.setValue(0);
  ProgressBar1.setVisible(true);

  RowBatch batch([&file](const char* data, size_t size,
                         size_t* written) { return file.Append(data, size, written) != output::Error::None; },
                 pageBytes);
  const auto failedWrite = [&] {
    file.Discard();
    ConvertFailed(kCannotWrite);
    return true;
  };
  const auto step = [this](size_t cells) { ProgressBar1.Step(qint64(cells)); };  // one step per cell
  const bool failed =
      writer->Write([&](const char* data, size_t size) { return batch.Add(data, size, step) && failedWrite(); },
                    [&](size_t cells) { batch.Tick(cells); }) ||
      (batch.Flush(step) && failedWrite());
  if (!failed && !CompleteOutputFile(file)) ShowPageWritten(path, pageBytes);
  ProgressBar1.setVisible(false);
}
