// Measures the Convert button on an offscreen window and prints the figures.
//
//   kamojira-bench [PICTURE] [COLUMNS]
//   kamojira-bench --write-picture WIDTH HEIGHT PATH [progressive]   (a JPEG, or a PNG for *.png)
//
// PICTURE defaults to a generated 4000 x 3000 picture, COLUMNS to 4000; the
// rows are what the aspect lock derives for the whole picture. For each mode
// the button runs five times; beside it, writing the same number of bytes to
// the same folder in one write is timed in the same run, so that the ratio
// holds on a busy machine, and for monochrome also one pass over the sampled
// pixels (each cell's pixel read once) plus that write. Then the progress
// bar's share of a run, and the peak resident memory after runs of 15 rows and
// of the full height.
#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "core/base/numbers.h"
#include "core/cells/job.h"
#include "core/cells/sampling.h"
#include "bench/bench_tools.h"
#include "tests/peak_memory.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using bench::generatedPicture;
using bench::median;
using bench::modeName;
using bench::seconds;
using bench::selectMode;

constexpr int kRepeats = 5;

long residentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One write of size bytes to path, as a plain program would write a page it
// holds whole.
bool writeOnce(const QByteArray& path, const std::vector<char>& bytes) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

// Writes the file's dirty pages to disk, so that each timed write starts
// from the same state of the page cache and none pays for another's writeback.
void settle(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fdatasync(fd);
  ::close(fd);
}

// What Command4_Click hands the writer, read from the same controls.
sampling::PageJob jobOf(const Form1& form) {
  return form.CurrentPageJob(*convert::GridOf(form.Text3.Text(), form.Text4.Text()));
}

// Each cell's pixel read once, row by row, as plain code over the picture
// would read them; the sum keeps the reads.
uint32_t onePass(const sampling::PageJob& job, const std::vector<int32_t>& columns) {
  uint32_t sum = 0;
  for (int i = 0; i <= job.rowBound; ++i) {
    const uint32_t* const line = sampling::SampledLine(job, i);
    if (!line) continue;
    for (const int32_t px : columns)
      if (px >= 0) sum += line[px];
  }
  return sum;
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  long paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  // --write-picture WIDTH HEIGHT PATH [progressive]: the generated picture as
  // a JPEG (quality 90, baseline or progressive), or as a PNG when PATH ends
  // in .png, for benchmarks that run whole programs on it.
  if (args.value(0) == QLatin1String("--write-picture") && (args.size() == 4 || args.size() == 5)) {
    QImageReader::setAllocationLimit(0);
    const QImage picture = generatedPicture(args[1].toInt(), args[2].toInt());
    const bool png = args[3].endsWith(QLatin1String(".png"));
    QImageWriter writer(args[3], png ? "PNG" : "JPEG");
    if (!png) writer.setQuality(90);
    writer.setProgressiveScanWrite(args.value(4) == QLatin1String("progressive"));
    return writer.write(picture) ? 0 : 1;
  }

  const QString columnsText = args.size() > 1 ? args[1] : QStringLiteral("4000");

  QStringList messages;
  MessageBox::SetPresenter([&](QWidget*, const QString& text) { messages << text; });

  QTemporaryDir dir;
  if (!dir.isValid()) {
    std::fprintf(stderr, "kamojira-bench: no temporary folder\n");
    return 1;
  }
  const QString output = dir.filePath(QStringLiteral("page.html"));
  const QByteArray rawPath = QFile::encodeName(dir.filePath(QStringLiteral("one-write.bin")));

  // The picture file: the one given, or the generated picture as a JPEG.
  QString pictureFile = args.value(0);
  if (pictureFile.isEmpty()) {
    pictureFile = dir.filePath(QStringLiteral("picture.jpg"));
    if (!generatedPicture(4000, 3000).save(pictureFile, "JPEG", 90)) {
      std::fprintf(stderr, "kamojira-bench: cannot write %s\n", qPrintable(pictureFile));
      return 1;
    }
  }

  // Load against a plain decode of the same file: time (median) and what each
  // adds to memory at its peak.
  const auto measured = [&](const std::function<void()>& load, const std::function<void()>& unload, double* time,
                            long* peak) {
    std::vector<double> times;
    for (int k = 0; k < 3; ++k) {
      unload();
      const long before = residentKiB();
      peak_memory::Reset();
      times.push_back(seconds(load));
      *peak = peak_memory::PeakKiB() - before;
    }
    unload();
    *time = median(times);
  };
  QImage decoded;
  double decodeSeconds = 0, loadSeconds = 0;
  long decodePeak = 0, loadPeak = 0;
  measured(
      [&] {
        QImageReader reader(pictureFile);
        reader.setAllocationLimit(4096);
        decoded = reader.read();
      },
      [&] { decoded = QImage(); }, &decodeSeconds, &decodePeak);

  // The window as the user would leave it: the picture loaded (the whole
  // picture selected), the aspect lock on, the width typed; the rows follow.
  Form1 form;
  form.show();
  app.processEvents();
  measured(
      [&] {
        form.Text1.setText(pictureFile);
        form.LoadSourceImage();
      },
      [&] { form.Text1.setText(QString()); }, &loadSeconds, &loadPeak);
  form.Text1.setText(pictureFile);
  form.LoadSourceImage();
  if (!messages.isEmpty()) {
    std::fprintf(stderr, "kamojira-bench: cannot load %s\n", qPrintable(pictureFile));
    return 1;
  }
  const float pw = float(form.Picture2.Picture().width()), ph = float(form.Picture2.Picture().height());
  std::printf("load of %s (%.0f x %.0f, the picture %.1f MiB): a plain decode %.4f s, %.1f MiB more at its peak;"
              " the window's Load %.4f s (%.2f x), %.1f MiB more at its peak (%.2f x)\n",
              qPrintable(QFileInfo(pictureFile).fileName()), pw, ph, pw * ph * 4 / 1048576.0, decodeSeconds,
              decodePeak / 1024.0, loadSeconds, loadSeconds / decodeSeconds, loadPeak / 1024.0,
              double(loadPeak) / double(decodePeak));
  form.Text3.setText(columnsText);  // under the lock, as after typing it
  form.Text2.setText(output);
  const QString rowsText = form.Text4.Text();
  const double columns = numbers::Value(form.Text3.Text()), rows = numbers::Value(rowsText);
  if (!(columns > 0 && rows > 0)) {
    std::fprintf(stderr, "kamojira-bench: %s columns give %s rows; nothing to convert\n", qPrintable(form.Text3.Text()),
                 qPrintable(rowsText));
    return 1;
  }
  const auto convert = [&] {
    form.Command4.setEnabled(true);
    form.Command4.click();
  };

  std::printf("picture %.0f x %.0f, %s columns x %s rows, output in %s\n", pw, ph, qPrintable(form.Text3.Text()),
              qPrintable(rowsText), qPrintable(dir.path()));

  // What a run adds to memory at its peak, for a short run and the full one:
  // the peak is reset before each run, so that neither the picture's load
  // nor the other run counts.
  selectMode(form, page::CharMode::Color);
  form.KeepAspect = 0;  // the same width at a different height
  form.Text4.setText(QStringLiteral("15"));
  const long residentBefore = residentKiB();
  peak_memory::Reset();
  convert();
  const long peakShort = peak_memory::PeakKiB() - residentBefore;
  form.Text4.setText(rowsText);
  peak_memory::Reset();
  convert();
  const long peakFull = peak_memory::PeakKiB() - residentBefore;
  form.KeepAspect = 1;

  std::printf("\n%-18s %10s %12s %10s %14s %12s %10s\n", "mode", "cells", "bytes", "median s", "cells/s",
              "one write s", "ratio");
  double colourRunSeconds = 0, monochromeRunSeconds = 0, passSeconds = 0, monochromeWriteSeconds = 0;
  uint32_t passSum = 0;
  for (const page::CharMode mode : {page::CharMode::Monochrome, page::CharMode::Color, page::CharMode::ColorAnyChar}) {
    selectMode(form, mode);
    convert();  // warm up: the file's blocks and the page cache
    const qint64 bytes = QFileInfo(output).size();
    const std::vector<char> raw(size_t(std::max<qint64>(bytes, 0)), 'x');
    writeOnce(rawPath, raw);
    std::vector<double> runs, writes, passes;
    const QByteArray pagePath = QFile::encodeName(output);
    const sampling::PageJob job = jobOf(form);
    const std::vector<int32_t> columnsOfCells = sampling::PixelColumns(job);
    for (int k = 0; k < kRepeats; ++k) {
      settle(pagePath);
      settle(rawPath);
      runs.push_back(seconds(convert));
      settle(pagePath);
      settle(rawPath);
      writes.push_back(seconds([&] { writeOnce(rawPath, raw); }));
      if (mode == page::CharMode::Monochrome) passes.push_back(seconds([&] { passSum += onePass(job, columnsOfCells); }));
    }
    // Every timed run wrote the whole page, not only the warm-up.
    if (QFileInfo(output).size() != bytes) {
      std::fprintf(stderr, "kamojira-bench: the timed runs wrote %lld bytes, not %lld\n",
                   (long long)QFileInfo(output).size(), (long long)bytes);
      return 1;
    }
    const double run = median(runs), write = median(writes);
    if (mode == page::CharMode::Color) colourRunSeconds = run;
    if (mode == page::CharMode::Monochrome) {
      monochromeRunSeconds = run;
      monochromeWriteSeconds = write;
      passSeconds = median(passes);
    }
    const double cells = columns * rows;
    std::printf("%-18s %10.0f %12lld %10.4f %14.4g %12.4f %10.2f\n", modeName(mode), cells, (long long)bytes, run,
                cells / run, write, run / write);
  }
  ::unlink(rawPath.constData());
  std::printf("monochrome against one pass over the sampled pixels (%.4f s) plus the one write (%.4f s): %.2f\n",
              passSeconds, monochromeWriteSeconds, monochromeRunSeconds / (passSeconds + monochromeWriteSeconds));

  // The progress bar's share: the writer alone (appends kept in memory) with
  // a tick that does nothing, against the tick the button uses, with the bar
  // hidden (its arithmetic alone) and shown (with its redraws).
  selectMode(form, page::CharMode::Color);
  const sampling::PageJob job = jobOf(form);
  sampling::PageWriter writer(job);
  size_t sink = 0;
  const auto append = [&](const char* data, size_t size) {
    sink += size + size_t(data[size - 1]);
    return false;
  };
  ProgressBar& bar = form.ProgressBar1;
  const auto tick = [&bar](size_t cells) { bar.Step(qint64(cells)); };
  std::vector<double> bare, hidden, shown;
  long redraws = 0, paints = 0;
  PaintCounter counter;
  bar.bar()->installEventFilter(&counter);
  for (int k = 0; k < kRepeats; ++k) {
    bare.push_back(seconds([&] { writer.Write(append, [](size_t) {}); }));
    bar.setMax(float(columns * rows));
    bar.setValue(0);
    hidden.push_back(seconds([&] { writer.Write(append, tick); }));
    bar.setValue(0);
    bar.setVisible(true);
    const long redrawsBefore = bar.redraws(), paintsBefore = counter.paints;
    shown.push_back(seconds([&] { writer.Write(append, tick); }));
    redraws = bar.redraws() - redrawsBefore;
    paints = counter.paints - paintsBefore;
    bar.setVisible(false);
  }
  const double build = median(bare), arithmetic = median(hidden) - build, cost = median(shown) - build;
  bar.bar()->removeEventFilter(&counter);
  std::printf("\nprogress bar, colour: building the page in memory %.6f s; the bar adds %.6f s (%.6f s of it with the bar"
              " hidden; %ld drawn lengths gone through, %ld paints): %.1f%% of building the page, %.1f%% of the Convert"
              " run\n",
              build, cost, arithmetic, redraws, paints, 100.0 * cost / build, 100.0 * cost / colourRunSeconds);
  if (sink == 1 || passSum == 1) std::printf(" ");  // keeps the appended bytes and the pixels read alive

  std::printf("\nmemory a Convert run adds at its peak, colour, %s columns: %.1f MiB for 15 rows, %.1f MiB for %s rows"
              " (resident before the runs %.1f MiB, the picture %.1f MiB, one row of the page %.1f MiB)\n",
              qPrintable(form.Text3.Text()), peakShort / 1024.0, peakFull / 1024.0, qPrintable(rowsText),
              residentBefore / 1024.0, pw * ph * 4 / 1048576.0, columns * 30 / 1048576.0);

  if (!messages.isEmpty()) {
    std::printf("\nmessages shown during the runs:\n");
    for (const QString& m : messages) std::printf("  %s\n", qPrintable(m));
    return 1;
  }
  return 0;
}
