// The selection rectangle, driven by real mouse events on the picture's
// surface: press, drag and release, the status texts, the fit into the
// picture on release, the height derived again, the right and middle buttons,
// the auto-scroll past the viewport's edges and the dotted inverted outline.
#include "tests/window_fixture.h"
#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"

#include <QtTest>

#include <QImage>
#include <QMouseEvent>
#include <QPolygonF>
#include <QScreen>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kWholePicture = QStringLiteral("左上点 (0, 0)  ﾃﾞﾙﾀ 320 x 240");

// A picture whose every pixel differs from its neighbours, so that an
// inverted pixel cannot be mistaken for the one beside it.
QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF));
  return image;
}

QRgb inverse(QRgb c) { return 0xFF000000u | ~c; }

}  // namespace

class TestSelection : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void press_data();
  void press();
  void drag_data();
  void drag();
  void release_data();
  void release();
  void rightPressEndsDrag();
  void rightPressWhenIdle();
  void middlePressDoesNothing();
  void withoutPicture_data();
  void withoutPicture();
  void movesCountWithoutHeldButton();
  void newPictureReplacesSelection();

  void autoScrollStep_data();
  void autoScrollStep();
  void autoScrollRun_data();
  void autoScrollRun();

  void outlineIsDottedAndInverted();
  void outlineLeavesNoTrace();

 private:
  void load(int width, int height);
  void viewport400x300();
  void send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held);
  void press(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    send(QEvent::MouseButtonPress, pos, button, button);
  }
  void move(QPointF pos) { send(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
  void release(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
  }
  QRectF shape() const {
    return QRectF(form->Shape1.Left(), form->Shape1.Top(), form->Shape1.Width(), form->Shape1.Height());
  }
  QString panel() { return form->StatusBar1.Panels(1).Text(); }

  QImage picture;
};

void TestSelection::initTestCase() {
  MessageBox::SetPresenter([](QWidget*, const QString& text) { QFAIL(qPrintable("unexpected message: " + text)); });
}

void TestSelection::cleanupTestCase() { MessageBox::SetPresenter({}); }

void TestSelection::init() { openWindow(); }

void TestSelection::cleanup() { closeWindow(); }

void TestSelection::load(int width, int height) {
  picture = gradient(width, height);
  const QString path = scratch->filePath(QStringLiteral("picture-%1x%2.png").arg(width).arg(height));
  QVERIFY(picture.save(path));
  form->Text1.setText(path);
  form->Command3.click();
  QVERIFY(form->Picture2.HasPicture());
  QCOMPARE(form->Picture2.ScaleWidth(), float(width));
}

// A viewport whose inner area is 400 x 300: the window is 404 wide (the
// viewport's 2-pixel border on each side) and 136 + 304 + 17 high (the
// settings above, the status bar below).
void TestSelection::viewport400x300() {
  form->resize(404, 136 + 304 + StatusBar::DefaultHeight);
  QTRY_COMPARE(form->Picture1.ScaleWidth(), 400.0f);
  QTRY_COMPARE(form->Picture1.ScaleHeight(), 300.0f);
}

void TestSelection::send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
  QWidget* surface = form->Picture2.surface();
  QMouseEvent event(type, pos, surface->mapToGlobal(pos), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(surface, &event);
}

// ---- Press, drag, release ------------------------------------------------------

void TestSelection::press_data() {
  QTest::addColumn<QPointF>("at");
  QTest::addColumn<int>("startRow");
  QTest::addColumn<QString>("status");

  QTest::newRow("whole pixels") << QPointF(100, 50) << 50 << "始点 (100, 50)  ﾃﾞﾙﾀ 0 x 0";
  QTest::newRow("top left corner") << QPointF(0, 0) << 0 << "始点 (0, 0)  ﾃﾞﾙﾀ 0 x 0";
  // The start row is rounded, halves to even; the start column is kept as it came.
  QTest::newRow("half row rounds up to even") << QPointF(100.5, 51.5) << 52 << "始点 (100.5, 52)  ﾃﾞﾙﾀ 0 x -0.5";
  QTest::newRow("half row rounds down to even") << QPointF(10, 50.5) << 50 << "始点 (10, 50)  ﾃﾞﾙﾀ 0 x 0.5";
}

void TestSelection::press() {
  QFETCH(QPointF, at);
  QFETCH(int, startRow);
  QFETCH(QString, status);
  load(320, 240);

  press(at);
  QCOMPARE(form->Dragging, int16_t(-1));
  QCOMPARE(form->DragStartY, int16_t(startRow));
  QVERIFY(form->Shape1.Visible());
  QCOMPARE(shape(), QRectF(at.x(), at.y(), 0, 0));
  QCOMPARE(panel(), status);
  // The size fields wait for the release.
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
}

void TestSelection::drag_data() {
  QTest::addColumn<QPolygonF>("moves");  // after a left press at (100, 50)
  // Two points are spelled as a QList: a bare pair of braces would also read
  // as a QRectF's two corners, which Clang rightly calls ambiguous.
  QTest::addColumn<QRectF>("rect");
  QTest::addColumn<QString>("status");

  QTest::newRow("left and down") << QPolygonF({{60, 80}}) << QRectF(60, 50, 40, 30)
                                 << "始点 (100, 50)  ﾃﾞﾙﾀ -40 x 30";
  QTest::newRow("left, then right past the start") << QPolygonF(QList<QPointF>{{60, 80}, {130, 80}}) << QRectF(100, 50, 30, 30)
                                                   << "始点 (100, 50)  ﾃﾞﾙﾀ 30 x 30";
  QTest::newRow("left of the picture") << QPolygonF({{-20, 80}}) << QRectF(-20, 50, 120, 30)
                                       << "始点 (100, 50)  ﾃﾞﾙﾀ -120 x 30";
  QTest::newRow("above the picture") << QPolygonF({{130, -10}}) << QRectF(100, -10, 30, 60)
                                     << "始点 (100, 50)  ﾃﾞﾙﾀ 30 x -60";
  QTest::newRow("beyond right and bottom") << QPolygonF({{400, 300}}) << QRectF(100, 50, 300, 250)
                                           << "始点 (100, 50)  ﾃﾞﾙﾀ 300 x 250";
  QTest::newRow("back on the start point") << QPolygonF(QList<QPointF>{{60, 80}, {100, 50}}) << QRectF(100, 50, 0, 0)
                                           << "始点 (100, 50)  ﾃﾞﾙﾀ 0 x 0";
  QTest::newRow("fractions") << QPolygonF({{90.25, 60.75}}) << QRectF(90.25, 50, 9.75, 10.75)
                             << "始点 (100, 50)  ﾃﾞﾙﾀ -9.75 x 10.75";
}

void TestSelection::drag() {
  QFETCH(QPolygonF, moves);
  QFETCH(QRectF, rect);
  QFETCH(QString, status);
  load(320, 240);

  press(QPointF(100, 50));
  for (const QPointF& p : moves) move(p);
  QCOMPARE(form->Dragging, int16_t(-1));
  QVERIFY(form->Shape1.Visible());
  QCOMPARE(shape(), rect);
  QCOMPARE(panel(), status);
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
}

void TestSelection::release_data() {
  QTest::addColumn<QPointF>("start");
  QTest::addColumn<QPolygonF>("moves");
  QTest::addColumn<QPointF>("end");
  QTest::addColumn<int>("button");  // the button released
  QTest::addColumn<bool>("lock");
  QTest::addColumn<QRectF>("rect");
  QTest::addColumn<bool>("visible");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("rows");  // "99", typed before the drag, when the size fields are left alone

  const QRectF whole(0, 0, 320, 240);
  const int left = Qt::LeftButton, middle = Qt::MiddleButton;
  QTest::newRow("left and down") << QPointF(100, 50) << QPolygonF({{60, 80}}) << QPointF(60, 80) << left << false
                                 << QRectF(60, 50, 40, 30) << true << "左上点 (50, 60)  ﾃﾞﾙﾀ 40 x 30" << "18";
  QTest::newRow("back past the start") << QPointF(100, 50) << QPolygonF(QList<QPointF>{{60, 80}, {130, 80}}) << QPointF(130, 80)
                                       << left << false << QRectF(100, 50, 30, 30) << true
                                       << "左上点 (50, 100)  ﾃﾞﾙﾀ 30 x 30" << "25";
  QTest::newRow("press and release on one point") << QPointF(100, 50) << QPolygonF() << QPointF(100, 50) << left
                                                  << false << whole << false << kWholePicture << "99";
  QTest::newRow("release on the start column") << QPointF(100, 50) << QPolygonF({{60, 80}}) << QPointF(100, 200)
                                               << left << false << whole << false << kWholePicture << "99";
  QTest::newRow("release on the start row") << QPointF(100, 50) << QPolygonF({{60, 80}}) << QPointF(60, 50) << left
                                            << false << whole << false << kWholePicture << "99";
  // The start row is rounded: a release at y 50 is on the row of a press at 50.4.
  QTest::newRow("release on the rounded start row") << QPointF(100, 50.4) << QPolygonF({{130, 80}})
                                                    << QPointF(130, 50) << left << false << whole << false
                                                    << kWholePicture << "99";
  QTest::newRow("left of the picture: moved in whole")
      << QPointF(100, 50) << QPolygonF({{-20, 80}}) << QPointF(-20, 80) << left << false << QRectF(0, 50, 120, 30)
      << true << "左上点 (50, 0)  ﾃﾞﾙﾀ 120 x 30" << "6";
  QTest::newRow("above the picture: moved in whole")
      << QPointF(100, 50) << QPolygonF({{130, -10}}) << QPointF(130, -10) << left << false << QRectF(100, 0, 30, 60)
      << true << "左上点 (0, 100)  ﾃﾞﾙﾀ 30 x 60" << "50";
  QTest::newRow("beyond right and bottom: cut")
      << QPointF(200, 100) << QPolygonF({{400, 300}}) << QPointF(400, 300) << left << false
      << QRectF(200, 100, 120, 140) << true << "左上点 (100, 200)  ﾃﾞﾙﾀ 120 x 140" << "29";
  QTest::newRow("beyond right and bottom, lock on")
      << QPointF(200, 100) << QPolygonF({{400, 300}}) << QPointF(400, 300) << left << true
      << QRectF(200, 100, 120, 140) << true << "左上点 (100, 200)  ﾃﾞﾙﾀ 120 x 140" << "29";
  QTest::newRow("left of the picture and wider: moved in, then cut")
      << QPointF(300, 50) << QPolygonF({{-50, 80}}) << QPointF(-50, 80) << left << false << QRectF(0, 50, 320, 30)
      << true << "左上点 (50, 0)  ﾃﾞﾙﾀ 320 x 30" << "2";
  QTest::newRow("over the whole picture: hidden") << QPointF(0, 0) << QPolygonF({{330, 250}}) << QPointF(330, 250)
                                                  << left << false << whole << false << kWholePicture << "18";
  QTest::newRow("middle release ends the drag") << QPointF(100, 50) << QPolygonF({{60, 80}}) << QPointF(60, 80)
                                                << middle << false << QRectF(60, 50, 40, 30) << true
                                                << "左上点 (50, 60)  ﾃﾞﾙﾀ 40 x 30" << "18";
  // The release point only decides whether anything was selected.
  QTest::newRow("release elsewhere than the last move")
      << QPointF(100, 50) << QPolygonF({{60, 80}}) << QPointF(10, 10) << left << false << QRectF(60, 50, 40, 30)
      << true << "左上点 (50, 60)  ﾃﾞﾙﾀ 40 x 30" << "18";
}

void TestSelection::release() {
  QFETCH(QPointF, start);
  QFETCH(QPolygonF, moves);
  QFETCH(QPointF, end);
  QFETCH(int, button);
  QFETCH(bool, lock);
  QFETCH(QRectF, rect);
  QFETCH(bool, visible);
  QFETCH(QString, status);
  QFETCH(QString, rows);
  load(320, 240);
  if (!lock) {
    // Unlocked, a typed height stays as typed: it shows whether the release
    // derived the height or left the size fields alone.
    form->Check1.box()->click();
    QCOMPARE(form->KeepAspect, int16_t(0));
    form->Text4.setText(QStringLiteral("99"));
    QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  }

  press(start);
  for (const QPointF& p : moves) move(p);
  release(end, Qt::MouseButton(button));

  QCOMPARE(form->Dragging, int16_t(0));
  QCOMPARE(shape(), rect);
  QCOMPARE(form->Shape1.Visible(), visible);
  QCOMPARE(panel(), status);
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), rows);
  QCOMPARE(form->KeepAspect, int16_t(lock ? 1 : 0));
  QCOMPARE(form->Check1.Value(), int16_t(lock ? 1 : 0));

  // The drag is over: moving and releasing again change nothing.
  move(QPointF(5, 5));
  release(QPointF(5, 5));
  QCOMPARE(shape(), rect);
  QCOMPARE(panel(), status);
}

void TestSelection::rightPressEndsDrag() {
  load(320, 240);
  form->Check1.box()->click();
  form->Text4.setText(QStringLiteral("99"));

  press(QPointF(100, 50));
  move(QPointF(60, 80));
  send(QEvent::MouseButtonPress, QPointF(60, 80), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
  QCOMPARE(form->Dragging, int16_t(0));
  QCOMPARE(shape(), QRectF(0, 0, 320, 240));
  QVERIFY(!form->Shape1.Visible());
  QCOMPARE(panel(), kWholePicture);
  QCOMPARE(form->Text4.Text(), QStringLiteral("99"));

  // The left button is still held: its moves and release change nothing.
  move(QPointF(10, 10));
  release(QPointF(10, 10));
  QCOMPARE(shape(), QRectF(0, 0, 320, 240));
  QVERIFY(!form->Shape1.Visible());
  QCOMPARE(panel(), kWholePicture);
  QCOMPARE(form->Text4.Text(), QStringLiteral("99"));
}

void TestSelection::rightPressWhenIdle() {
  load(320, 240);
  press(QPointF(100, 50));
  move(QPointF(60, 80));
  release(QPointF(60, 80));
  QVERIFY(form->Shape1.Visible());

  press(QPointF(200, 200), Qt::RightButton);
  QCOMPARE(shape(), QRectF(0, 0, 320, 240));
  QVERIFY(!form->Shape1.Visible());
  QCOMPARE(panel(), kWholePicture);
  release(QPointF(200, 200), Qt::RightButton);
  QCOMPARE(panel(), kWholePicture);
}

void TestSelection::middlePressDoesNothing() {
  load(320, 240);
  press(QPointF(100, 50));
  move(QPointF(60, 80));
  release(QPointF(60, 80));
  const QRectF settled = shape();
  const QString status = panel();

  press(QPointF(10, 10), Qt::MiddleButton);
  QCOMPARE(form->Dragging, int16_t(0));
  move(QPointF(20, 20));
  QCOMPARE(shape(), settled);
  QVERIFY(form->Shape1.Visible());
  QCOMPARE(panel(), status);

  // Pressed during a left drag, the middle button does not end it.
  press(QPointF(100, 50));
  send(QEvent::MouseButtonPress, QPointF(90, 60), Qt::MiddleButton, Qt::LeftButton | Qt::MiddleButton);
  QCOMPARE(form->Dragging, int16_t(-1));
  move(QPointF(130, 90));
  QCOMPARE(shape(), QRectF(100, 50, 30, 40));
}

void TestSelection::withoutPicture_data() {
  QTest::addColumn<bool>("loadedBefore");
  QTest::newRow("never loaded") << false;
  QTest::newRow("path edited after a load") << true;
}

void TestSelection::withoutPicture() {
  QFETCH(bool, loadedBefore);
  if (loadedBefore) {
    load(320, 240);
    form->Text1.setText(QStringLiteral("/elsewhere.png"));
    QVERIFY(!form->Picture2.HasPicture());
  }
  const QString status = panel();
  const QRectF before = shape();
  const bool visible = form->Shape1.Visible();

  for (const Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
    press(QPointF(10, 10), b);
    QCOMPARE(form->Dragging, int16_t(0));
    move(QPointF(40, 40));
    release(QPointF(40, 40), b);
    QCOMPARE(panel(), status);
    QCOMPARE(shape(), before);
    QCOMPARE(form->Shape1.Visible(), visible);
  }
}

// Which buttons a move reports is not looked at (QTest's own moves, for one,
// carry none after a press it did not make).
void TestSelection::movesCountWithoutHeldButton() {
  load(320, 240);
  press(QPointF(100, 50));
  QTest::mouseMove(form->Picture2.surface(), QPoint(60, 80));
  QCOMPARE(shape(), QRectF(60, 50, 40, 30));
  send(QEvent::MouseMove, QPointF(70, 90), Qt::NoButton, Qt::NoButton);
  QCOMPARE(shape(), QRectF(70, 50, 30, 40));
  QCOMPARE(panel(), QStringLiteral("始点 (100, 50)  ﾃﾞﾙﾀ -30 x 40"));
}

// A new picture replaces a settled selection with its own whole area.
void TestSelection::newPictureReplacesSelection() {
  load(320, 240);
  press(QPointF(100, 50));
  move(QPointF(60, 80));
  release(QPointF(60, 80));
  QVERIFY(form->Shape1.Visible());

  load(200, 100);
  QVERIFY(!form->Shape1.Visible());
  QCOMPARE(shape(), QRectF(0, 0, 200, 100));
  QCOMPARE(panel(), QStringLiteral("左上点 (0, 0)  ﾃﾞﾙﾀ 200 x 100"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("12"));
  const QImage shown = form->Picture2.surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(shown, picture);
}

// ---- Auto-scroll ----------------------------------------------------------------

// One move with the pointer at a position of the viewport's inner area, the
// bar scrolled to a given value first: 1000 x 800 in 400 x 300 gives the
// horizontal bar a Max of 617 and the vertical one 517; the bars are 17 thick.
void TestSelection::autoScrollStep_data() {
  QTest::addColumn<bool>("horizontal");
  QTest::addColumn<int>("before");
  QTest::addColumn<double>("pointer");  // on the scrolling axis, in the viewport's inner area
  QTest::addColumn<int>("after");

  QTest::newRow("h: over the vertical bar") << true << 0 << 390.0 << 0;
  QTest::newRow("h: on the inner right edge") << true << 0 << 400.0 << 0;
  QTest::newRow("h: past the inner right edge") << true << 0 << 400.5 << 4;
  QTest::newRow("h: far past the edge, still 4") << true << 100 << 900.0 << 104;
  QTest::newRow("h: one step from the end") << true << 615 << 401.0 << 617;
  QTest::newRow("h: at the end") << true << 617 << 401.0 << 617;
  QTest::newRow("h: on the inner left edge") << true << 100 << 0.0 << 100;
  QTest::newRow("h: left of the viewport") << true << 100 << -0.5 << 96;
  QTest::newRow("h: one step from the start") << true << 2 << -30.0 << 0;
  QTest::newRow("v: over the horizontal bar") << false << 0 << 290.0 << 0;
  QTest::newRow("v: on the inner bottom edge") << false << 0 << 300.0 << 0;
  QTest::newRow("v: past the inner bottom edge") << false << 0 << 301.0 << 4;
  QTest::newRow("v: one step from the end") << false << 514 << 301.0 << 517;
  QTest::newRow("v: above the viewport") << false << 100 << -1.0 << 96;
  QTest::newRow("v: one step from the start") << false << 3 << -1.0 << 0;
}

void TestSelection::autoScrollStep() {
  QFETCH(bool, horizontal);
  QFETCH(int, before);
  QFETCH(double, pointer);
  QFETCH(int, after);
  viewport400x300();
  load(1000, 800);
  QCOMPARE(form->HScroll1.Max(), int16_t(617));
  QCOMPARE(form->VScroll1.Max(), int16_t(517));
  ScrollBar& bar = horizontal ? form->HScroll1 : form->VScroll1;
  ScrollBar& other = horizontal ? form->VScroll1 : form->HScroll1;
  bar.setValue(int16_t(before));
  other.setValue(int16_t(50));

  // Press inside the view, then move: positions are the picture's pixels.
  const QPointF offset(form->Picture2.Left(), form->Picture2.Top());
  press(QPointF(100, 100) - offset);
  const QPointF inner = horizontal ? QPointF(pointer, 100) : QPointF(100, pointer);
  move(inner - offset);

  QCOMPARE(bar.Value(), int16_t(after));
  QCOMPARE(other.Value(), int16_t(50));
  QCOMPARE(form->Picture2.Left(), -float(form->HScroll1.Value()));
  QCOMPARE(form->Picture2.Top(), -float(form->VScroll1.Value()));
  // The rectangle spans from the press to the pointer as it was before the scroll.
  const QPointF from = QPointF(100, 100) - offset, to = inner - offset;
  if (horizontal) {
    QCOMPARE(form->Shape1.Left(), float(std::min(from.x(), to.x())));
    QCOMPARE(form->Shape1.Width(), float(std::abs(to.x() - from.x())));
  } else {
    QCOMPARE(form->Shape1.Top(), float(std::min(from.y(), to.y())));
    QCOMPARE(form->Shape1.Height(), float(std::abs(to.y() - from.y())));
  }
}

// The pointer held still beyond an edge: each move event scrolls one step
// (the reported position shifts with the picture), until the bar's end.
void TestSelection::autoScrollRun_data() {
  QTest::addColumn<bool>("horizontal");
  QTest::addColumn<int>("max");
  QTest::newRow("horizontal") << true << 617;
  QTest::newRow("vertical") << false << 517;
}

void TestSelection::autoScrollRun() {
  QFETCH(bool, horizontal);
  QFETCH(int, max);
  viewport400x300();
  load(1000, 800);
  ScrollBar& bar = horizontal ? form->HScroll1 : form->VScroll1;

  press(QPointF(200, 150));
  auto moveTo = [&](QPointF inner) { move(inner - QPointF(form->Picture2.Left(), form->Picture2.Top())); };
  const QPointF past = horizontal ? QPointF(410, 150) : QPointF(200, 310);
  int expected = 0;
  for (int i = 0; i < 200; ++i) {
    moveTo(past);
    expected = std::min(expected + 4, max);
    QCOMPARE(bar.Value(), int16_t(expected));
  }
  QCOMPARE(int(bar.Value()), max);
  QCOMPARE(horizontal ? form->Picture2.Left() : form->Picture2.Top(), -float(max));

  const QPointF before = horizontal ? QPointF(-5, 150) : QPointF(200, -5);
  for (int i = 0; i < 200; ++i) {
    moveTo(before);
    expected = std::max(expected - 4, 0);
    QCOMPARE(bar.Value(), int16_t(expected));
  }
  QCOMPARE(int(bar.Value()), 0);
  QCOMPARE(form->Picture2.Left(), 0.0f);
  QCOMPARE(form->Picture2.Top(), 0.0f);

  // At rest inside the view nothing scrolls.
  moveTo(QPointF(200, 150));
  moveTo(QPointF(200, 150));
  QCOMPARE(int(bar.Value()), 0);
}

// ---- The outline -------------------------------------------------------------------

// Over a picture whose pixels all differ, the outline's pixels are each either
// the picture's own or its inverse; some of each on every edge (dotted), and
// nothing inside or outside is touched.
void TestSelection::outlineIsDottedAndInverted() {
  load(320, 240);
  press(QPointF(10, 10));
  move(QPointF(50, 40));
  release(QPointF(50, 40));
  QCOMPARE(shape(), QRectF(10, 10, 40, 30));
  const QImage shown = form->Picture2.surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(shown.size(), QSize(320, 240));

  const QRect outline(10, 10, 40, 30);
  struct Edge { const char* name; QPoint from, step; int length; };
  const Edge edges[] = {{"top", outline.topLeft(), {1, 0}, outline.width()},
                        {"bottom", outline.bottomLeft(), {1, 0}, outline.width()},
                        {"left", outline.topLeft(), {0, 1}, outline.height()},
                        {"right", outline.topRight(), {0, 1}, outline.height()}};
  for (const Edge& e : edges) {
    int inverted = 0, plain = 0;
    for (int k = 0; k < e.length; ++k) {
      const QPoint p = e.from + e.step * k;
      const QRgb below = picture.pixel(p), got = shown.pixel(p);
      if (got == inverse(below)) ++inverted;
      else if (got == below) ++plain;
      else QFAIL(qPrintable(QStringLiteral("%1 edge pixel (%2, %3) is neither the picture nor its inverse")
                                .arg(e.name).arg(p.x()).arg(p.y())));
    }
    QVERIFY2(inverted >= e.length / 4, e.name);
    QVERIFY2(plain >= e.length / 4, e.name);
  }
  for (const QPoint p : {QPoint(11, 11), QPoint(30, 25), QPoint(48, 38), QPoint(9, 9), QPoint(50, 40), QPoint(200, 200)})
    QCOMPARE(shown.pixel(p), picture.pixel(p));

  // Selecting the whole picture hides the outline.
  press(QPointF(30, 30), Qt::RightButton);
  const QImage plainView = form->Picture2.surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(plainView, picture);
}

// What the window really shows after a drag shrinks the rectangle: the old
// outline's pixels are repainted with the picture.
void TestSelection::outlineLeavesNoTrace() {
  load(320, 240);
  press(QPointF(10, 10));
  move(QPointF(60, 50));
  QCoreApplication::processEvents();
  move(QPointF(30, 20));
  release(QPointF(30, 20));
  QCoreApplication::processEvents();

  const QPoint origin = form->Picture2.surface()->mapTo(form.get(), QPoint(0, 0));
  const QImage window = form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  if (window.isNull()) QSKIP("this platform cannot grab the window");
  QCOMPARE(window.pixel(origin + QPoint(50, 20)), picture.pixel(50, 20));  // inside the viewport
  const QImage shown = window.copy(QRect(origin, QSize(100, 100)));
  const QImage expected = form->Picture2.surface()->grab(QRect(0, 0, 100, 100)).toImage().convertToFormat(
      QImage::Format_RGB32);
  QCOMPARE(shown, expected);
  // The old rectangle's corner, far from the new one, shows the picture.
  QCOMPARE(shown.pixel(59, 49), picture.pixel(59, 49));
  QCOMPARE(shown.pixel(58, 49), picture.pixel(58, 49));
  QCOMPARE(shown.pixel(59, 30), picture.pixel(59, 30));
}

QTEST_MAIN(TestSelection)
#include "test_selection.moc"
