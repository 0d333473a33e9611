// kamojira-convert against the window: the same bytes for the same picture,
// selection, size and mode; its usage errors, its failures one line each, and
// its batches.
#include "source/picture_stream.h"
#include "tests/made_pictures.h"
#include "tests/window_fixture.h"

#include <QProcess>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString dataPath(const QString& name) { return QStringLiteral(KAMOJIRA_TEST_DATA "/") + name; }

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct Run {
  int exitCode = -1;
  QByteArray out, err;
};

// Runs the converter; fileSizeLimit caps the size of any file it writes.
Run runConverter(const QStringList& arguments, const QByteArray& input = {}, rlim_t fileSizeLimit = RLIM_INFINITY) {
  QProcess p;
  p.setProgram(QStringLiteral(KAMOJIRA_CONVERT));
  p.setArguments(arguments);
  if (fileSizeLimit != RLIM_INFINITY) {
    p.setChildProcessModifier([fileSizeLimit] {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
  }
  p.start();
  p.write(input);
  p.closeWriteChannel();
  Run run;
  if (!p.waitForFinished(120000)) p.kill();
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

// What a user does in the window, step by step.
struct WindowSteps {
  QRectF region;  // dragged when not empty
  QString width, height;
  int option = 3;  // Option1 mono, 2 colour, 3 custom text
  QString custom = QStringLiteral("@");
};

}  // namespace

Q_DECLARE_METATYPE(WindowSteps)

class TestCli : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { recordMessages(); }
  void cleanupTestCase() { showMessagesAgain(); }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  void sameBytesAsTheWindow_data();
  void sameBytesAsTheWindow();
  void sameBytesForStreamedPictures_data();
  void sameBytesForStreamedPictures();
  void standardInputAndOutput();
  void usageErrors_data();
  void usageErrors();
  void failures_data();
  void failures();
  void failedWriteKeepsTheOldPage();
  void batch();

 private:
  QByteArray windowPage(const QString& picture, const WindowSteps& steps);
  void sameBytes(const QString& picture, const QStringList& arguments, const WindowSteps& steps);
};

QByteArray TestCli::windowPage(const QString& picture, const WindowSteps& steps) {
  form->Text1.setText(picture);
  form->Command3.click();
  if (!steps.region.isEmpty()) {
    const QRectF r = steps.region;
    form->Picture2_MouseDown(1, 0, float(r.left()), float(r.top()));
    form->Picture2_MouseMove(1, 0, float(r.right()), float(r.bottom()));
    form->Picture2_MouseUp(1, 0, float(r.right()), float(r.bottom()));
  }
  if (!steps.width.isEmpty() && !steps.height.isEmpty()) {
    form->Check1.box()->click();  // the lock off: both as typed
    form->Text3.setText(steps.width);
    form->Text4.setText(steps.height);
  } else if (!steps.width.isEmpty()) {
    form->Text3.setText(steps.width);
  } else if (!steps.height.isEmpty()) {
    form->Text4.setText(steps.height);
  }
  OptionButton* options[] = {&form->Option1, &form->Option2, &form->Option3};
  options[steps.option - 1]->button()->click();
  form->Text5.setText(steps.custom);
  const QString page = scratch->filePath(QStringLiteral("window.html"));
  form->Text2.setText(page);
  if (!form->Command4.Enabled()) return "<Convert disabled>";
  form->Command4.click();
  if (!messages.isEmpty()) return "<" + messages.join(u' ').toUtf8() + ">";
  return readAll(page);
}

void TestCli::sameBytesAsTheWindow_data() {
  QTest::addColumn<QString>("picture");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<WindowSteps>("steps");

  const auto steps = [](QRectF region, QString w, QString h, int option, QString custom = QStringLiteral("@")) {
    return WindowSteps{region, w, h, option, custom};
  };
  const QRectF whole;
  QTest::newRow("monochrome, the size after Load") << "picture-8x6.bmp" << QStringList{"-m", "mono"}
                                                   << steps(whole, "", "", 1);
  QTest::newRow("colour, width 30") << "red-blue-16x8.png" << QStringList{"-m", "color", "-w", "30"}
                                    << steps(whole, "30", "", 2);
  QTest::newRow("custom text, height 5 derives the width") << "picture-8x6.bmp" << QStringList{"-H", "5"}
                                                           << steps(whole, "", "5", 3);
  QTest::newRow("both sizes as given") << "red-blue-16x8.gif" << QStringList{"-m", "color", "-w", "7", "-H", "3"}
                                       << steps(whole, "7", "3", 2);
  QTest::newRow("a region") << "picture-8x6.bmp" << QStringList{"-m", "color", "--region", "2,1,5,4", "-w", "12"}
                            << steps(QRectF(2, 1, 5, 4), "12", "", 2);
  QTest::newRow("a region sticking out, fitted") << "red-blue-16x8.png"
                                                 << QStringList{"-m", "mono", "--region", "-3,-2,12,30"}
                                                 << steps(QRectF(-3, -2, 12, 30), "", "", 1);
  QTest::newRow("one column") << "picture-8x6.bmp" << QStringList{"-m", "color", "-w", "1", "-H", "4"}
                              << steps(whole, "1", "4", 2);
  QTest::newRow("one row") << "picture-8x6.bmp" << QStringList{"-m", "mono", "-w", "9", "-H", "1"}
                           << steps(whole, "9", "1", 1);
  QTest::newRow("non-ASCII custom text") << "red-blue-16x8.jpg" << QStringList{"-t", "漢字<b>", "-w", "8"}
                                         << steps(whole, "8", "", 3, QStringLiteral("漢字<b>"));
  QTest::newRow("transparency on the workspace colour") << "transparent.png" << QStringList{"-m", "color", "-w", "3", "-H", "1"}
                                                        << steps(whole, "3", "1", 2);
  QTest::newRow("EXIF-rotated JPEG") << "exif-orientation-6.jpg" << QStringList{"-m", "color", "-w", "10"}
                                     << steps(whole, "10", "", 2);
  QTest::newRow("animated GIF: the first frame") << "animated-red-then-blue.gif" << QStringList{"-m", "color", "-w", "4"}
                                                 << steps(whole, "4", "", 2);
}

void TestCli::sameBytesAsTheWindow() {
  QFETCH(QString, picture);
  QFETCH(QStringList, arguments);
  QFETCH(WindowSteps, steps);
  sameBytes(dataPath(picture), arguments, steps);
}

// JPEG and PNG made here in the variants the converter reads as a stream of
// rows, and those it loads whole; the same bytes either way.
void TestCli::sameBytesForStreamedPictures_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("streamed");
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<WindowSteps>("steps");
  const QStringList colour30{"-m", "color", "-w", "30"};
  const WindowSteps steps30{{}, "30", "", 2};
  const auto row = [&](const char* name, const QByteArray& file, bool streamed) {
    QTest::newRow(name) << file << streamed << colour30 << steps30;
  };
  const auto jpeg = [](made::Jpeg r) { return made::MakeJpeg(r); };
  const auto png = [](made::Png r) { return made::MakePng(r); };
  row("JPEG 4:4:4, 203 x 157", jpeg({203, 157, 3, 1, 1}), true);
  row("JPEG 4:2:2, 203 x 157", jpeg({203, 157, 3, 2, 1}), true);
  row("JPEG 4:2:0, 203 x 157", jpeg({203, 157, 3, 2, 2}), true);
  row("JPEG 4:2:0, 160 x 96", jpeg({160, 96, 3, 2, 2}), true);
  row("JPEG grey", jpeg({203, 157, 1, 1, 1}), true);
  row("JPEG CMYK", jpeg({203, 157, 4, 1, 1}), true);
  row("JPEG restart markers", jpeg({203, 157, 3, 2, 2, 2}), true);
  for (int o = 1; o <= 8; ++o)
    row(qPrintable(QStringLiteral("JPEG EXIF orientation %1").arg(o)), jpeg({203, 117, 3, 2, 2, 0, false, false, o}), true);
  row("JPEG progressive", jpeg({203, 157, 3, 2, 2, 0, true}), false);
  row("JPEG arithmetic coding", jpeg({203, 157, 3, 2, 2, 0, false, true}), false);
  row("PNG grey 1 bit", png({183, 131, PNG_COLOR_TYPE_GRAY, 1}), true);
  row("PNG grey 2 bits", png({183, 131, PNG_COLOR_TYPE_GRAY, 2}), true);
  row("PNG grey 4 bits", png({183, 131, PNG_COLOR_TYPE_GRAY, 4}), true);
  row("PNG grey 8 bits", png({183, 131, PNG_COLOR_TYPE_GRAY, 8}), true);
  row("PNG grey 16 bits", png({183, 131, PNG_COLOR_TYPE_GRAY, 16}), true);
  row("PNG RGB 8 bits", png({183, 131, PNG_COLOR_TYPE_RGB, 8}), true);
  row("PNG RGB 16 bits", png({183, 131, PNG_COLOR_TYPE_RGB, 16}), true);
  row("PNG RGBA 16 bits", png({183, 131, PNG_COLOR_TYPE_RGB_ALPHA, 16}), true);
  row("PNG palette with tRNS", png({183, 131, PNG_COLOR_TYPE_PALETTE, 8, false, true, 200}), true);
  row("PNG palette 2 bits with tRNS", png({183, 131, PNG_COLOR_TYPE_PALETTE, 2, false, true}), true);
  row("PNG grey with alpha", png({183, 131, PNG_COLOR_TYPE_GRAY_ALPHA, 8}), true);
  row("PNG grey with alpha, 16 bits", png({183, 131, PNG_COLOR_TYPE_GRAY_ALPHA, 16}), true);
  row("PNG interlaced", png({183, 131, PNG_COLOR_TYPE_RGB, 8, true}), false);
  row("PNG with gAMA", png({183, 131, PNG_COLOR_TYPE_RGB, 8, false, false, 0, true}), true);
  row("PNG with iCCP", png({183, 131, PNG_COLOR_TYPE_RGB, 8, false, false, 0, false, true}), true);
  QTest::newRow("JPEG, a region: the columns outside cropped")
      << jpeg({203, 157, 3, 2, 2}) << true << QStringList{"-m", "color", "--region", "70,40,50,60", "-w", "25"}
      << WindowSteps{QRectF(70, 40, 50, 60), "25", "", 2};
  QTest::newRow("JPEG rotated, a region") << jpeg({203, 117, 3, 2, 2, 0, false, false, 6}) << true
                                          << QStringList{"-m", "mono", "--region", "10,70,90,60", "-w", "44"}
                                          << WindowSteps{QRectF(10, 70, 90, 60), "44", "", 1};
  QTest::newRow("JPEG, more columns than pixels") << jpeg({61, 45, 3, 2, 2}) << true
                                                  << QStringList{"-m", "color", "-w", "150"} << WindowSteps{{}, "150", "", 2};
  QTest::newRow("PNG, a region, custom text") << png({183, 131, PNG_COLOR_TYPE_RGB_ALPHA, 8}) << true
                                              << QStringList{"-t", "<>", "--region", "100,3,83,128", "-H", "20"}
                                              << WindowSteps{QRectF(100, 3, 83, 128), "", "20", 3, "<>"};
}

void TestCli::sameBytesForStreamedPictures() {
  QFETCH(QByteArray, file);
  QFETCH(bool, streamed);
  QFETCH(QStringList, arguments);
  QFETCH(WindowSteps, steps);
  const QString picture = scratch->filePath(file.startsWith("\x89PNG") ? "made.png" : "made.jpg");
  QFile f(picture);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
  f.close();
  QCOMPARE(!source::OpenPictureStream(picture).wholePicture, streamed);
  sameBytes(picture, arguments, steps);
}

void TestCli::sameBytes(const QString& picture, const QStringList& arguments, const WindowSteps& steps) {
  const QByteArray window = windowPage(picture, steps);
  QVERIFY2(window.startsWith("<HTML>"), window.constData());
  const QString page = scratch->filePath(QStringLiteral("cli.html"));
  const Run run = runConverter(arguments + QStringList{"-o", page, picture});
  QCOMPARE(run.err, QByteArray());
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(readAll(page), window);
  // And to standard output.
  const Run piped = runConverter(arguments + QStringList{"-o", "-", picture});
  QCOMPARE(piped.exitCode, 0);
  QCOMPARE(piped.out, window);
}

// A picture read from standard input, its page written to standard output
// (the default for a picture read from standard input).
void TestCli::standardInputAndOutput() {
  const QByteArray window = windowPage(dataPath(QStringLiteral("picture-8x6.bmp")), WindowSteps{{}, "10", "", 2});
  const Run run = runConverter({"-m", "color", "-w", "10", "-"}, readAll(dataPath(QStringLiteral("picture-8x6.bmp"))));
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(run.out, window);
  QCOMPARE(run.err, QByteArray());
  // A JPEG, read as a stream of rows from the bytes in memory.
  const QString jpeg = scratch->filePath(QStringLiteral("made.jpg"));
  QFile f(jpeg);
  QVERIFY(f.open(QIODevice::WriteOnly) && f.write(made::MakeJpeg({203, 117, 3, 2, 2, 0, false, false, 8})) > 0);
  f.close();
  const Run streamed = runConverter({"-m", "color", "-w", "40", "-"}, readAll(jpeg));
  QCOMPARE(streamed.exitCode, 0);
  QCOMPARE(streamed.out, windowPage(jpeg, WindowSteps{{}, "40", "", 2}));
}

void TestCli::usageErrors_data() {
  QTest::addColumn<QStringList>("arguments");
  const QString picture = dataPath(QStringLiteral("picture-8x6.bmp"));
  QTest::newRow("no picture") << QStringList{};
  QTest::newRow("no picture, options only") << QStringList{"-w", "10"};
  QTest::newRow("unknown option") << QStringList{"--colour", picture};
  QTest::newRow("unknown mode") << QStringList{"-m", "sepia", picture};
  QTest::newRow("width with a leading zero") << QStringList{"-w", "05", picture};
  QTest::newRow("width with a sign") << QStringList{"-w", "+5", picture};
  QTest::newRow("width with a point") << QStringList{"-w", "5.0", picture};
  QTest::newRow("height above 32767") << QStringList{"-H", "32768", picture};
  QTest::newRow("height not a number") << QStringList{"-H", "ten", picture};
  QTest::newRow("region of three numbers") << QStringList{"--region", "1,2,3", picture};
  QTest::newRow("region of no width") << QStringList{"--region", "1,2,0,3", picture};
  QTest::newRow("-o with two pictures") << QStringList{"-o", "x.html", picture, picture};
  QTest::newRow("standard input twice") << QStringList{"-", "-"};
  QTest::newRow("jobs 0") << QStringList{"-j", "0", picture};
  // Relative: the run starts in the test's own folder, where nothing by that name exists.
  QTest::newRow("missing output folder") << QStringList{"--output-dir", "missing/folder", picture};
}

void TestCli::usageErrors() {
  QFETCH(QStringList, arguments);
  QDir::setCurrent(scratch->path());
  const Run run = runConverter(arguments);
  QCOMPARE(run.exitCode, 2);
  QVERIFY2(run.err.contains("Usage: kamojira-convert [options] PICTURE..."), run.err.constData());
  QVERIFY(run.err.startsWith("kamojira-convert: "));
  QCOMPARE(run.out, QByteArray());
  QCOMPARE(QDir(scratch->path()).entryList(QDir::Files), QStringList());
}

void TestCli::failures_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QByteArray>("cause");
  QTest::newRow("no such file") << "missing" << QByteArray("no such file");
  QTest::newRow("not a picture") << "text" << QByteArray("not a picture");
  QTest::newRow("damaged picture") << "damaged" << QByteArray("damaged picture");
  QTest::newRow("picture too large") << "wide" << QByteArray("picture too large");
  QTest::newRow("cannot create the page") << "no folder" << QByteArray("cannot create the page");
  QTest::newRow("a FIFO as the page") << "fifo" << QByteArray("cannot create the page");
  QTest::newRow("the picture as the page") << "itself" << QByteArray("cannot create the page");
  QTest::newRow("the page would not fit on the disk") << "disk" << QByteArray("the page would not fit on the disk");
  QTest::newRow("a width that converts nothing") << "zero" << QByteArray("nothing to convert");
  QTest::newRow("two pictures, one page") << "clash" << QByteArray("another picture of this run writes the page");
  QTest::newRow("a JPEG cut inside its scan, its end marker kept") << "jpeg stream" << QByteArray("damaged picture");
  QTest::newRow("a PNG whose data fails its checksum") << "png stream" << QByteArray("damaged picture");
}

// Each picture that fails gives one line naming it and the cause; the others
// are converted all the same, and the run ends with status 1.
void TestCli::failures() {
  QFETCH(QString, kind);
  QFETCH(QByteArray, cause);

  const QString good = scratch->filePath(QStringLiteral("good.bmp"));
  QVERIFY(QFile::copy(dataPath(QStringLiteral("picture-8x6.bmp")), good));
  QString bad = scratch->filePath(QStringLiteral("bad.png"));
  QStringList options{"-q"};
  if (kind == "missing") {
    // bad.png is not there
  } else if (kind == "text") {
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("just words\n") > 0);
  } else if (kind == "damaged") {
    QVERIFY(QFile::copy(dataPath(QStringLiteral("bad/green-64x48-cut50.bmp")), bad));
  } else if (kind == "wide") {
    QVERIFY(QImage(32768, 1, QImage::Format_Mono).save(bad, "PNG"));
  } else if (kind == "no folder") {
    QVERIFY(QFile::copy(good, bad));
    options << "--output-dir" << scratch->path();
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("bad.html")));  // a folder where the page goes
  } else if (kind == "fifo") {
    QVERIFY(QFile::copy(good, bad));
    QCOMPARE(::mkfifo(QFile::encodeName(scratch->filePath(QStringLiteral("bad.html"))).constData(), 0666), 0);
  } else if (kind == "itself") {
    bad = scratch->filePath(QStringLiteral("bad.html"));  // its page is itself
    QVERIFY(QFile::copy(good, bad));
  } else if (kind == "disk") {
    bad = scratch->filePath(QStringLiteral("bad.bmp"));
    QVERIFY(QFile::copy(good, bad));
    options << "-m" << "color" << "-w" << "30000000" << "-H" << "32767";
  } else if (kind == "zero") {
    QVERIFY(QFile::copy(good, bad));
    options << "-w" << "0";
  } else if (kind == "clash") {
    bad = scratch->filePath(QStringLiteral("good.png"));  // proposes good.html too
    QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(bad, "PNG"));
  } else if (kind.endsWith(" stream")) {
    // Damage that only decoding finds: the stream fails in the middle, and the old page stays.
    QByteArray file;
    if (kind == "jpeg stream") {
      file = made::MakeJpeg({203, 157, 3, 2, 2});
      const qsizetype scan = file.indexOf("\xFF\xDA");
      file = file.left(scan + (file.size() - scan) / 2) + "\xFF\xD9";
    } else {
      file = made::MakePng({183, 131});
      file[file.indexOf("IDAT") + 90] = char(file[file.indexOf("IDAT") + 90] ^ 0x55);
    }
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    QFile old(scratch->filePath(QStringLiteral("bad.html")));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("earlier page") == 12);
  }
  const QByteArray before = readAll(bad);
  // Options that fail every picture are tried on the bad one alone.
  const bool alone = kind == "disk" || kind == "zero";
  const Run run = runConverter(options + (alone ? QStringList{bad} : QStringList{good, bad}));

  QCOMPARE(run.exitCode, 1);
  const QList<QByteArray> lines = run.err.split('\n');
  QCOMPARE(lines.size(), 2);  // one line and the final line end
  QVERIFY2(lines[0].startsWith("kamojira-convert: " + QFile::encodeName(bad) + ": " + cause), run.err.constData());
  QCOMPARE(readAll(bad), before);
  if (kind.endsWith(" stream")) QCOMPARE(readAll(scratch->filePath(QStringLiteral("bad.html"))), QByteArray("earlier page"));
  if (alone) {
    QVERIFY(!QFileInfo::exists(scratch->filePath(QStringLiteral("bad.html"))));
  } else if (kind != "clash") {
    QVERIFY(readAll(scratch->filePath(QStringLiteral("good.html"))).startsWith("<HTML>"));
  }
  const QStringList leftovers = QDir(scratch->path()).entryList({".*"}, QDir::Files | QDir::Hidden);
  QCOMPARE(leftovers, QStringList());
}

// A page that cannot be written whole leaves the old page as it was.
void TestCli::failedWriteKeepsTheOldPage() {
  const QString picture = scratch->filePath(QStringLiteral("p.bmp"));
  QVERIFY(QFile::copy(dataPath(QStringLiteral("picture-8x6.bmp")), picture));
  const QString page = scratch->filePath(QStringLiteral("p.html"));
  QFile old(page);
  QVERIFY(old.open(QIODevice::WriteOnly) && old.write("earlier page") == 12);
  old.close();
  const Run run = runConverter({"-m", "color", "-w", "200", picture}, {}, 1000);
  QCOMPARE(run.exitCode, 1);
  QVERIFY2(run.err.contains(": cannot write the page"), run.err.constData());
  QCOMPARE(readAll(page), QByteArray("earlier page"));
  QCOMPARE(QDir(scratch->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"p.bmp", "p.html"}));
}

// Many pictures at once: each page is the one a single run writes, and
// nothing is said when all goes well.
void TestCli::batch() {
  QStringList pictures;
  for (int k = 0; k < 12; ++k) {
    QImage image(40 + k, 30, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(k * 30, 200, 200));
    image.setPixel(k, k, qRgb(255, 255, 255));
    pictures << scratch->filePath(QStringLiteral("p%1.png").arg(k));
    QVERIFY(image.save(pictures.last()));
  }
  const QString folder = scratch->filePath(QStringLiteral("pages"));
  QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("pages")));
  const Run run = runConverter(QStringList{"-j", "4", "-m", "color", "--output-dir", folder} + pictures);
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(run.err, QByteArray());
  for (int k = 0; k < 12; ++k) {
    const Run single = runConverter({"-m", "color", "-o", "-", pictures[k]});
    QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("p%1.html").arg(k))), single.out);
  }
  const Run version = runConverter({"--version"});
  QCOMPARE(version.exitCode, 0);
  QVERIFY(version.out.startsWith("kamojira-convert "));
}

QTEST_MAIN(TestCli)
#include "test_cli.moc"
