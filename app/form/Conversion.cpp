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
#include <utility>

namespace {

const char kCannotCreate[] = "出力ファイル名が不正かファイルに書きこみできません";
const char kCannotWrite[] = "ファイルに書きこみできませんでした";
const char kTooLarge[] = "出力サイズが大きすぎて変換できません";
const char kCannotOpen[] = "ページをブラウザで開けませんでした: ";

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

// Each row's cells count on the bar once its bytes are out. A write that
// fails is the failure of the row holding its first byte not written: that
// row's cells count too and the rows after it never do, as when each row was
// built and written on its own.
bool Form1::AppendToOutputFile(output::OutputFile& file, const PageRows& rows) {
  size_t written = 0;
  const bool failed = file.Append(rows.bytes, rows.size, &written) != output::Error::None;
  for (size_t k = 0; k < rows.count; ++k) {
    ProgressBar1.Step(qint64(rows.rows[k].cells));  // one step per cell
    if (failed && rows.rows[k].end > written) break;
  }
  if (!failed) return false;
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
  if (Panel != 2 || WrittenPage.isEmpty() || StatusBar1.Panels(2).Text().isEmpty()) return;
  const QUrl page = QUrl::fromLocalFile(WrittenPage);
  if (!(OpenUrl ? OpenUrl(page) : QDesktopServices::openUrl(page)))
    MsgBox(QString::fromUtf8(kCannotOpen) + WrittenPage);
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

  RowBatch batch;
  size_t cells = 0;  // the cells of the row appended next (none for the footer)
  const auto write = [&](const PageRows& rows) { return AppendToOutputFile(file, rows); };
  const bool failed =
      writer->Write([&](const char* data, size_t size) { return batch.Add(data, size, std::exchange(cells, 0), write); },
                    [&](size_t rowCells) { cells = rowCells; }) ||
      batch.Flush(write);
  if (!failed && !CompleteOutputFile(file)) ShowPageWritten(path, pageBytes);
  ProgressBar1.setVisible(false);
}
