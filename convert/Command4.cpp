// The Convert command: samples the selection on a grid of W columns by H rows
// and writes the page to the output path, one row per append.
#include "app/Form1.h"
#include "app/numbers.h"
#include "convert/sampling.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kCannotCreate[] = "出力ファイル名が不正かファイルに書きこみできません";
const char kCannotWrite[] = "ファイルに書きこみできませんでした";
const char kTooLarge[] = "出力サイズが大きすぎて変換できません";

// The most memory a run's writer may hold: the header with the first row, and
// the pixel column of each cell in a row.
constexpr double kLargestWriterBytes = 1024.0 * 1024 * 1024;

// The file name's bytes, or nothing for a path no file can have.
std::optional<QByteArray> fileName(const QString& path) {
  if (path.isEmpty() || path.contains(QChar(u'\0'))) return std::nullopt;
  return QFile::encodeName(path);
}

int openFile(const QByteArray& name, int flags) {
  int fd;
  do fd = ::open(name.constData(), flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool Form1::PrepareOutputFile(const QString& path) {
  const auto name = fileName(path);
  const int fd = name ? openFile(*name, O_WRONLY | O_CREAT | O_TRUNC) : -1;
  if (fd < 0 || ::close(fd) != 0) {
    MsgBox(QString::fromUtf8(kCannotCreate));
    return true;
  }
  return false;
}

bool Form1::AppendToOutputFile(const QString& path, const char* data, size_t size) {
  const auto name = fileName(path);
  const int fd = name ? openFile(*name, O_WRONLY | O_CREAT) : -1;
  bool failed = fd < 0;
  struct stat st {};
  if (!failed) failed = ::fstat(fd, &st) != 0;
  if (!failed) {
    const off_t length = st.st_size;
    size_t done = 0;
    while (!failed && done < size) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, length + off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failed = true;
      else done += size_t(n);
    }
    // A write that stopped part way leaves the file as the earlier appends wrote it.
    if (failed && done > 0 && S_ISREG(st.st_mode)) (void)::ftruncate(fd, length);
  }
  if (fd >= 0 && ::close(fd) != 0) failed = true;
  if (failed) {
    MsgBox(QString::fromUtf8(kCannotWrite));
    return true;
  }
  return false;
}

sampling::PageJob Form1::CurrentPageJob(double columns, int16_t rowBound) const {
  sampling::PageJob job;
  job.columnBound = columns - 1;
  job.rowBound = rowBound;
  job.selection = {Shape1.Left(), Shape1.Top(), Shape1.Width(), Shape1.Height()};
  job.mode = SelectedCharMode();
  if (job.mode == page::CharMode::ColorAnyChar) job.customBytes = page::ByteForm(Text5.Text());
  const QImage& picture = Picture2.Picture();
  job.picture = {picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
  return job;
}

void Form1::Command4_Click() {
  const QString widthText = Text3.Text(), heightText = Text4.Text();
  if (!numbers::IsNumeric(widthText)) return;
  if (!numbers::IsNumeric(heightText)) return;
  const double W = numbers::Value(widthText), H = numbers::Value(heightText);
  if (W <= 0) return;
  if (H <= 0) return;

  const auto rowBound = numbers::Round16(H - 1);  // the height passes through 16 bits, the width does not
  const sampling::PageJob job = CurrentPageJob(W, rowBound.value_or(0));

  // Sizes the run cannot carry out are refused before the file is touched.
  std::optional<sampling::PageWriter> writer;
  if (rowBound && sampling::WriterBytes(job) <= kLargestWriterBytes) {
    try {
      writer.emplace(job);
    } catch (const std::bad_alloc&) {
    }
  }
  if (!writer) {
    MsgBox(QString::fromUtf8(kTooLarge));
    return;
  }

  if (PrepareOutputFile(Text2.Text())) return;

  ProgressBar1.setMax(float(W * H));
  ProgressBar1.setValue(0);
  ProgressBar1.setVisible(true);

  writer->Write([this](const char* data, size_t size) { return AppendToOutputFile(Text2.Text(), data, size); },
                [this](size_t cells) { ProgressBar1.Step(qint64(cells)); });  // one step per cell
  ProgressBar1.setVisible(false);
}
