// The image loader and the path field: the output-path proposal, what a load
// resets, the path field's change handler, the picture formats, bad pictures
// and one run from a picture file to its page.
#include "tests/window_fixture.h"
#include "tests/tree_paths.h"
#include "tests/bmp_file.h"
#include "tests/peak_memory.h"
#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "core/base/memory.h"
#include "core/output/output_names.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kLoadFailed = QStringLiteral("ファイルから画像を読込めませんでした。");

QString dataPath(const QString& name) { return tree_paths::Path(KAMOJIRA_TEST_DATA "/") + name; }

bool near(int32_t a, int32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > tolerance) return false;
  return (a >> 24) == (b >> 24);
}

}  // namespace

class TestSource : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void proposeOutputPath_data();
  void proposeOutputPath();

  void loadResetsEverything();
  void loadReplacesTypedOutputPath();
  void secondLoadDerivesHeightAgain();
  void loadDerivesHeightWithLockOff();
  void derivedHeight_data();
  void derivedHeight();
  void loadShowsTopLeftOfScrolledView();

  void emptyingPathClearsPicture_data();
  void emptyingPathClearsPicture();
  void typingKeepsPictureEmpty();
  void failedLoadCanBeRetried();
  void enterPressesLoad_data();
  void enterPressesLoad();

  void formats_data();
  void formats();
  void convertNeedsAPicture();
  void indicesBeyondTheColourTable();
  void runLengthSkipsAreColourZero();
  void badPictures_data();
  void badPictures();
  void longestPath_data();
  void longestPath();

  void pictureToPage_data();
  void pictureToPage();

 private:
  // A picture file of the given size in the scratch folder: a plain colour
  // with a darker first column, so that nothing about it is uniform.
  QString picture(const QString& name, int width, int height);
  void typePath(const QString& path);
  void clickLoad() { QTest::mouseClick(form->Command3.button(), Qt::LeftButton); }
  void loadOk(const QString& path);

};

void TestSource::initTestCase() { recordMessages(); }

void TestSource::cleanupTestCase() { showMessagesAgain(); }

void TestSource::init() { openWindow(); }

void TestSource::cleanup() { closeWindow(); }

QString TestSource::picture(const QString& name, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0x40, 0x80, 0xC0));
  for (int y = 0; y < height; ++y) image.setPixel(0, y, qRgb(0x10, 0x20, 0x30));
  const QString path = scratch->filePath(name);
  if (!image.save(path)) qWarning("cannot write %s", qPrintable(path));
  return path;
}

void TestSource::typePath(const QString& path) {
  QLineEdit* edit = form->Text1.edit();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, path);
  QCOMPARE(form->Text1.Text(), path);
}

void TestSource::loadOk(const QString& path) {
  form->Text1.setText(path);
  const int before = int(messages.size());
  clickLoad();
  QCOMPARE(int(messages.size()), before);
  QVERIFY(form->Picture2.HasPicture());
}

// ---- The output path proposed from the input path ---------------------------

void TestSource::proposeOutputPath_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("proposal");

  QTest::newRow("extension") << R"(C:\pics\cat.bmp)" << R"(C:\pics\cat.html)";
  QTest::newRow("two extensions: last one goes") << R"(C:\pics\cat.tar.gif)" << R"(C:\pics\cat.tar.html)";
  QTest::newRow("no dot: appended") << R"(C:\pics\cat)" << R"(C:\pics\cat.html)";
  QTest::newRow("only dot in a folder name") << R"(C:\my.pics\cat)" << R"(C:\my.html)";
  QTest::newRow("ends in a dot") << R"(C:\pics\cat.)" << R"(C:\pics\cat.html)";
  QTest::newRow("unix path") << "/home/me/pics/cat.png" << "/home/me/pics/cat.html";
  QTest::newRow("unix hidden folder") << "/home/me/.cache/cat" << "/home/me/.html";
  QTest::newRow("unix dotted folder and file") << "/srv/a.b/c.d.e" << "/srv/a.b/c.d.html";
  QTest::newRow("relative ./ without extension") << "./cat" << ".html";
  QTest::newRow("file name alone") << "cat" << "cat.html";
  QTest::newRow("empty") << "" << ".html";
  QTest::newRow("japanese names") << "/写真/猫.jpeg" << "/写真/猫.html";
  QTest::newRow("character outside the BMP") << "/tmp/\U0001F431.gif" << "/tmp/\U0001F431.html";
}

void TestSource::proposeOutputPath() {
  QFETCH(QString, input);
  QFETCH(QString, proposal);
  QCOMPARE(output::ProposeOutputPath(input), proposal);
}

// ---- A successful load -------------------------------------------------------

void TestSource::loadResetsEverything() {
  const QString path = picture(QStringLiteral("cat.png"), 320, 240);
  typePath(path);
  QVERIFY(form->Command3.Enabled());
  clickLoad();

  QVERIFY(messages.isEmpty());
  QVERIFY(form->Picture2.HasPicture());
  QCOMPARE(form->Picture2.ScaleWidth(), 320.0f);
  QCOMPARE(form->Picture2.ScaleHeight(), 240.0f);
  QCOMPARE(form->Picture2.Left(), 0.0f);
  QCOMPARE(form->Picture2.Top(), 0.0f);

  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("cat.html")));
  QCOMPARE(form->Text2.edit()->text(), form->Text2.Text());

  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
  QCOMPARE(form->Text3.edit()->text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.edit()->text(), QStringLiteral("18"));
  QVERIFY(form->Text3.Enabled());
  QVERIFY(form->Text4.Enabled());
  QVERIFY(form->Command4.Enabled());
  QVERIFY(!form->Command3.Enabled());
  QVERIFY(form->Command1.Enabled());
  QCOMPARE(form->KeepAspect, int16_t(1));

  QVERIFY(!form->Shape1.Visible());
  QCOMPARE(form->Shape1.Left(), 0.0f);
  QCOMPARE(form->Shape1.Top(), 0.0f);
  QCOMPARE(form->Shape1.Width(), 320.0f);
  QCOMPARE(form->Shape1.Height(), 240.0f);
  QCOMPARE(form->StatusBar1.Panels(1).Text(), QStringLiteral("左上点 (0, 0)  ﾃﾞﾙﾀ 320 x 240"));
}

void TestSource::loadReplacesTypedOutputPath() {
  const QString first = picture(QStringLiteral("first.png"), 320, 240);
  const QString second = picture(QStringLiteral("second.bmp"), 100, 200);
  QTest::keyClicks(form->Text2.edit(), QStringLiteral("/tmp/mine.html"));
  loadOk(first);
  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("first.html")));

  QTest::keyClick(form->Text2.edit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form->Text2.edit(), QStringLiteral("/tmp/mine.html"));
  QCOMPARE(form->Text2.Text(), QStringLiteral("/tmp/mine.html"));
  loadOk(second);
  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("second.html")));
}

void TestSource::secondLoadDerivesHeightAgain() {
  loadOk(picture(QStringLiteral("wide.png"), 320, 240));
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));

  // The width already reads 50: the height still follows the new picture.
  loadOk(picture(QStringLiteral("tall.png"), 100, 200));
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("50"));
  QCOMPARE(form->Shape1.Width(), 100.0f);
  QCOMPARE(form->Shape1.Height(), 200.0f);
  QVERIFY(form->Command4.Enabled());
}

void TestSource::loadDerivesHeightWithLockOff() {
  form->Check1.box()->click();
  QCOMPARE(form->Check1.Value(), int16_t(0));
  QCOMPARE(form->KeepAspect, int16_t(0));

  loadOk(picture(QStringLiteral("cat.png"), 320, 240));
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
  QVERIFY(form->Command4.Enabled());
  QCOMPARE(form->KeepAspect, int16_t(0));
  QCOMPARE(form->Check1.Value(), int16_t(0));
  QVERIFY(!form->Check1.box()->isChecked());

  // Still unlocked afterwards: a height typed now leaves the width alone.
  form->Text4.setText(QStringLiteral("30"));
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));

  loadOk(picture(QStringLiteral("tall.png"), 100, 200));
  QCOMPARE(form->Text4.Text(), QStringLiteral("50"));
  QCOMPARE(form->KeepAspect, int16_t(0));
}

void TestSource::derivedHeight_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<QString>("rows");
  QTest::addColumn<bool>("convert");

  QTest::newRow("320 x 240") << 320 << 240 << "18" << true;
  QTest::newRow("square") << 64 << 64 << "25" << true;
  QTest::newRow("24 times wider: one row") << 240 << 10 << "1" << true;
  QTest::newRow("25 times wider: no rows") << 250 << 10 << "0" << false;
  QTest::newRow("one pixel high") << 600 << 1 << "0" << false;
  QTest::newRow("25 x 3: 0.12 as a float is below 0.12") << 25 << 3 << "2" << true;
  QTest::newRow("one pixel wide") << 1 << 300 << "7500" << true;
}

void TestSource::derivedHeight() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(QString, rows);
  QFETCH(bool, convert);
  loadOk(picture(QStringLiteral("p.png"), width, height));
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), rows);
  QCOMPARE(form->Command4.Enabled(), convert);
}

void TestSource::loadShowsTopLeftOfScrolledView() {
  loadOk(picture(QStringLiteral("big.png"), 1000, 800));
  QVERIFY(form->HScroll1.Visible());
  QVERIFY(form->VScroll1.Visible());
  form->HScroll1.bar()->setValue(100);
  form->VScroll1.bar()->setValue(60);
  QCOMPARE(form->Picture2.Left(), -100.0f);
  QCOMPARE(form->Picture2.Top(), -60.0f);

  loadOk(picture(QStringLiteral("next.png"), 600, 500));
  QVERIFY(form->HScroll1.Visible());
  QVERIFY(form->VScroll1.Visible());
  QCOMPARE(form->Picture2.Left(), 0.0f);
  QCOMPARE(form->Picture2.Top(), 0.0f);
  QCOMPARE(form->HScroll1.Value(), int16_t(0));
  QCOMPARE(form->VScroll1.Value(), int16_t(0));
  QCOMPARE(form->HScroll1.bar()->value(), 0);
  QCOMPARE(form->Picture2.Width(), 600.0f);
}

// ---- The path field ------------------------------------------------------------

void TestSource::emptyingPathClearsPicture_data() {
  QTest::addColumn<bool>("byKeyboard");
  QTest::newRow("deleted by the user") << true;
  QTest::newRow("assigned from code") << false;
}

void TestSource::emptyingPathClearsPicture() {
  QFETCH(bool, byKeyboard);
  loadOk(picture(QStringLiteral("cat.png"), 320, 240));
  const QString proposal = form->Text2.Text();
  const QString status = form->StatusBar1.Panels(1).Text();

  if (byKeyboard) {
    QTest::keyClick(form->Text1.edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->Text1.edit(), Qt::Key_Backspace);
  } else {
    form->Text1.setText(QString());
  }
  QCOMPARE(form->Text1.Text(), QString());
  QVERIFY(!form->Command3.Enabled());
  QVERIFY(!form->Picture2.HasPicture());
  QCOMPARE(form->Picture2.Point(0, 0), -1);
  QVERIFY(!form->Text3.Enabled());
  QVERIFY(!form->Text4.Enabled());
  QVERIFY(!form->Command4.Enabled());

  // What the change handler leaves alone.
  QCOMPARE(form->Text2.Text(), proposal);
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
  QCOMPARE(form->StatusBar1.Panels(1).Text(), status);
  QCOMPARE(form->Shape1.Width(), 320.0f);
  QCOMPARE(form->Picture2.Width(), 320.0f);
  QVERIFY(messages.isEmpty());
}

void TestSource::typingKeepsPictureEmpty() {
  loadOk(picture(QStringLiteral("cat.png"), 320, 240));
  const QString proposal = form->Text2.Text();
  const QString next = picture(QStringLiteral("dog.png"), 100, 200);

  QLineEdit* edit = form->Text1.edit();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  for (const QChar c : next) {
    QTest::keyClicks(edit, QString(c));
    QVERIFY2(!form->Picture2.HasPicture(), qPrintable(form->Text1.Text()));
    QVERIFY2(!form->Command4.Enabled(), qPrintable(form->Text1.Text()));
    QVERIFY(!form->Text3.Enabled());
    QVERIFY(form->Command3.Enabled());
  }
  QCOMPARE(form->Text1.Text(), next);
  // Typing loads nothing, even once the path names a picture.
  QCOMPARE(form->Text2.Text(), proposal);
  QCOMPARE(form->Shape1.Width(), 320.0f);
  QVERIFY(messages.isEmpty());

  clickLoad();
  QVERIFY(form->Picture2.HasPicture());
  QCOMPARE(form->Shape1.Width(), 100.0f);
}

void TestSource::failedLoadCanBeRetried() {
  const QString path = scratch->filePath(QStringLiteral("later.png"));
  typePath(path);
  clickLoad();
  QCOMPARE(messages, QStringList{kLoadFailed});
  QVERIFY(form->Command3.Enabled());

  clickLoad();
  QCOMPARE(messages, QStringList({kLoadFailed, kLoadFailed}));
  QVERIFY(form->Command3.Enabled());

  // The same path, now that the file is there.
  QCOMPARE(picture(QStringLiteral("later.png"), 320, 240), path);
  clickLoad();
  QCOMPARE(messages.size(), 2);
  QVERIFY(form->Picture2.HasPicture());
  QVERIFY(!form->Command3.Enabled());
  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("later.html")));
}

// Enter in the path field does what a click on 読込 does, and nothing while
// 読込 is disabled.
void TestSource::enterPressesLoad_data() {
  QTest::addColumn<QString>("before");  // "typed", "missing", "loaded" or "empty"
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("presses");
  QTest::addColumn<int>("messagesAfter");
  QTest::addColumn<bool>("loadEnabledAfter");
  QTest::newRow("Return, picture typed") << "typed" << int(Qt::Key_Return) << 1 << 0 << false;
  QTest::newRow("keypad Enter, picture typed") << "typed" << int(Qt::Key_Enter) << 1 << 0 << false;
  QTest::newRow("missing file, tried twice") << "missing" << int(Qt::Key_Return) << 2 << 2 << true;
  QTest::newRow("Load disabled after a load") << "loaded" << int(Qt::Key_Return) << 1 << 0 << false;
  QTest::newRow("empty field") << "empty" << int(Qt::Key_Return) << 1 << 0 << false;
}

void TestSource::enterPressesLoad() {
  QFETCH(QString, before);
  QFETCH(int, key);
  QFETCH(int, presses);
  QFETCH(int, messagesAfter);
  QFETCH(bool, loadEnabledAfter);
  const QString path = before == "missing" ? scratch->filePath(QStringLiteral("missing.png"))
                                           : picture(QStringLiteral("cat.png"), 320, 240);
  if (before != "empty") typePath(path);
  if (before == "loaded") clickLoad();
  const bool loads = before == "typed";
  // An output path of the user's own, which only a load replaces.
  form->Text2.setText(QStringLiteral("/tmp/mine.html"));

  QLineEdit* edit = form->Text1.edit();
  const Qt::KeyboardModifiers keypad = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
  for (int i = 0; i < presses; ++i) QTest::keyClick(edit, Qt::Key(key), keypad);

  QCOMPARE(int(messages.size()), messagesAfter);
  for (const QString& m : messages) QCOMPARE(m, kLoadFailed);
  QCOMPARE(form->Command3.Enabled(), loadEnabledAfter);
  QCOMPARE(form->Picture2.HasPicture(), loads || before == "loaded");
  QCOMPARE(form->Text2.Text(), loads ? scratch->filePath(QStringLiteral("cat.html"))
                                     : before == "missing" ? QString() : QStringLiteral("/tmp/mine.html"));
  if (loads) QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text1.Text(), before == "empty" ? QString() : path);  // the field itself is left as it was
}

// ---- Picture formats -------------------------------------------------------------

void TestSource::formats_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("loadAs");  // a different name to copy the file to first
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<QPoint>("at1");
  QTest::addColumn<int>("color1");
  QTest::addColumn<QPoint>("at2");
  QTest::addColumn<int>("color2");
  QTest::addColumn<int>("tolerance");  // per byte

  const int red = 0x0000FF, blue = 0xFF0000;
  // 16 x 8: the left half red, the right half blue.
  QTest::newRow("bmp") << "red-blue-16x8.bmp" << "" << 16 << 8 << QPoint(0, 0) << red << QPoint(15, 7) << blue << 0;
  QTest::newRow("gif") << "red-blue-16x8.gif" << "" << 16 << 8 << QPoint(7, 7) << red << QPoint(8, 0) << blue << 0;
  QTest::newRow("jpeg") << "red-blue-16x8.jpg" << "" << 16 << 8 << QPoint(2, 3) << red << QPoint(13, 4) << blue << 6;
  QTest::newRow("png") << "red-blue-16x8.png" << "" << 16 << 8 << QPoint(0, 7) << red << QPoint(15, 0) << blue << 0;
  // A GIF named .jpg. Qt would fall back to the content by itself when the
  // name's reader refuses the file; the row guards that a misnamed picture
  // loads, however the reader is asked.
  QTest::newRow("format from the content, not the name")
      << "red-blue-16x8.gif" << "picture.jpg" << 16 << 8 << QPoint(0, 0) << red << QPoint(15, 7) << blue << 0;
  // Stored 40 x 20 (red left, blue right) with EXIF orientation 6: shown
  // turned a quarter clockwise, 20 x 40 with red on top.
  QTest::newRow("jpeg, exif orientation 6")
      << "exif-orientation-6.jpg" << "" << 20 << 40 << QPoint(10, 5) << red << QPoint(10, 35) << blue << 6;
  // Two frames, red then blue: the first one is shown.
  // No signature of its own: known by its footer (Qt's ICO reader would take it for an icon).
  QTest::newRow("tga") << "legal/tga-legal-40x30.tga" << "" << 40 << 30 << QPoint(20, 0) << red << QPoint(20, 29) << blue
                       << 0;
  QTest::newRow("animated gif") << "animated-red-then-blue.gif" << "" << 4 << 4 << QPoint(0, 0) << red << QPoint(3, 3)
                                << red << 0;
  // A transparent red pixel, an opaque green one, a half transparent blue one:
  // transparency shows the picture box's back colour.
  QTest::newRow("png, transparent pixel") << "transparent.png" << "" << 3 << 1 << QPoint(0, 0) << 0xABABAB
                                          << QPoint(1, 0) << 0x00FF00 << 0;
  QTest::newRow("png, half transparent pixel") << "transparent.png" << "" << 3 << 1 << QPoint(2, 0) << 0xD55555
                                               << QPoint(0, 0) << 0xABABAB << 2;
}

void TestSource::formats() {
  QFETCH(QString, file);
  QFETCH(QString, loadAs);
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(QPoint, at1);
  QFETCH(int, color1);
  QFETCH(QPoint, at2);
  QFETCH(int, color2);
  QFETCH(int, tolerance);

  QString path = dataPath(file);
  if (!loadAs.isEmpty()) {
    QVERIFY(QFile::copy(path, scratch->filePath(loadAs)));
    path = scratch->filePath(loadAs);
  }
  loadOk(path);
  QCOMPARE(form->Picture2.ScaleWidth(), float(width));
  QCOMPARE(form->Picture2.ScaleHeight(), float(height));
  QCOMPARE(form->Shape1.Width(), float(width));
  QCOMPARE(form->Shape1.Height(), float(height));
  const int32_t got1 = form->Picture2.Point(at1.x(), at1.y());
  const int32_t got2 = form->Picture2.Point(at2.x(), at2.y());
  QVERIFY2(near(got1, color1, tolerance), qPrintable(QString::number(got1, 16)));
  QVERIFY2(near(got2, color2, tolerance), qPrintable(QString::number(got2, 16)));
  QCOMPARE(form->Picture2.Point(width, 0), -1);
  QCOMPARE(form->Picture2.Point(0, height), -1);
}

// Convert follows the size fields only while a picture is shown: after the
// path is edited, or a load fails, ticking the aspect lock off and on (which
// runs the width's handler) leaves it disabled.
void TestSource::convertNeedsAPicture() {
  loadOk(picture(QStringLiteral("cat.png"), 320, 240));
  QVERIFY(form->Command4.Enabled());
  form->Check1.box()->click();
  form->Check1.box()->click();
  QVERIFY(form->Command4.Enabled());

  QTest::keyClick(form->Text1.edit(), Qt::Key_End);
  QTest::keyClicks(form->Text1.edit(), QStringLiteral("x"));
  QVERIFY(!form->Command4.Enabled());
  form->Check1.box()->click();
  form->Check1.box()->click();
  QVERIFY(!form->Command4.Enabled());

  form->Text1.setText(scratch->filePath(QStringLiteral("missing.png")));
  clickLoad();
  QCOMPARE(messages, QStringList{kLoadFailed});
  form->Check1.box()->click();
  form->Check1.box()->click();
  QVERIFY(!form->Command4.Enabled());
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));  // the arithmetic is as before
}

// Pictures whose colour indices run past their colour table: the pixels
// beyond it are black, and the picture draws, load after load. The two
// run-length files from the field are damaged as well (one runs past its
// data, one names data beyond its end) and are refused each time.
void TestSource::indicesBeyondTheColourTable() {
  // 8 bits, a table of two colours (red, green); the second row's pixels use
  // indices 2, 200 and 255.
  const QByteArray bmp = bmpFile(4, 2, 8, 0, {qRgb(255, 0, 0), qRgb(0, 255, 0)},
                                 QByteArray::fromHex("00c8ff01" "00010002"));
  const QString path = scratch->filePath(QStringLiteral("beyond.bmp"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bmp) == bmp.size());
  file.close();
  const int32_t red = 0x0000FF, green = 0x00FF00, black = 0;
  for (int k = 0; k < 60; ++k) {
    loadOk(path);
    QCOMPARE(form->Picture2.Point(0, 0), red);
    QCOMPARE(form->Picture2.Point(1, 0), green);
    QCOMPARE(form->Picture2.Point(2, 0), red);
    QCOMPARE(form->Picture2.Point(3, 0), black);
    QCOMPARE(form->Picture2.Point(0, 1), red);
    QCOMPARE(form->Picture2.Point(1, 1), black);
    QCOMPARE(form->Picture2.Point(2, 1), black);
    QCOMPARE(form->Picture2.Point(3, 1), green);
    QVERIFY(!form->grab().isNull());  // draws the picture
  }
  for (const char* name : {"bad/rle4-indices-beyond-palette-a.bmp", "bad/rle4-indices-beyond-palette-b.bmp"}) {
    for (int k = 0; k < 60; ++k) {
      messages.clear();
      form->Text1.setText(dataPath(QString::fromLatin1(name)));
      clickLoad();
      QCOMPARE(messages, QStringList{kLoadFailed});
      QVERIFY(!form->grab().isNull());
    }
  }
}

// Pixels that a run-length picture legally skips (a delta, the end of the
// bitmap) are colour 0 of its table, never what memory held before.
void TestSource::runLengthSkipsAreColourZero() {
  loadOk(dataPath(QStringLiteral("red-64x48.png")));  // memory full of red first
  // 8 x 2, RLE8, colour 0 blue and 1 white: the bottom row has two pixels of
  // colour 1 and a delta of three; the top row ends the bitmap at once.
  const QByteArray bmp = bmpFile(8, 2, 8, 1, {qRgb(0, 0, 255), qRgb(255, 255, 255)},
                                 QByteArray::fromHex("0201" "00020300" "0000" "0001"));
  const QString path = scratch->filePath(QStringLiteral("skips.bmp"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bmp) == bmp.size());
  file.close();
  loadOk(path);
  const int32_t blue = 0xFF0000, white = 0xFFFFFF;
  for (int x = 0; x < 8; ++x) {
    QCOMPARE(form->Picture2.Point(float(x), 0), blue);
    QCOMPARE(form->Picture2.Point(float(x), 1), x < 2 ? white : blue);
  }
}

void TestSource::badPictures_data() {
  QTest::addColumn<QString>("file");  // in the data folder, or one of the special names below
  QTest::newRow("missing file") << "<missing>";
  QTest::newRow("folder") << "<folder>";
  QTest::newRow("zero bytes") << "bad/zero-bytes.jpg";
  QTest::newRow("text file named .jpg") << "bad/text-file.jpg";
  QTest::newRow("jpeg cut inside its header") << "bad/truncated-header.jpg";
  QTest::newRow("jpeg cut in its picture data") << "bad/truncated.jpg";
  QTest::newRow("24-bit bmp cut at half (was: the rows it lacks showed the last picture)") << "bad/green-64x48-cut50.bmp";
  QTest::newRow("gif header claiming 65535 x 65535") << "bad/huge-header-65535.gif";
  QTest::newRow("png header claiming 65535 x 65535") << "bad/huge-header-65535.png";
  QTest::newRow("bmp header claiming 65535 x 65535") << "bad/huge-header-65535.bmp";
  QTest::newRow("png header claiming 30000 x 30000, one row of data") << "bad/huge-header-30000.png";
  // Structurally whole; their decoders say that they made pixels up.
  QTest::newRow("jpeg cut to a quarter of its scan, end marker appended") << "bad/jpeg-cut-quarter-plus-eoi.jpg";
  QTest::newRow("G4 tiff with a bad code word") << "bad/tiff-g4-bad-code-word.tif";
  QTest::newRow("xpm whose rows hold one pixel each") << "bad/xpm-40x30-rows-of-one-pixel.xpm";
  QTest::newRow("one line: # (was: an assertion in the XBM size check)") << "bad/one-line-hash.txt";
  // 216 bytes that decode to 32767 x 32767 (4 GiB), with 64 MiB left to take.
  QTest::newRow("legal jpeg too large for the memory left") << "<too large for the memory>";
  // The system refuses a path this long anyway (it is far beyond PATH_MAX);
  // the row guards that such a text takes the failure path like any other,
  // with the fields as the failure leaves them.
  QTest::newRow("path of 32767 characters") << "<long path>";
}

void TestSource::badPictures() {
  QFETCH(QString, file);

  // A picture shown before, so that the failure has something to disturb.
  loadOk(picture(QStringLiteral("before.png"), 320, 240));

  QString path;
  if (file == "<missing>") {
    path = scratch->filePath(QStringLiteral("missing.jpg"));
  } else if (file == "<folder>") {
    path = scratch->filePath(QStringLiteral("folder.jpg"));
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("folder.jpg")));
  } else if (file == "<too large for the memory>") {
    path = dataPath(QStringLiteral("big/jpeg-arith-32767x32767.jpg"));
    base::SetMemoryCeiling(64 * base::kMiB);
  } else if (file == "<long path>") {
    path = scratch->path() + QStringLiteral("/");
    path += QString(32767 - int(path.size()) - 4, u'a') + QStringLiteral(".jpg");
    QCOMPARE(path.size(), 32767);
  } else {
    path = dataPath(file);
    QVERIFY(QFile::exists(path));
  }
  form->Text1.setText(path);
  form->Text2.setText(QStringLiteral("/tmp/mine.html"));
  const bool loadEnabled = form->Command3.Enabled();
  QVERIFY(loadEnabled);
  const QRectF shape(form->Shape1.Left(), form->Shape1.Top(), form->Shape1.Width(), form->Shape1.Height());

  const peak_memory::Step step;
  clickLoad();
  const long rssGrowth = step.GrownKiB();
  base::SetMemoryCeiling(0);

  QCOMPARE(messages, QStringList{kLoadFailed});
  QCOMPARE(form->Text2.Text(), QString());
  QCOMPARE(form->StatusBar1.Panels(1).Text(), QString());
  QCOMPARE(form->Text1.Text(), path);
  QCOMPARE(form->Command3.Enabled(), loadEnabled);
  QVERIFY(!form->Text3.Enabled());
  QVERIFY(!form->Text4.Enabled());
  QVERIFY(!form->Command4.Enabled());
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
  QVERIFY(!form->Picture2.HasPicture());
  QCOMPARE(QRectF(form->Shape1.Left(), form->Shape1.Top(), form->Shape1.Width(), form->Shape1.Height()), shape);

  // The window goes on working.
  loadOk(picture(QStringLiteral("after.png"), 100, 200));
  QCOMPARE(form->Text4.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("after.html")));
  QCOMPARE(messages.size(), 1);

  // A header that claims a huge picture is refused without decoding it: the
  // peak grows by a few MB, where the claimed pictures take gigabytes.
  if (rssGrowth < 0) QSKIP(peak_memory::kNotMeasured);
#ifndef KAMOJIRA_SANITIZED
  QVERIFY2(rssGrowth < 64 * 1024, qPrintable(QString::number(rssGrowth) + " KB more at the peak"));
#else
  // Not under the sanitizers: AddressSanitizer maps and fills shadow memory,
  // an eighth of every allocation, so an allocation that is never touched
  // still shows in the peak.
  Q_UNUSED(rssGrowth);
#endif
}

void TestSource::longestPath_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<bool>("takenUp");  // the loader proposes its page and tries it
  QTest::newRow("32766 characters, the longest the loader takes") << 32766 << true;
  QTest::newRow("32767 characters, one more") << 32767 << false;
}

// The loader takes up a path of at most 32766 characters: it proposes the
// page's path and tries the file (which the system then refuses, as any path
// beyond PATH_MAX); one character more is refused before any field changes.
// Either way the failure path ends it.
void TestSource::longestPath() {
  QFETCH(int, length);
  QFETCH(bool, takenUp);
  QString path = scratch->path() + QStringLiteral("/");
  path += QString(length - int(path.size()) - 4, u'a') + QStringLiteral(".jpg");
  QCOMPARE(path.size(), length);
  form->Text1.setText(path);
  form->Text2.setText(QStringLiteral("/tmp/mine.html"));
  QStringList texts;  // every text Text2 takes
  form->Text2.Change = [&] { texts << form->Text2.Text(); };
  clickLoad();
  form->Text2.Change = {};
  QCOMPARE(messages, QStringList{kLoadFailed});
  QCOMPARE(texts, takenUp ? QStringList({output::ProposeOutputPath(path), QString()}) : QStringList{QString()});
}

// ---- From a picture file to its page ----------------------------------------------

void TestSource::pictureToPage_data() {
  QTest::addColumn<int>("mode");  // the option button: 1, 2 or 3
  QTest::addColumn<QString>("customText");
  QTest::addColumn<QString>("expected");

  // picture-8x6.bmp: pixel (x, y) has red 16 + 32x, green 48y, blue 15(x + 2y).
  // 10 columns over 8 pixels sample x = 0 0 1 2 3 3 4 5 6 7, the 3 rows
  // derived from them sample y = 0 2 5.
  QTest::newRow("monochrome") << 1 << "" << "picture-8x6.10x3.mono.html";
  QTest::newRow("colour") << 2 << "" << "picture-8x6.10x3.color.html";
  QTest::newRow("colour, any text") << 3 << "<*>" << "picture-8x6.10x3.anychar.html";
}

void TestSource::pictureToPage() {
  QFETCH(int, mode);
  QFETCH(QString, customText);
  QFETCH(QString, expected);

  const QString path = scratch->filePath(QStringLiteral("picture-8x6.bmp"));
  QVERIFY(QFile::copy(dataPath(QStringLiteral("picture-8x6.bmp")), path));
  typePath(path);
  clickLoad();
  QVERIFY(form->Picture2.HasPicture());
  const QString page = scratch->filePath(QStringLiteral("picture-8x6.html"));
  QCOMPARE(form->Text2.Text(), page);

  QTest::keyClick(form->Text3.edit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form->Text3.edit(), QStringLiteral("10"));
  QCOMPARE(form->Text3.Text(), QStringLiteral("10"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("3"));
  QVERIFY(form->Command4.Enabled());

  OptionButton* options[] = {&form->Option1, &form->Option2, &form->Option3};
  options[mode - 1]->button()->click();
  QCOMPARE(options[mode - 1]->Value(), OptionButton::True);
  if (mode == 3) {
    QTest::keyClick(form->Text5.edit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form->Text5.edit(), customText);
    QCOMPARE(form->Text5.Text(), customText);
  }

  QTest::mouseClick(form->Command4.button(), Qt::LeftButton);
  QVERIFY(messages.isEmpty());
  QVERIFY(!form->ProgressBar1.Visible());

  QFile written(page), wanted(dataPath(expected));
  QVERIFY(written.open(QIODevice::ReadOnly));
  QVERIFY(wanted.open(QIODevice::ReadOnly));
  QCOMPARE(written.readAll(), wanted.readAll());
}

QTEST_MAIN(TestSource)
#include "test_source.moc"
