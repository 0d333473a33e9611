// The converter's streamed way with kamojira_core alone: this program links
// no Qt Gui and no library of ours but core's, and a JPEG or PNG read as a
// stream of rows still becomes every output but the PNG, byte for byte as
// kamojira-convert writes it; a damaged one is found damaged as it finds it.
#include "core/cells/job.h"
#include "core/cells/page.h"
#include "core/decode/picture_stream.h"
#include "core/formats/format.h"
#include "tests/tree_paths.h"
#include "tests/watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

QString corpus(const char* name) { return tree_paths::Path(KAMOJIRA_FUZZ_CORPUS "/") + QLatin1String(name); }

struct Converted {
  int exitCode = -1;
  QByteArray out, err;
};

Converted runConverter(const QStringList& arguments) {
  QProcess p;
  p.setProgram(tree_paths::Path(KAMOJIRA_CONVERT));
  p.setArguments(arguments);
  p.setChildProcessModifier([] { EndWithTheTest(); });
  p.start();
  Converted run;
  if (!finishesInTime(p, 10, "kamojira-convert " + arguments.join(u' ').toLocal8Bit())) return run;
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

}  // namespace

class TestCoreAlone : public QObject {
  Q_OBJECT

 private slots:
  void init() { watch.Start(); }
  void cleanup() { watch.Stop(); }
  void noQtGuiInTheProcess();
  void streamedOutputs_data();
  void streamedOutputs();
  void damageFound_data();
  void damageFound();

 private:
  FunctionWatch watch;
};

// What the build proves by the link, the process shows as it runs.
void TestCoreAlone::noQtGuiInTheProcess() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  QVERIFY(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  QVERIFY(mapped.contains("libQt6Core"));
  QVERIFY(!mapped.contains("libQt6Gui"));
}

void TestCoreAlone::streamedOutputs_data() {
  QTest::addColumn<QString>("picture");
  QTest::addColumn<QString>("mode");  // as -m names it
  QTest::addColumn<QString>("format");  // as -f names it
  const char* const pictures[] = {
      "jpeg-baseline-16x12.jpg",          "jpeg-progressive-420-restart-16x12.jpg",
      "jpeg-exif-orientation-6-16x12.jpg", "jpeg-cmyk-16x12.jpg",
      "jpeg-grey-16x12.jpg",              "png-palette-trns-16x12.png",
      "png-grey1bit-16x12.png",           "png-grey16bit-trns-16x12.png",
      "png-grey-alpha16-16x12.png",       "png-rgb16-own-16x12.png",
  };
  for (const char* picture : pictures)
    for (const char* mode : {"mono", "color", "text"})
      QTest::addRow("%s, the page in %s", picture, mode)
          << corpus(picture) << QString::fromLatin1(mode) << QStringLiteral("page");
  for (const char* picture : {"jpeg-baseline-16x12.jpg", "png-palette-trns-16x12.png"})
    for (const char* format : {"web", "ansi", "text", "svg"})
      QTest::addRow("%s, %s", picture, format) << corpus(picture) << QStringLiteral("text") << QString::fromLatin1(format);
}

// The stream's kept pixels, the job and the format, put together as the
// converter puts them for -w 24 -H 10.
void TestCoreAlone::streamedOutputs() {
  QFETCH(QString, picture);
  QFETCH(QString, mode);
  QFETCH(QString, format);
  const decode::OpenedStream opened = decode::OpenPictureStream(picture);
  QVERIFY2(opened.stream, "the stream takes the picture");
  const QSize size = opened.stream->Size();
  const page::CharMode charMode = mode == QLatin1String("mono")    ? page::CharMode::Monochrome
                                  : mode == QLatin1String("color") ? page::CharMode::Color
                                                                   : page::CharMode::ColorAnyChar;
  const auto grid = convert::GridOf(QStringLiteral("24"), QStringLiteral("10"));
  QVERIFY(grid);
  const QString customText = QStringLiteral("@");
  formats::Job job;
  job.kind = formats::Find(format)->kind;
  job.cells = convert::JobOf(*grid, {0, 0, float(size.width()), float(size.height())}, charMode, customText,
                             {nullptr, size.width(), size.height(), 0});
  if (charMode == page::CharMode::ColorAnyChar) job.cellText = page::ShownText(customText);
  job.colors = formats::Colors::Palette256;
  job.title = QFileInfo(picture).fileName();
  sampling::SampledPicture sampled;
  QCOMPARE(opened.stream->Read(sampling::SampledRows(job.cells), sampling::SampledColumns(job.cells),
                               decode::kWorkspaceColour, &sampled),
           decode::LoadError::None);
  job.cells.sampled = &sampled;
  QByteArray written;
  QVERIFY(!formats::Write(
      job,
      [&](const char* data, size_t n) {
        written.append(data, qsizetype(n));
        return false;
      },
      [](size_t) {}));

  const Converted run = runConverter({"-q", "-w", "24", "-H", "10", "-m", mode, "-f", format, "--colors", "256", "-o", "-",
                                 picture});
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(written, run.out);
}

void TestCoreAlone::damageFound_data() {
  QTest::addColumn<QString>("picture");
  QTest::newRow("JPEG, a bad Huffman code") << corpus("bad-noise-bad-huffman.jpg");
  QTest::newRow("JPEG, cut to a quarter") << corpus("bad-jpeg-cut-quarter-plus-eoi.jpg");
  QTest::newRow("PNG, a header that claims too much") << corpus("bad-huge-header-30000.png");
}

// A damaged picture is damaged to the stream alone as it is to the
// converter, whether its checks or its data tell.
void TestCoreAlone::damageFound() {
  QFETCH(QString, picture);
  decode::OpenedStream opened = decode::OpenPictureStream(picture);
  QVERIFY(!opened.wholePicture);
  decode::LoadError error = opened.error;
  if (opened.stream) {
    sampling::SampledPicture sampled;
    error = opened.stream->Read({0}, {0}, decode::kWorkspaceColour, &sampled);
  }
  QCOMPARE(error, decode::LoadError::Damaged);
  const Converted run = runConverter({"-q", "-o", "-", picture});
  QCOMPARE(run.exitCode, 1);
  QVERIFY2(run.err.contains(decode::ErrorText(decode::LoadError::Damaged)), run.err.constData());
}

QTEST_GUILESS_MAIN(TestCoreAlone)
#include "test_core_alone.moc"
