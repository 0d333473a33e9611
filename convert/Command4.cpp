// The Convert command: samples the selection on a grid of W columns by H rows
// and writes the page to the output path, one row per append. The page is
// written beside its target and put in place only when it is complete.
#include "app/Form1.h"
#include "app/numbers.h"
#include "convert/job.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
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
// for each row would have shown.
constexpr size_t kBatchBytes = 256 * 1024;

class RowBatch {
 public:
  // The cells of the row appended next (none for the footer).
  void Tick(size_t cells) { cells_ = cells; }
  // append(data, size, &written) writes and tells how many bytes went out;
  // tick(cells) counts a row's cells. Both return true when the run fails.
  template <class Append, class Tick>
  bool Add(const char* data, size_t size, Append& append, Tick& tick) {
    const size_t cells = cells_;
    cells_ = 0;
    if (size >= kBatchBytes) {
      if (Flush(append, tick)) return true;
      tick(cells);
      size_t written = 0;
      return append(data, size, &written);
    }
    bytes_.insert(bytes_.end(), data, data + size);
    rows_.push_back({bytes_.size(), cells});
    return bytes_.size() >= kBatchBytes && Flush(append, tick);
  }
  template <class Append, class Tick>
  bool Flush(Append& append, Tick& tick) {
    if (rows_.empty()) return false;
    size_t written = 0;
    const bool failed = append(bytes_.data(), bytes_.size(), &written);
    for (const Row& row : rows_) {
      tick(row.cells);
      if (failed && row.end > written) break;  // this row's write failed
    }
    bytes_.clear();
    rows_.clear();
    return failed;
  }

 private:
  struct Row {
    size_t end, cells;  // the row's end among the bytes held
  };
  std::vector<char> bytes_;
  std::vector<Row> rows_;
  size_t cells_ = 0;
};

}  // namespace

// A failed run says so in its message box, and the word about the last page
// written goes.
void Form1::ConvertFailed(const char* message) {
  ForgetPageWritten();
  MsgBox(QString::fromUtf8(message));
}

bool Form1::PrepareOutputFile(pagefile::PageFile& file, const QString& path, double pageBytes) {
  switch (file.Open(path, pageBytes, {PictureFile})) {
    case pagefile::Error::None: return false;
    case pagefile::Error::TooLarge: ConvertFailed(kTooLarge); return true;
    default: ConvertFailed(kCannotCreate); return true;
  }
}

bool Form1::AppendToOutputFile(pagefile::PageFile& file, const char* data, size_t size) {
  if (file.Append(data, size) == pagefile::Error::None) return false;
  file.Discard();
  ConvertFailed(kCannotWrite);
  return true;
}

bool Form1::CompleteOutputFile(pagefile::PageFile& file) {
  if (file.Commit() == pagefile::Error::None) return false;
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
                        Text5.Text(), Picture2.Picture());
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

  pagefile::PageFile file;
  const QString path = Text2.Text();
  const double pageBytes = sampling::PageBytes(job);
  if (PrepareOutputFile(file, path, pageBytes)) return;

  ProgressBar1.setMax(float(grid->columns * grid->rows));
  ProgressBar1.setValue(0);
  ProgressBar1.setVisible(true);

  RowBatch batch;
  const auto append = [&](const char* data, size_t size, size_t* written) {
    if (file.Append(data, size, written) == pagefile::Error::None) return false;
    file.Discard();
    ConvertFailed(kCannotWrite);
    return true;
  };
  const auto step = [this](size_t cells) { ProgressBar1.Step(qint64(cells)); };  // one step per cell
  const bool failed = writer->Write([&](const char* data, size_t size) { return batch.Add(data, size, append, step); },
                                    [&](size_t cells) { batch.Tick(cells); }) ||
                      batch.Flush(append, step);
  if (!failed && !CompleteOutputFile(file)) ShowPageWritten(path, pageBytes);
  ProgressBar1.setVisible(false);
}
