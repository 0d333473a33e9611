// The toolkit layer on its own: each control class on a plain widget, checked
// for the behaviour the window's handlers rely on.
#include "app/controls/Buttons.h"
#include "tests/watchdog.h"
#include "app/controls/PictureBox.h"
#include "app/controls/ProgressBar.h"
#include "app/controls/ScrollBar.h"
#include "app/controls/Shape.h"
#include "app/controls/TextBox.h"

#include <QScreen>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// A shown top-level widget to put controls on.
std::unique_ptr<QWidget> shownContainer(int w = 400, int h = 300) {
  auto c = std::make_unique<QWidget>();
  c->resize(w, h);
  c->show();
  if (!QTest::qWaitForWindowExposed(c.get())) qWarning("container not exposed");
  return c;
}

// The paints a progress bar gets, each with the length it showed.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
  ~PaintLog() override { bar_->removeEventFilter(this); }
  QList<int> lengths;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) lengths << bar_->value();
    return false;
  }

 private:
  QProgressBar* bar_;
};

// A frame of the screen a widget is on (60 a second where it tells none).
std::chrono::duration<double> frameOf(const QWidget* widget) {
  const qreal rate = widget->screen() ? widget->screen()->refreshRate() : 0;
  return std::chrono::duration<double>(1.0 / (rate >= 1 && rate <= 1000 ? rate : 60.0));
}

// A picture whose every pixel differs from its neighbours, so a shifted or
// mirrored read shows.
QImage patterned(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 53) & 0xFF, (x * y + 90) & 0xFF));
  return img;
}

int32_t pixelColor(QRgb c) { return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16); }

}  // namespace

class TestControls : public QObject {
  Q_OBJECT

 private slots:
  void init() { watch.Start(); }
  void cleanup() { watch.Stop(); }
  // ---- TextBox ---------------------------------------------------------------
  void textBoxCodeAssignmentRaisesChangeOnlyOnChange();
  void textBoxUserEditRaisesChangePerKeystroke();
  void textBoxRewriteDuringUserEditShows();

  // ---- ScrollBar -------------------------------------------------------------
  void scrollBarMaxBelowMin();
  void scrollBarLoweringMaxBringsValueIntoRange();
  void scrollBarSetValueRaisesChangeOnlyOnChange();
  void scrollBarUserMoveRaisesChange_data();
  void scrollBarUserMoveRaisesChange();
  void scrollBarStaysSixteenBit();

  // ---- ProgressBar -----------------------------------------------------------
  void progressBarShowsValueAtOnce();
  void progressBarMaxBelowValue();
  void progressBarRedrawsOnlyWhenDrawnLengthChanges();
  void progressBarStepMatchesSingleAdditions_data();
  void progressBarStepMatchesSingleAdditions();
  void progressBarPaintsAtMostOnceAFrame_data();
  void progressBarPaintsAtMostOnceAFrame();
  void progressBarPaintsANewLengthAFrameOn();

  // ---- CheckBox, OptionButton ------------------------------------------------
  void checkBoxClickTogglesThenRaisesClick();
  void optionButtonsFormOneGroupPerContainer();

  // ---- PictureBox ------------------------------------------------------------
  void pictureBoxPoint_data();
  void pictureBoxPoint();
  void pictureBoxAutoSize();
  void pictureBoxTransparentPixelsShowBackColor();
  void pictureBoxBorderIsOutsideScaleArea();
  void pictureBoxEmptyPicture();
  void pictureBoxNegativePositions();

  // ---- Shape -----------------------------------------------------------------
  void shapeOutlineIsDottedOnePixel_data();
  void shapeOutlineIsDottedOnePixel();
  void shapeRendersInvertedPixelsOnOutline_data();
  void shapeRendersInvertedPixelsOnOutline();
  void pictureBoxBorder();
  void shapeMoveRestoresOldOutlineOnScreen();

 private:
  FunctionWatch watch;
};

// ---- TextBox -----------------------------------------------------------------

void TestControls::textBoxCodeAssignmentRaisesChangeOnlyOnChange() {
  QWidget c;
  TextBox box(&c, 0, 0, 100, 18);
  int changes = 0;
  QString seen;
  box.Change = [&] { ++changes; seen = box.Text(); };

  box.setText(QStringLiteral("a"));
  QCOMPARE(changes, 1);
  QCOMPARE(seen, QStringLiteral("a"));  // the handler already sees the new text
  box.setText(QStringLiteral("a"));
  QCOMPARE(changes, 1);

  box.setEnabled(false);
  box.setText(QStringLiteral("b"));
  QCOMPARE(changes, 2);
  QCOMPARE(box.edit()->text(), QStringLiteral("b"));
  box.setText(QString());
  QCOMPARE(changes, 3);
  QCOMPARE(box.edit()->text(), QString());
  box.setText(QString());
  QCOMPARE(changes, 3);
}

void TestControls::textBoxUserEditRaisesChangePerKeystroke() {
  auto c = shownContainer();
  TextBox box(c.get(), 0, 0, 100, 18);
  box.setText(QStringLiteral("x"));
  int changes = 0;
  QStringList seen;
  box.Change = [&] { ++changes; seen << box.Text(); };

  box.edit()->setFocus();
  box.edit()->setCursorPosition(1);
  QTest::keyClicks(box.edit(), QStringLiteral("abc"));
  QCOMPARE(changes, 3);
  QCOMPARE(seen, (QStringList{"xa", "xab", "xabc"}));
  QCOMPARE(box.Text(), QStringLiteral("xabc"));

  QTest::keyClick(box.edit(), Qt::Key_Backspace);
  QCOMPARE(changes, 4);
  QCOMPARE(box.Text(), QStringLiteral("xab"));

  // Selecting everything and deleting it is one edit.
  box.edit()->selectAll();
  QTest::keyClick(box.edit(), Qt::Key_Delete);
  QCOMPARE(changes, 5);
  QCOMPARE(box.Text(), QString());
}

// A handler that refuses what was typed by putting back the last good text, as
// the size fields do: the widget has to show the restored text, not the typed one.
void TestControls::textBoxRewriteDuringUserEditShows() {
  auto c = shownContainer();
  TextBox box(c.get(), 0, 0, 100, 18);
  QString accepted;
  int changes = 0;
  box.Change = [&] {
    ++changes;
    const QString t = box.Text();
    bool digits = true;
    for (QChar ch : t) digits = digits && ch.isDigit();
    if (digits) accepted = t;
    else box.setText(accepted);
  };

  box.edit()->setFocus();
  QTest::keyClicks(box.edit(), QStringLiteral("1a2"));
  QCOMPARE(box.Text(), QStringLiteral("12"));
  QCOMPARE(box.edit()->text(), QStringLiteral("12"));
  QCOMPARE(changes, 4);  // three keystrokes and the rewrite of "1a"

  // Undo and redo right after a refusal: whatever the widget goes back to, the
  // box's text is what it shows.
  QTest::keyClicks(box.edit(), QStringLiteral("b"));
  QCOMPARE(box.edit()->text(), QStringLiteral("12"));
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(box.edit(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box.edit()->text(), box.Text());
  }
  QTest::keyClick(box.edit(), Qt::Key_Y, Qt::ControlModifier);
  QCOMPARE(box.edit()->text(), box.Text());
  QCOMPARE(box.Text(), QStringLiteral("12"));

  // The widget keeps working normally after a refusal.
  QTest::keyClick(box.edit(), Qt::Key_Backspace);
  QCOMPARE(box.Text(), QStringLiteral("1"));
  QCOMPARE(box.edit()->text(), QStringLiteral("1"));

  // A refused paste of several characters at once.
  box.edit()->selectAll();
  box.edit()->insert(QStringLiteral("-7"));
  QCOMPARE(box.Text(), QStringLiteral("1"));
  QCOMPARE(box.edit()->text(), QStringLiteral("1"));
}

// ---- ScrollBar ---------------------------------------------------------------

void TestControls::scrollBarMaxBelowMin() {
  QWidget c;
  ScrollBar bar(&c, Qt::Horizontal, 0, 0, 200, ScrollBar::Thickness);
  int changes = 0;
  bar.Change = [&] { ++changes; };

  bar.setMax(-10);
  QCOMPARE(bar.Min(), int16_t(0));
  QCOMPARE(bar.Max(), int16_t(-10));
  QCOMPARE(bar.Value(), int16_t(0));  // still inside [-10, 0]
  QCOMPARE(changes, 0);

  bar.setValue(-4);
  QCOMPARE(bar.Value(), int16_t(-4));
  QCOMPARE(changes, 1);
  QCOMPARE(bar.bar()->value(), -4);

  // Values outside the range are brought into it.
  bar.setValue(5);
  QCOMPARE(bar.Value(), int16_t(0));
  bar.setValue(-20);
  QCOMPARE(bar.Value(), int16_t(-10));
  QCOMPARE(bar.bar()->minimum(), -10);
  QCOMPARE(bar.bar()->maximum(), 0);
}

void TestControls::scrollBarLoweringMaxBringsValueIntoRange() {
  QWidget c;
  ScrollBar bar(&c, Qt::Vertical, 0, 0, ScrollBar::Thickness, 200);
  bar.setMax(100);
  bar.setValue(80);
  int changes = 0;
  int16_t seen = 0;
  bar.Change = [&] { ++changes; seen = bar.Value(); };

  bar.setMax(50);
  QCOMPARE(bar.Value(), int16_t(50));
  QCOMPARE(changes, 1);
  QCOMPARE(seen, int16_t(50));
  QCOMPARE(bar.bar()->value(), 50);

  // Below Min as well: the range becomes [-3, 0].
  bar.setMax(-3);
  QCOMPARE(bar.Value(), int16_t(0));
  QCOMPARE(changes, 2);
  QCOMPARE(bar.bar()->value(), 0);
  bar.setValue(-3);
  QCOMPARE(changes, 3);

  // Raising Max above Min again brings the value up to Min; a value already
  // inside the new range stays.
  bar.setMax(500);
  QCOMPARE(bar.Value(), int16_t(0));
  QCOMPARE(changes, 4);
  bar.setValue(400);
  bar.setMax(600);
  QCOMPARE(bar.Value(), int16_t(400));
  QCOMPARE(changes, 5);
}

void TestControls::scrollBarSetValueRaisesChangeOnlyOnChange() {
  QWidget c;
  ScrollBar bar(&c, Qt::Horizontal, 0, 0, 200, ScrollBar::Thickness);
  bar.setMax(100);
  int changes = 0;
  bar.Change = [&] { ++changes; };

  bar.setValue(0);
  QCOMPARE(changes, 0);
  bar.setValue(30);
  QCOMPARE(changes, 1);
  bar.setValue(30);
  QCOMPARE(changes, 1);
  QCOMPARE(bar.bar()->value(), 30);
  // Settings other than Value raise nothing.
  bar.setSmallChange(4);
  bar.setLargeChange(50);
  QCOMPARE(changes, 1);
  QCOMPARE(bar.bar()->singleStep(), 4);
  QCOMPARE(bar.bar()->pageStep(), 50);
}

void TestControls::scrollBarUserMoveRaisesChange_data() {
  QTest::addColumn<int>("action");
  QTest::addColumn<int>("expected");
  // Value 20 before, SmallChange 4, LargeChange 50, Max 100.
  QTest::newRow("line down") << int(QAbstractSlider::SliderSingleStepAdd) << 24;
  QTest::newRow("line up") << int(QAbstractSlider::SliderSingleStepSub) << 16;
  QTest::newRow("page down") << int(QAbstractSlider::SliderPageStepAdd) << 70;
  QTest::newRow("page up stops at Min") << int(QAbstractSlider::SliderPageStepSub) << 0;
  QTest::newRow("to end") << int(QAbstractSlider::SliderToMaximum) << 100;
}

void TestControls::scrollBarUserMoveRaisesChange() {
  QFETCH(int, action);
  QFETCH(int, expected);
  QWidget c;
  ScrollBar bar(&c, Qt::Horizontal, 0, 0, 200, ScrollBar::Thickness);
  bar.setMax(100);
  bar.setSmallChange(4);
  bar.setLargeChange(50);
  bar.setValue(20);
  int changes = 0;
  int16_t seen = -1;
  bar.Change = [&] { ++changes; seen = bar.Value(); };

  bar.bar()->triggerAction(QAbstractSlider::SliderAction(action));
  QCOMPARE(bar.Value(), int16_t(expected));
  QCOMPARE(seen, int16_t(expected));
  QCOMPARE(changes, 1);
}

void TestControls::scrollBarStaysSixteenBit() {
  QWidget c;
  ScrollBar bar(&c, Qt::Horizontal, 0, 0, 200, ScrollBar::Thickness);
  bar.setMin(-32768);
  bar.setMax(32767);
  int changes = 0;
  bar.Change = [&] { ++changes; };

  bar.setValue(32767);
  QCOMPARE(bar.Value(), int16_t(32767));
  bar.bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QCOMPARE(bar.Value(), int16_t(32767));
  bar.bar()->setValue(40000);  // beyond what the field holds
  QCOMPARE(bar.Value(), int16_t(32767));
  QCOMPARE(changes, 1);

  // Dragging the thumb (tracking on) reports each position at once.
  bar.bar()->setSliderDown(true);
  bar.bar()->setSliderPosition(-32768);
  QCOMPARE(bar.Value(), int16_t(-32768));
  bar.bar()->setSliderPosition(-100);
  QCOMPARE(bar.Value(), int16_t(-100));
  bar.bar()->setSliderDown(false);
  QCOMPARE(changes, 3);
}

// ---- ProgressBar -------------------------------------------------------------

void TestControls::progressBarShowsValueAtOnce() {
  auto c = shownContainer();
  ProgressBar pb(c.get(), 10, 10, 200, 17);
  pb.setVisible(true);
  pb.setMax(1000);
  const long before = pb.redraws();

  pb.setValue(500);
  QCOMPARE(pb.drawnSteps(), 100);  // one step per pixel of the 200-pixel bar
  QCOMPARE(pb.bar()->value(), 100);
  QVERIFY(pb.redraws() > before);  // painted inside the call, without the event loop
  pb.setValue(1000);
  QCOMPARE(pb.bar()->value(), pb.bar()->maximum());
  pb.setValue(0);
  QCOMPARE(pb.bar()->value(), 0);

  // A value set while hidden shows as soon as the bar is shown.
  pb.setVisible(false);
  pb.setValue(250);
  pb.setVisible(true);
  QCOMPARE(pb.bar()->value(), 50);
}

void TestControls::progressBarMaxBelowValue() {
  QWidget c;
  ProgressBar pb(&c, 0, 0, 100, 17);
  pb.setMax(1000);
  pb.setValue(800);
  pb.setMax(10);  // below the current value: accepted as it is
  QCOMPARE(pb.Max(), 10.0f);
  QCOMPARE(pb.Value(), 800.0f);
  QCOMPARE(pb.drawnSteps(), 100);
  QCOMPARE(pb.bar()->value(), pb.bar()->maximum());
  pb.setValue(5);
  QCOMPARE(pb.drawnSteps(), 50);
}

// The conversion sets the value once per cell; the bar's cost has to follow
// its width, not the number of cells.
void TestControls::progressBarRedrawsOnlyWhenDrawnLengthChanges() {
  auto c = shownContainer();
  ProgressBar pb(c.get(), 0, 0, 300, 17);
  pb.setVisible(true);
  const int n = 1000000;
  pb.setMax(float(n));
  const long before = pb.redraws();
  for (int i = 1; i <= n; ++i) pb.setValue(float(i));
  const long redraws = pb.redraws() - before;
  QVERIFY2(redraws >= 100, qPrintable(QString::number(redraws)));
  QVERIFY2(redraws <= 300 + 3, qPrintable(QString::number(redraws)));
  QCOMPARE(pb.bar()->value(), pb.bar()->maximum());
}

// Step(n) stands for n single-precision additions of 1 (the conversion's
// one step per cell): the same value, and every drawn length shown on the way.
void TestControls::progressBarStepMatchesSingleAdditions_data() {
  QTest::addColumn<float>("start");
  QTest::addColumn<float>("max");
  QTest::addColumn<qint64>("count");
  QTest::newRow("a row of a large page") << 0.0f << 6e6f << qint64(4000);
  QTest::newRow("to the end") << 0.0f << 1000.0f << qint64(1000);
  QTest::newRow("past the end") << 990.0f << 1000.0f << qint64(50);
  QTest::newRow("across 2^24, where adding 1 stops counting") << 16777000.0f << 2e7f << qint64(1000);
  QTest::newRow("from above 2^24") << 16777218.0f << 2e7f << qint64(10);
  QTest::newRow("from a fraction") << 0.5f << 100.0f << qint64(60);
  QTest::newRow("from below 0") << -3.0f << 100.0f << qint64(10);
  QTest::newRow("no maximum") << 0.0f << 0.0f << qint64(10);
  QTest::newRow("none") << 7.0f << 100.0f << qint64(0);
}

void TestControls::progressBarStepMatchesSingleAdditions() {
  QFETCH(float, start);
  QFETCH(float, max);
  QFETCH(qint64, count);
  auto c = shownContainer();
  ProgressBar stepped(c.get(), 0, 0, 300, 17), single(c.get(), 0, 20, 300, 17);
  for (ProgressBar* pb : {&stepped, &single}) {
    pb->setVisible(true);
    pb->setMax(max);
    pb->setValue(start);
  }
  const long steppedBefore = stepped.redraws(), singleBefore = single.redraws();
  stepped.Step(count);
  for (qint64 i = 0; i < count; ++i) single.setValue(single.Value() + 1);
  QCOMPARE(stepped.Value(), single.Value());
  QCOMPARE(stepped.drawnSteps(), single.drawnSteps());
  QCOMPARE(stepped.bar()->value(), single.bar()->value());
  QCOMPARE(stepped.redraws() - steppedBefore, single.redraws() - singleBefore);
}

// Millions of values set in a row, without the event loop: the first new
// length is painted at once, then at most one a frame of the screen, and the
// last length is painted as soon as the event loop runs.
void TestControls::progressBarPaintsAtMostOnceAFrame_data() {
  QTest::addColumn<bool>("stepped");  // by Step, as the conversion goes, or a value at a time
  QTest::newRow("a value at a time") << false;
  QTest::newRow("stepped a row at a time") << true;
}

void TestControls::progressBarPaintsAtMostOnceAFrame() {
  QFETCH(bool, stepped);
  auto c = shownContainer();
  ProgressBar pb(c.get(), 0, 0, 300, 17);
  pb.setVisible(true);
  const int n = 3000000;
  pb.setMax(float(n));
  pb.setValue(0);
  const PaintLog log(pb.bar());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= n; i += stepped ? 1000 : 1) {
    if (stepped) pb.Step(1000);
    else pb.setValue(float(i));
  }
  const double frames = (std::chrono::steady_clock::now() - start) / frameOf(pb.bar());
  QCOMPARE(pb.bar()->value(), pb.bar()->maximum());  // the bar holds the last length at once
  QVERIFY(!log.lengths.isEmpty());
  QCOMPARE(log.lengths.first(), 1);  // painted inside the call
  QVERIFY2(log.lengths.size() <= frames + 2,
           qPrintable(QStringLiteral("%1 paints in %2 frames").arg(log.lengths.size()).arg(frames)));
  QTRY_COMPARE(log.lengths.last(), pb.bar()->maximum());
}

// A new length a frame or more after the last paint is painted inside the
// call that sets it, without the event loop.
void TestControls::progressBarPaintsANewLengthAFrameOn() {
  auto c = shownContainer();
  ProgressBar pb(c.get(), 0, 0, 300, 17);
  pb.setVisible(true);
  pb.setMax(300);
  const PaintLog log(pb.bar());
  for (const float value : {10.0f, 20.0f, 150.0f, 5.0f}) {
    std::this_thread::sleep_for(2 * frameOf(pb.bar()));
    const qsizetype before = log.lengths.size();
    pb.setValue(value);
    QVERIFY(log.lengths.size() > before);
    QCOMPARE(log.lengths.last(), int(value));
  }
}

// ---- CheckBox, OptionButton --------------------------------------------------

void TestControls::checkBoxClickTogglesThenRaisesClick() {
  auto c = shownContainer();
  CheckBox box(c.get(), 10, 10, 17, 17, QStringLiteral("Check1"));
  box.setValue(1);
  QList<int> seen;
  box.Click = [&] { seen << box.Value(); };

  QTest::mouseClick(box.box(), Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(box.Value(), int16_t(0));
  QTest::mouseClick(box.box(), Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(box.Value(), int16_t(1));
  box.box()->setFocus();
  QTest::keyClick(box.box(), Qt::Key_Space);
  QCOMPARE(box.Value(), int16_t(0));
  QCOMPARE(seen, (QList<int>{0, 1, 0}));  // Click sees the value after the toggle
  QCOMPARE(box.box()->isChecked(), false);

  // From code: only a different value counts, and any non-zero value is 1.
  box.setValue(0);
  QCOMPARE(seen.size(), 3);
  box.setValue(-1);
  QCOMPARE(box.Value(), int16_t(1));
  QCOMPARE(box.box()->isChecked(), true);
}

void TestControls::optionButtonsFormOneGroupPerContainer() {
  auto c = shownContainer();
  QWidget* other = new QWidget(c.get());
  other->setGeometry(0, 100, 200, 50);
  other->show();
  OptionButton a(c.get(), 10, 10, 17, 17, QStringLiteral("a"));
  OptionButton b(c.get(), 40, 10, 17, 17, QStringLiteral("b"));
  OptionButton d(c.get(), 70, 10, 17, 17, QStringLiteral("d"));
  OptionButton elsewhere(other, 10, 10, 17, 17, QStringLiteral("e"));
  a.setValue(OptionButton::True);
  elsewhere.setValue(OptionButton::True);
  QStringList clicks;
  a.Click = [&] { clicks << "a"; };
  b.Click = [&] { clicks << "b"; };
  d.Click = [&] { clicks << "d"; };
  elsewhere.Click = [&] { clicks << "e"; };

  QTest::mouseClick(b.button(), Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(a.Value(), int16_t(0));
  QCOMPARE(b.Value(), OptionButton::True);
  QCOMPARE(d.Value(), int16_t(0));
  QCOMPARE(elsewhere.Value(), OptionButton::True);  // another container, another group

  d.setValue(OptionButton::True);  // from code, also raises Click
  QCOMPARE(b.Value(), int16_t(0));
  QCOMPARE(d.Value(), OptionButton::True);
  QCOMPARE(elsewhere.Value(), OptionButton::True);

  // Selecting in the inner group leaves the outer one alone.
  OptionButton second(other, 40, 10, 17, 17, QStringLiteral("f"));
  second.setValue(OptionButton::True);
  QCOMPARE(elsewhere.Value(), int16_t(0));
  QCOMPARE(d.Value(), OptionButton::True);
  QCOMPARE(clicks, (QStringList{"b", "d"}));

  // Clearing the selected button from code leaves none selected and raises
  // nothing; the group still works afterwards.
  d.setValue(0);
  QCOMPARE(d.Value(), int16_t(0));
  QCOMPARE(a.Value() | b.Value(), int16_t(0));
  a.button()->click();
  QCOMPARE(a.Value(), OptionButton::True);
  b.button()->click();
  QCOMPARE(a.Value(), int16_t(0));
  QCOMPARE(clicks, (QStringList{"b", "d", "a", "b"}));
}

// ---- PictureBox --------------------------------------------------------------

void TestControls::pictureBoxPoint_data() {
  QTest::addColumn<float>("x");
  QTest::addColumn<float>("y");
  QTest::addColumn<int>("px");  // the pixel read, or -1 for outside
  QTest::addColumn<int>("py");
  QTest::newRow("origin") << 0.0f << 0.0f << 0 << 0;
  QTest::newRow("last pixel") << 6.0f << 4.0f << 6 << 4;
  QTest::newRow("fractions read the pixel they lie in") << 2.9f << 3.5f << 2 << 3;
  QTest::newRow("left of the picture") << -0.5f << 1.0f << -1 << -1;
  QTest::newRow("above the picture") << 1.0f << -1.0f << -1 << -1;
  QTest::newRow("right edge") << 7.0f << 0.0f << -1 << -1;
  QTest::newRow("bottom edge") << 0.0f << 5.0f << -1 << -1;
  QTest::newRow("far away") << 1e30f << 1e30f << -1 << -1;
  QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f << -1 << -1;
}

void TestControls::pictureBoxPoint() {
  QFETCH(float, x);
  QFETCH(float, y);
  QFETCH(int, px);
  QFETCH(int, py);
  QWidget c;
  PictureBox box(&c, 0, 0, 50, 50, false);
  const QImage pic = patterned(7, 5);
  box.setPicture(pic);
  const int32_t expected = px < 0 ? -1 : pixelColor(pic.pixel(px, py));
  QCOMPARE(box.Point(x, y), expected);
}

void TestControls::pictureBoxAutoSize() {
  QWidget c;
  PictureBox sized(&c, 5, 6, 10, 10, false);
  sized.setAutoSize(true);
  sized.setPicture(patterned(123, 45));
  QCOMPARE(sized.Width(), 123.0f);
  QCOMPARE(sized.Height(), 45.0f);
  QCOMPARE(sized.ScaleWidth(), 123.0f);
  QCOMPARE(sized.widget()->geometry(), QRect(5, 6, 123, 45));
  QCOMPARE(sized.surface()->size(), QSize(123, 45));

  PictureBox fixed(&c, 0, 0, 10, 10, false);
  fixed.setPicture(patterned(123, 45));
  QCOMPARE(fixed.Width(), 10.0f);
  QCOMPARE(fixed.Height(), 10.0f);
  QCOMPARE(fixed.Point(100, 40), pixelColor(patterned(123, 45).pixel(100, 40)));  // the whole picture is kept
}

void TestControls::pictureBoxTransparentPixelsShowBackColor() {
  QWidget c;
  PictureBox box(&c, 0, 0, 10, 10, false);
  box.setBackColor(QColor(10, 20, 30));
  QImage pic(2, 1, QImage::Format_ARGB32);
  pic.setPixel(0, 0, qRgba(200, 100, 50, 0));  // fully transparent
  pic.setPixel(1, 0, qRgba(200, 100, 50, 255));
  box.setPicture(pic);
  QCOMPARE(box.Point(0, 0), 10 | (20 << 8) | (30 << 16));
  QCOMPARE(box.Point(1, 0), 200 | (100 << 8) | (50 << 16));
  QCOMPARE(box.surface()->grab().toImage().pixel(0, 0), qRgb(10, 20, 30));
}

void TestControls::pictureBoxBorderIsOutsideScaleArea() {
  QWidget c;
  PictureBox box(&c, 0, 0, 404, 304, true);
  QCOMPARE(box.BorderWidth(), 2);
  QCOMPARE(box.ScaleWidth(), 400.0f);
  QCOMPARE(box.ScaleHeight(), 300.0f);
  QCOMPARE(box.surface()->geometry(), QRect(2, 2, 400, 300));
  box.setHeight(1);  // thinner than its border: no inner area, no negative size
  QCOMPARE(box.ScaleHeight(), 0.0f);
  QCOMPARE(box.surface()->height(), 0);
  PictureBox plain(&c, 0, 0, 50, 40, false);
  QCOMPARE(plain.ScaleWidth(), 50.0f);
  QCOMPARE(plain.surface()->geometry(), QRect(0, 0, 50, 40));
}

void TestControls::pictureBoxEmptyPicture() {
  QWidget c;
  PictureBox box(&c, 0, 0, 10, 10, false);
  box.setAutoSize(true);
  QVERIFY(!box.HasPicture());
  box.setPicture(patterned(30, 20));
  QVERIFY(box.HasPicture());
  box.setPicture(QImage());
  QVERIFY(!box.HasPicture());
  QCOMPARE(box.Width(), 30.0f);  // the empty picture leaves the size alone
  QCOMPARE(box.Height(), 20.0f);
  QCOMPARE(box.Point(0, 0), -1);
}

void TestControls::pictureBoxNegativePositions() {
  QWidget c;
  PictureBox viewport(&c, 0, 0, 104, 104, true);
  PictureBox picture(viewport.surface(), 0, 0, 500, 500, false);
  picture.setLeft(-317);
  picture.setTop(-0.4f);
  QCOMPARE(picture.Left(), -317.0f);
  QCOMPARE(picture.widget()->pos(), QPoint(-317, 0));
  QCOMPARE(picture.widget()->size(), QSize(500, 500));
  picture.setTop(-1e30f);  // far off: placed at what Qt can hold, no failure
  QCOMPARE(picture.Top(), -1e30f);
}

// ---- Shape -------------------------------------------------------------------

void TestControls::shapeOutlineIsDottedOnePixel_data() {
  QTest::addColumn<QRectF>("geometry");
  QTest::newRow("wide") << QRectF(3, 2, 20, 9);
  QTest::newRow("odd corner") << QRectF(4, 1, 7, 8);
  QTest::newRow("fractional") << QRectF(2.4, 3.6, 10.2, 6.7);
  QTest::newRow("one pixel high") << QRectF(1, 5, 12, 1);
}

void TestControls::shapeOutlineIsDottedOnePixel() {
  QFETCH(QRectF, geometry);
  QWidget c;
  PictureBox box(&c, 0, 0, 40, 30, false);
  Shape shape(box, float(geometry.x()), float(geometry.y()), float(geometry.width()), float(geometry.height()));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) QVERIFY2(!shape.drawsPixel(x, y), "a hidden shape draws nothing");

  shape.setVisible(true);
  const QRect r = shape.outlineRect();
  if (geometry == geometry.toRect()) QCOMPARE(r, geometry.toRect());
  QVERIFY(QRect(0, 0, 40, 30).contains(r));
  int drawn = 0;
  for (int y = -2; y < 32; ++y)
    for (int x = -2; x < 42; ++x) {
      const bool onOutline = r.contains(x, y) && (x == r.left() || x == r.right() || y == r.top() || y == r.bottom());
      if (!onOutline) {
        QVERIFY2(!shape.drawsPixel(x, y), qPrintable(QStringLiteral("off the outline at %1,%2").arg(x).arg(y)));
        continue;
      }
      drawn += shape.drawsPixel(x, y);
      // Dotted: along an edge, neighbours alternate.
      if (x < r.right() && (y == r.top() || y == r.bottom()))
        QVERIFY(shape.drawsPixel(x, y) != shape.drawsPixel(x + 1, y));
      if (y < r.bottom() && (x == r.left() || x == r.right()))
        QVERIFY(shape.drawsPixel(x, y) != shape.drawsPixel(x, y + 1));
    }
  QVERIFY(drawn > 0);
}

void TestControls::shapeRendersInvertedPixelsOnOutline_data() {
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("inside the picture") << QRect(5, 4, 20, 15);
  QTest::newRow("across the picture's edge") << QRect(25, 10, 30, 30);  // the box is larger than its picture
  QTest::newRow("zero size shows its corner") << QRect(8, 8, 0, 0);
}

void TestControls::shapeRendersInvertedPixelsOnOutline() {
  QFETCH(QRect, geometry);
  QWidget c;
  PictureBox box(&c, 0, 0, 60, 45, false);
  box.setBackColor(QColor(0x12, 0x34, 0x56));
  const QImage pic = patterned(40, 30);
  box.setPicture(pic);
  Shape shape(box, float(geometry.x()), float(geometry.y()), float(geometry.width()), float(geometry.height()));
  shape.setVisible(true);

  const QImage shown = box.surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(shown.size(), QSize(60, 45));
  int inverted = 0;
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 60; ++x) {
      const QRgb below = pic.rect().contains(x, y) ? pic.pixel(x, y) : box.BackColor().rgb();
      const QRgb expected = shape.drawsPixel(x, y) ? (0xFF000000u | ~below) : (0xFF000000u | below);
      if (shape.drawsPixel(x, y)) ++inverted;
      QVERIFY2(shown.pixel(x, y) == expected,
               qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4")
                              .arg(x)
                              .arg(y)
                              .arg(shown.pixel(x, y), 8, 16)
                              .arg(expected, 8, 16)));
    }
  QVERIFY(inverted > 0);
}

// A box with a border draws a sunken frame around its surface, in colours of
// the style's own; one without shows its surface to its edge.
void TestControls::pictureBoxBorder() {
  auto c = shownContainer(200, 100);
  PictureBox framed(c.get(), 0, 0, 60, 45, true), plain(c.get(), 100, 0, 60, 45, false);
  framed.widget()->show();
  plain.widget()->show();
  const QPoint inset = framed.surface()->mapTo(framed.widget(), QPoint(0, 0));
  QVERIFY(inset.x() > 0 && inset.y() > 0);
  QCOMPARE(plain.surface()->mapTo(plain.widget(), QPoint(0, 0)), QPoint(0, 0));
  const QImage shown = framed.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb ground = c->palette().color(QPalette::Window).rgb();
  int drawn = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < inset.x(); ++x) drawn += shown.pixel(x, y) != ground;
  QVERIFY2(drawn > shown.height() / 2, qPrintable(QStringLiteral("%1 pixels of the left edge drawn").arg(drawn)));
}

// The shape repaints only its old and new outline: what is on screen after a
// move must be the same as a full repaint. Each state is waited for on
// screen; a stale outline never goes, and the wait ends with its pixel.
void TestControls::shapeMoveRestoresOldOutlineOnScreen() {
  auto c = shownContainer(100, 80);
  PictureBox box(c.get(), 0, 0, 60, 45, false);
  box.widget()->show();
  const QImage pic = patterned(60, 45);
  box.setPicture(pic);
  Shape shape(box, 5, 5, 30, 20);
  const auto onScreen = [&] {
    return c->screen()->grabWindow(c->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  if (onScreen().isNull() || onScreen().size() != c->size() * c->devicePixelRatio())
    QSKIP("the platform cannot read back the window");
  const QPoint origin = box.surface()->mapTo(c.get(), QPoint(0, 0));
  // The first pixel that differs from a full repaint of the shape where it is now.
  const auto firstWrongPixel = [&]() -> QString {
    const QImage shown = onScreen();
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < 60; ++x) {
        const QRgb below = pic.pixel(x, y);
        const QRgb expected = shape.drawsPixel(x, y) ? (0xFF000000u | ~below) : (0xFF000000u | below);
        if (shown.pixel(origin + QPoint(x, y)) != expected) return QStringLiteral("pixel %1,%2").arg(x).arg(y);
      }
    return {};
  };

  shape.setVisible(true);
  QTRY_COMPARE_WITH_TIMEOUT(firstWrongPixel(), QString(), 5000);  // drawn whole once
  shape.setLeft(12);
  shape.setTop(9);
  shape.setWidth(11);
  QTRY_COMPARE_WITH_TIMEOUT(firstWrongPixel(), QString(), 5000);
}

QTEST_MAIN(TestControls)
#include "test_controls.moc"
