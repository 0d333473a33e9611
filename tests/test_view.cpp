// The scrollable view: placing the viewport on resize, which bars show and how
// they are set for a given picture, the bars moving the picture, and the
// wheel moving the bars.
#include "app/form/Form1.h"
#include "tests/watchdog.h"
#include "app/controls/MessageBox.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

namespace {

// A window height is the sum of three parts: this strip, Picture1 with its border, and the status
// bar. The strip and the status bar together take 136 + 17 = 153 pixels, so a window 359 high
// leaves 206 for Picture1.
constexpr int kViewportTop = 136;
constexpr int kStatusHeight = 17;
constexpr int kBorder = 2;  // Picture1's border, on each side

}  // namespace

// Each test function, and each row of its data table, runs on a fresh Form1 that init() shows and
// cleanup() destroys, so no scroll offset carries over. Scrolling tests first call setInnerArea()
// to fix the view size, then showPicture() to load a picture and lay out the bars, and then
// compare the controls' own properties with the Qt widgets behind them. The private slots are
// found through moc, which is why the generated test_view.moc is included at the end of this file.
class TestView : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void layout_data();
  void layout();
  void barsLieAbovePicture();
  void scrolledOffsetFollowsWiderWindow();
  void relayoutKeepsOffsetOfRemainingBar();
  void relayoutLoweringMaxBelowValue();
  void relayoutWithSamePictureDoesNotMove();
  void verticalBarMovesPicture();
  void userMovesBars_data();
  void userMovesBars();
  void mouseDragOfThumbMovesPictureLive();
  void resizeEventPlacesViewport_data();
  void resizeEventPlacesViewport();
  void tinyWindowsWithBigPicture_data();
  void tinyWindowsWithBigPicture();
  void picturesBeyondSixteenBits();
  void wheel_data();
  void wheel();

 private:
  FunctionWatch watch;  // each test function ends, or the program does
  // Resizes the shown window so that Picture1's inner area is w x h.
  void setInnerArea(int w, int h);
  // Loads a plain picture of w x h and lays out the bars for it. With a zero side it loads nothing
  // and checks that Picture2 is 0 x 0.
  void showPicture(int w, int h);

  std::unique_ptr<Form1> form;
  // Texts passed to the MessageBox presenter during the current test. init() empties the list and
  // cleanup() requires it to be still empty.
  QStringList messages;
};

// Runs once, before the first test. The wheel setting is pinned to three lines because the
// desktop's own value would otherwise decide how far a notch scrolls.
void TestView::initTestCase() {
  QApplication::setWheelScrollLines(3);
  MessageBox::SetPresenter([this](QWidget*, const QString& text) { messages << text; });
}

// The form is really shown and waited for, because QWidget::isVisible() is true only when the
// ancestors are shown too, and the tests compare it with the controls' Visible().
void TestView::init() {
  watch.Start();
  messages.clear();
  form = std::make_unique<Form1>();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

// The form is destroyed before the messages are checked, so a message raised while it is being
// torn down also fails the test.
void TestView::cleanup() {
  watch.Stop();
  form.reset();
  QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'|')));
}

// Adds the border on both sides and the fixed strips to get the window size. An inner area of 400
// x 300 needs a window of 404 x 457, since 136 + 300 + 4 + 17 = 457.
void TestView::setInnerArea(int w, int h) {
  form->resize(w + 2 * kBorder, kViewportTop + h + 2 * kBorder + kStatusHeight);
  // Guards against a size limit that would keep the window from taking the requested size; the
  // expected bar positions and Max values depend on exact pixels.
  QCOMPARE(form->size(), QSize(w + 2 * kBorder, kViewportTop + h + 2 * kBorder + kStatusHeight));
  QCOMPARE(form->Picture1.ScaleWidth(), float(w));
  QCOMPARE(form->Picture1.ScaleHeight(), float(h));
}

void TestView::showPicture(int w, int h) {
  if (w > 0 && h > 0) {
    QImage picture(w, h, QImage::Format_RGB32);
    // A QImage built from a size has uninitialised pixels, so it is filled before use.
    picture.fill(Qt::darkCyan);
    form->Picture2.setPicture(picture);
  }
  QCOMPARE(form->Picture2.Width(), float(w));
  QCOMPARE(form->Picture2.Height(), float(h));
  // The layout is requested explicitly, so the bars fit the new picture even when no resize
  // follows.
  form->LayoutScrollBars();
}

// The inner area is 400 x 300 and the bars are 17 thick. A missing bar's
// columns are ignored.
void TestView::layout_data() {
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<bool>("hBar");
  QTest::addColumn<QRect>("hPlace");
  QTest::addColumn<int>("hMax");
  QTest::addColumn<bool>("vBar");
  QTest::addColumn<QRect>("vPlace");
  QTest::addColumn<int>("vMax");
  const QRect none;
  QTest::newRow("no picture") << QSize(0, 0) << false << none << 0 << false << none << 0;
  QTest::newRow("fits beside both bars") << QSize(383, 283) << false << none << 0 << false << none << 0;
  QTest::newRow("one pixel too wide for a vertical bar")
      << QSize(384, 283) << true << QRect(0, 283, 400, 17) << -16 << false << none << 0;
  QTest::newRow("wide band") << QSize(390, 200) << true << QRect(0, 283, 400, 17) << -10 << false << none << 0;
  // Max is 0 here, yet the bar is still expected: whether it shows depends on 400 being more than
  // 383, not on there being anything to scroll.
  QTest::newRow("exactly the inner width") << QSize(400, 283) << true << QRect(0, 283, 400, 17) << 0 << false << none << 0;
  QTest::newRow("wider than the inner area") << QSize(1000, 10) << true << QRect(0, 283, 400, 17) << 600 << false << none << 0;
  QTest::newRow("tall band") << QSize(100, 290) << false << none << 0 << true << QRect(383, 0, 17, 300) << -10;
  QTest::newRow("taller than the inner area") << QSize(383, 700) << false << none << 0 << true << QRect(383, 0, 17, 300) << 400;
  QTest::newRow("both by one pixel") << QSize(384, 284) << true << QRect(0, 283, 383, 17) << 1 << true << QRect(383, 0, 17, 283) << 1;
  // Each axis loses the other bar's thickness: 1000 - 383 = 617 across and 800 - 283 = 517 down.
  QTest::newRow("both") << QSize(1000, 800) << true << QRect(0, 283, 383, 17) << 617 << true << QRect(383, 0, 17, 283) << 517;
}

void TestView::layout() {
  QFETCH(QSize, picture);
  QFETCH(bool, hBar);
  QFETCH(QRect, hPlace);
  QFETCH(int, hMax);
  QFETCH(bool, vBar);
  QFETCH(QRect, vPlace);
  QFETCH(int, vMax);
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(picture.width(), picture.height());

  QCOMPARE(f.HScroll1.Visible(), hBar);
  QCOMPARE(f.VScroll1.Visible(), vBar);
  // The control's Visible() and the widget's isVisible() are compared separately, so a property
  // that changes without reaching the widget is caught.
  QCOMPARE(f.HScroll1.widget()->isVisible(), hBar);
  QCOMPARE(f.VScroll1.widget()->isVisible(), vBar);
  // Picture3 fills the corner between the bars, so it is expected only when both are there.
  QCOMPARE(f.Picture3.Visible(), hBar && vBar);
  QCOMPARE(f.Picture3.widget()->isVisible(), hBar && vBar);
  QCOMPARE(f.Picture2.Left(), 0.0f);
  QCOMPARE(f.Picture2.Top(), 0.0f);
  if (hBar) {
    // The position is checked twice, as the control's float properties and as the widget's integer
    // geometry, because the two could drift apart.
    QCOMPARE(QRectF(f.HScroll1.Left(), f.HScroll1.Top(), f.HScroll1.Width(), f.HScroll1.Height()), QRectF(hPlace));
    QCOMPARE(f.HScroll1.widget()->geometry(), hPlace);
    QCOMPARE(f.HScroll1.Max(), int16_t(hMax));
    QCOMPARE(f.HScroll1.Value(), int16_t(0));
    QCOMPARE(f.HScroll1.LargeChange(), int16_t(400));  // the whole inner width, also beside a vertical bar
  }
  if (vBar) {
    QCOMPARE(QRectF(f.VScroll1.Left(), f.VScroll1.Top(), f.VScroll1.Width(), f.VScroll1.Height()), QRectF(vPlace));
    QCOMPARE(f.VScroll1.widget()->geometry(), vPlace);
    QCOMPARE(f.VScroll1.Max(), int16_t(vMax));
    QCOMPARE(f.VScroll1.Value(), int16_t(0));
    QCOMPARE(f.VScroll1.LargeChange(), int16_t(300));
  }
  // The corner box starts where both bars end, at 383 across and 283 down, and is as thick as they
  // are.
  if (hBar && vBar) {
    QCOMPARE(QRectF(f.Picture3.Left(), f.Picture3.Top(), f.Picture3.Width(), f.Picture3.Height()),
             QRectF(383, 283, 17, 17));
    QCOMPARE(f.Picture3.widget()->geometry(), QRect(383, 283, 17, 17));
  }
}

// A picture larger than the view never covers the bars or the corner box.
void TestView::barsLieAbovePicture() {
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(1000, 800);
  QWidget* inner = f.Picture1.surface();
  // childAt() returns the innermost widget at a point, which may be nested inside a control's
  // widget. Walking up to the direct child of the surface gives the widget that can be compared
  // with widget(). The result is null where the surface has no child at that point.
  auto owner = [&](QPoint p) -> QWidget* {
    for (QWidget* w = inner->childAt(p); w; w = w->parentWidget())
      if (w->parentWidget() == inner) return w;
    return nullptr;
  };
  // Unscrolled, the 1000 x 800 picture extends under all four points, so the stacking order alone
  // decides the first three results. Row 290 lies in the horizontal bar's 283 to 299, and column
  // 390 in the vertical bar's 383 to 399.
  QCOMPARE(owner(QPoint(100, 290)), f.HScroll1.widget());
  QCOMPARE(owner(QPoint(390, 100)), f.VScroll1.widget());
  QCOMPARE(owner(QPoint(390, 290)), f.Picture3.widget());
  QCOMPARE(owner(QPoint(100, 100)), f.Picture2.widget());
}

// When a resize makes the horizontal bar unnecessary, the offset it had set must be undone, or the
// left part of the picture would stay out of view with no bar to bring it back.
void TestView::scrolledOffsetFollowsWiderWindow() {
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(1000, 800);
  f.HScroll1.setValue(617);
  QCOMPARE(f.Picture2.Left(), -617.0f);
  QCOMPARE(f.Picture2.widget()->x(), -617);
  // At Max the picture's right edge meets the vertical bar.
  QCOMPARE(f.Picture2.Left() + f.Picture2.Width(), f.VScroll1.Left());

  // Wide enough for the picture beside the vertical bar: the horizontal bar goes.
  setInnerArea(1017, 300);
  QVERIFY(!f.HScroll1.Visible());
  QVERIFY(f.VScroll1.Visible());
  QVERIFY(!f.Picture3.Visible());
  QCOMPARE(f.Picture2.Left(), 0.0f);
  QCOMPARE(f.Picture2.widget()->x(), 0);
  QCOMPARE(f.VScroll1.Height(), 300.0f);  // alone, it spans the full inner height
}

// Hiding one bar resets only its own axis. The other keeps its Value, provided that still fits the
// new range.
void TestView::relayoutKeepsOffsetOfRemainingBar() {
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(1000, 800);
  f.HScroll1.setValue(200);
  f.VScroll1.setValue(100);
  setInnerArea(1017, 300);  // the horizontal bar goes, the vertical one stays
  QCOMPARE(f.Picture2.Left(), 0.0f);
  QCOMPARE(f.Picture2.Top(), -100.0f);
  QCOMPARE(f.VScroll1.Value(), int16_t(100));
  // Without the horizontal bar the full inner height counts, so Max drops from 517 to 800 - 300 =
  // 500, still above the Value of 100.
  QCOMPARE(f.VScroll1.Max(), int16_t(500));

  setInnerArea(400, 300);  // back: the horizontal bar returns at the picture's offset, 0
  QVERIFY(f.HScroll1.Visible());
  QCOMPARE(f.HScroll1.Value(), int16_t(0));
  QCOMPARE(f.VScroll1.Value(), int16_t(100));
  QCOMPARE(f.Picture2.Top(), -100.0f);
}

// Making the view larger lowers Max below the current Value: the bar and the
// picture's offset have to agree afterwards.
void TestView::relayoutLoweringMaxBelowValue() {
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(1000, 800);
  f.HScroll1.setValue(617);
  f.VScroll1.setValue(517);
  setInnerArea(500, 400);
  // The room beside the bars is now 483 x 383, which gives 1000 - 483 = 517 and 800 - 383 = 417.
  QCOMPARE(f.HScroll1.Max(), int16_t(517));
  QCOMPARE(f.VScroll1.Max(), int16_t(417));
  QCOMPARE(f.HScroll1.Value(), int16_t(517));
  QCOMPARE(f.VScroll1.Value(), int16_t(417));
  QCOMPARE(f.Picture2.Left(), -517.0f);
  QCOMPARE(f.Picture2.Top(), -417.0f);
  // The Qt scroll bar holds its own value, so it is checked as well as the control's Value.
  QCOMPARE(f.HScroll1.bar()->value(), 517);
  QCOMPARE(f.VScroll1.bar()->value(), 417);

  // Into the band where the horizontal bar's Max is negative.
  setInnerArea(1010, 300);
  QVERIFY(f.HScroll1.Visible());
  QVERIFY(f.VScroll1.Visible());
  // A height of 817 leaves 800 beside a bar, just enough for the picture, so the vertical bar
  // goes. A width of 1010 leaves 993, too little for 1000, so the horizontal bar stays and its Max
  // becomes 1000 - 1010 = -10.
  setInnerArea(1010, 817);  // the vertical bar goes: horizontal only, Max -10
  QVERIFY(!f.VScroll1.Visible());
  QCOMPARE(f.HScroll1.Max(), int16_t(-10));
  QCOMPARE(f.Picture2.Left(), -float(f.HScroll1.Value()));
  QCOMPARE(f.Picture2.Top(), 0.0f);
  // With Max below zero the valid Values run from -10 to 0, so the usual order of the ends is
  // reversed.
  QVERIFY(f.HScroll1.Value() >= -10 && f.HScroll1.Value() <= 0);
}

// A layout that changes nothing must not fire Change or shift the picture, even when both bars are
// away from 0.
void TestView::relayoutWithSamePictureDoesNotMove() {
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(1000, 800);
  f.HScroll1.setValue(123);
  f.VScroll1.setValue(45);
  int changes = 0;
  // The original handlers are kept and called from the counting ones, so the picture would still
  // follow a change. They are swapped in after the setValue() calls, so those are not counted.
  const auto h = f.HScroll1.Change;
  const auto v = f.VScroll1.Change;
  f.HScroll1.Change = [&] { ++changes; h(); };
  f.VScroll1.Change = [&] { ++changes; v(); };
  f.LayoutScrollBars();
  QCOMPARE(changes, 0);
  QCOMPARE(f.Picture2.Left(), -123.0f);
  QCOMPARE(f.Picture2.Top(), -45.0f);
}

void TestView::verticalBarMovesPicture() {
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(1000, 800);
  f.VScroll1.setValue(100);
  QCOMPARE(f.Picture2.Top(), -100.0f);
  QCOMPARE(f.Picture2.Left(), 0.0f);
  QCOMPARE(f.Picture2.widget()->y(), -100);
  f.VScroll1.setValue(0);
  QCOMPARE(f.Picture2.Top(), 0.0f);
  QCOMPARE(f.Picture2.widget()->y(), 0);
}

void TestView::userMovesBars_data() {
  QTest::addColumn<bool>("horizontal");
  // -1 is free to mark a drag because the QAbstractSlider actions start at 0.
  QTest::addColumn<int>("action");  // a QAbstractSlider action, or -1 for a thumb drag
  QTest::addColumn<int>("expected");
  QTest::newRow("drag the horizontal thumb") << true << -1 << 300;
  QTest::newRow("drag the vertical thumb") << false << -1 << 300;
  // An arrow moves by the small step of 4. A page moves by LargeChange, which is the full inner
  // size, 400 across or 300 down, and not the room beside the other bar.
  QTest::newRow("horizontal arrow") << true << int(QAbstractSlider::SliderSingleStepAdd) << 4;
  QTest::newRow("vertical arrow") << false << int(QAbstractSlider::SliderSingleStepAdd) << 4;
  QTest::newRow("horizontal page") << true << int(QAbstractSlider::SliderPageStepAdd) << 400;
  QTest::newRow("vertical page") << false << int(QAbstractSlider::SliderPageStepAdd) << 300;
  QTest::newRow("horizontal end") << true << int(QAbstractSlider::SliderToMaximum) << 617;
  QTest::newRow("vertical end") << false << int(QAbstractSlider::SliderToMaximum) << 517;
}

void TestView::userMovesBars() {
  QFETCH(bool, horizontal);
  QFETCH(int, action);
  QFETCH(int, expected);
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(1000, 800);
  ScrollBar& bar = horizontal ? f.HScroll1 : f.VScroll1;
  // The picture moves against the bar, so a Value of 300 is expected as an offset of -300.
  auto offset = [&] { return horizontal ? f.Picture2.Left() : f.Picture2.Top(); };

  if (action < 0) {
    // The picture follows the thumb while it is held, not only on release.
    bar.bar()->setSliderDown(true);
    // Stops halfway first, at 150, and checks the offset while the slider is still down. This
    // relies on the bar's tracking, without which its value would change only on release.
    bar.bar()->setSliderPosition(expected / 2);
    QCOMPARE(offset(), -float(expected / 2));
    bar.bar()->setSliderPosition(expected);
    QCOMPARE(offset(), -float(expected));
    bar.bar()->setSliderDown(false);
  } else {
    bar.bar()->triggerAction(QAbstractSlider::SliderAction(action));
  }
  QCOMPARE(bar.Value(), int16_t(expected));
  QCOMPARE(offset(), -float(expected));
  // Moving one bar must leave the other axis at 0.
  QCOMPARE(horizontal ? f.Picture2.Top() : f.Picture2.Left(), 0.0f);
}

// Covers the same live movement as userMovesBars(), but through real mouse events, so the press
// has to land on the thumb itself.
void TestView::mouseDragOfThumbMovesPictureLive() {
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(1000, 800);
  QScrollBar* bar = f.HScroll1.bar();
  // QScrollBar::initStyleOption() is protected, so the option is filled in by hand. Range,
  // position and page step together determine the thumb's rectangle; with wrong values the press
  // could hit the groove instead.
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = Qt::Horizontal;
  opt.state |= QStyle::State_Horizontal;
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.subControls = QStyle::SC_All;
  const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
  QVERIFY(!thumb.isEmpty());

  const QPoint grab = thumb.center();
  QTest::mousePress(bar, Qt::LeftButton, {}, grab);
  QTest::mouseMove(bar, grab + QPoint(60, 0));
  const int16_t held = f.HScroll1.Value();
  // How far 60 pixels scroll depends on the style's thumb and groove sizes, so the test asks only
  // for some movement and for the picture to match it.
  QVERIFY2(held > 0, "the picture moves while the thumb is held");
  QCOMPARE(f.Picture2.Left(), -float(held));
  // 400 pixels is more than the bar's whole length of 383, so the thumb must stop at its end and
  // the Value at Max, 617.
  QTest::mouseMove(bar, grab + QPoint(400, 0));  // past the end
  QCOMPARE(f.HScroll1.Value(), int16_t(617));
  QCOMPARE(f.Picture2.Left(), -617.0f);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, grab + QPoint(400, 0));
  QCOMPARE(f.HScroll1.Value(), int16_t(617));
  QCOMPARE(f.Picture2.Left(), -617.0f);
}

void TestView::resizeEventPlacesViewport_data() {
  QTest::addColumn<QSize>("window");
  QTest::newRow("larger") << QSize(600, 500);
  QTest::newRow("narrower") << QSize(200, 359);
  QTest::newRow("back to the start size") << QSize(455, 359);
}

// Picture1 takes the full window width and whatever height remains between the top strip and the
// status bar. For 600 x 500 that is 500 - 153 = 347.
void TestView::resizeEventPlacesViewport() {
  QFETCH(QSize, window);
  Form1& f = *form;
  form->resize(window);
  QCOMPARE(f.Picture1.Left(), 0.0f);
  QCOMPARE(f.Picture1.Top(), 136.0f);
  QCOMPARE(f.Picture1.Width(), float(window.width()));
  QCOMPARE(f.Picture1.Height(), float(window.height() - kViewportTop - kStatusHeight));
  QCOMPARE(f.Picture1.widget()->geometry(),
           QRect(0, kViewportTop, window.width(), window.height() - kViewportTop - kStatusHeight));
  // The status bar stays docked along the bottom, right under the viewport.
  QCOMPARE(f.StatusBar1.widget()->geometry(), QRect(0, window.height() - kStatusHeight, window.width(), kStatusHeight));
  // No picture is loaded in this test, so no bar may appear at any size.
  QVERIFY(!f.HScroll1.Visible());
  QVERIFY(!f.VScroll1.Visible());
}

// The expected height is the window height less 153, but at least 1: 155 gives 2, while 153 gives
// 0 and 60 gives -93, both raised to 1. The width has no such correction and equals the window's.
void TestView::tinyWindowsWithBigPicture_data() {
  QTest::addColumn<QSize>("window");
  QTest::addColumn<bool>("withPicture");
  QTest::addColumn<int>("viewportHeight");
  QTest::newRow("height to spare of 0") << QSize(455, 153) << false << 1;
  QTest::newRow("height to spare of 1") << QSize(455, 154) << false << 1;
  QTest::newRow("height to spare of 2") << QSize(455, 155) << false << 2;
  QTest::newRow("negative height to spare") << QSize(455, 60) << false << 1;
  QTest::newRow("short, picture shown") << QSize(455, 140) << true << 1;
  QTest::newRow("shorter than the bars, picture shown") << QSize(455, 136 + 17 + 10) << true << 10;
  // Ten pixels less the border leave 6 inside, narrower than a single 17 pixel bar.
  QTest::newRow("narrower than a bar, picture shown") << QSize(10, 359) << true << 206;
  QTest::newRow("one pixel, picture shown") << QSize(1, 1) << true << 1;
}

void TestView::tinyWindowsWithBigPicture() {
  QFETCH(QSize, window);
  QFETCH(bool, withPicture);
  QFETCH(int, viewportHeight);
  Form1& f = *form;
  if (withPicture) {
    setInnerArea(400, 300);
    showPicture(1000, 800);
    // Starts from scrolled bars, so the shrinking layout has real offsets to keep in step with the
    // Values.
    f.HScroll1.setValue(300);
    f.VScroll1.setValue(200);
  }
  form->resize(window);
  QCOMPARE(form->size(), window);
  QCOMPARE(f.Picture1.Height(), float(viewportHeight));
  QCOMPARE(f.Picture1.Width(), float(window.width()));
  QVERIFY(f.Picture1.widget()->height() >= 1);
  if (withPicture) {
    QVERIFY(f.HScroll1.Visible());
    QVERIFY(f.VScroll1.Visible());
    // Whatever the bars show in so little room, offsets and values agree.
    QCOMPARE(f.Picture2.Left(), -float(f.HScroll1.Value()));
    QCOMPARE(f.Picture2.Top(), -float(f.VScroll1.Value()));
    QVERIFY(f.HScroll1.Value() <= f.HScroll1.Max());
    QVERIFY(f.VScroll1.Value() <= f.VScroll1.Max());
    // The casts give the list a single element type, since an initializer list cannot mix pointers
    // to different classes.
    for (Control* c : {static_cast<Control*>(&f.HScroll1), static_cast<Control*>(&f.VScroll1),
                       static_cast<Control*>(&f.Picture3)}) {
      // The layout may leave a control a negative size; its widget is then
      // empty, and otherwise the size the control has, to the pixel.
      const QSize widget = c->widget()->size();
      // A negative control size is compared as 0, because a widget cannot be smaller than empty.
      // The one pixel of tolerance below covers rounding from float to whole pixels.
      const QSizeF room(std::max(0.0f, c->Width()), std::max(0.0f, c->Height()));
      QVERIFY2(std::abs(widget.width() - room.width()) <= 1 && std::abs(widget.height() - room.height()) <= 1,
               qPrintable(QStringLiteral("%1 x %2 for %3 x %4")
                              .arg(widget.width())
                              .arg(widget.height())
                              .arg(c->Width())
                              .arg(c->Height())));
    }
    QCoreApplication::processEvents();  // paint in that state
    // And back to a normal size, everything as before.
    setInnerArea(400, 300);
    QCOMPARE(f.HScroll1.Max(), int16_t(617));
    QCOMPARE(f.VScroll1.Max(), int16_t(517));
    QCOMPARE(f.HScroll1.widget()->geometry(), QRect(0, 283, 383, 17));
    QCOMPARE(f.Picture2.Left(), -float(f.HScroll1.Value()));
    QCOMPARE(f.Picture2.Top(), -float(f.VScroll1.Value()));
  }
}

// Beyond what a 16-bit bar can hold the layout saturates instead of failing.
void TestView::picturesBeyondSixteenBits() {
  Form1& f = *form;
  setInnerArea(400, 300);
  // The picture is 33150 x 284. One row more than 283 brings up the vertical bar, which narrows
  // the room to 383, so Max is 33150 - 383 = 32767.
  showPicture(32767 + 400 - 17, 300 - 17 + 1);  // the largest Max there is
  QCOMPARE(f.HScroll1.Max(), int16_t(32767));
  f.HScroll1.bar()->triggerAction(QAbstractSlider::SliderToMaximum);
  QCOMPARE(f.HScroll1.Value(), int16_t(32767));
  QCOMPARE(f.Picture2.Left(), -32767.0f);
  // The room shrinks to 283, so the true distance would be 33150 - 283 = 32867. Max stays at
  // 32767.
  setInnerArea(300, 300);  // now 100 pixels more than the bar can reach
  QCOMPARE(f.HScroll1.Max(), int16_t(32767));
  QCOMPARE(f.Picture2.Left(), -float(f.HScroll1.Value()));
}

// The wheel functions defined below still run, because the test runner finds them through their
// declarations as private slots.
QTEST_MAIN(TestView)
// One wheel event after another over a part of the view; the bars' Values
// after them, the picture following. The inner area is 400 x 300, the bars'
// small step 4; a notch is three lines unless `lines` says otherwise, so 12.
void TestView::wheel_data() {
  QTest::addColumn<QSize>("picture");
  QTest::addColumn<QPoint>("start");      // the bars' Values before
  QTest::addColumn<int>("over");          // 1 the viewport, 2 the picture
  QTest::addColumn<bool>("shift");
  QTest::addColumn<QList<QPoint>>("turns");  // angle deltas, one event each
  QTest::addColumn<QPoint>("pixels");     // every event's pixel delta
  QTest::addColumn<int>("lines");
  QTest::addColumn<QPoint>("values");     // the bars' Values after
  const QSize both(1000, 800);  // Max 617 across, 517 down
  const QPoint none;
  using Turns = QList<QPoint>;
  const Turns down{{0, -120}};
  const Turns up{{0, 120}};

  QTest::newRow("a notch down") << both << QPoint(0, 0) << 2 << false << down << none << 3 << QPoint(0, 12);
  QTest::newRow("over the viewport") << both << QPoint(0, 0) << 1 << false << down << none << 3 << QPoint(0, 12);
  QTest::newRow("a notch up") << both << QPoint(5, 100) << 2 << false << up << none << 3 << QPoint(5, 88);
  QTest::newRow("two notches at once") << both << QPoint(0, 0) << 2 << false << Turns{{0, -240}} << none << 3
                                       << QPoint(0, 24);
  QTest::newRow("one line a notch") << both << QPoint(0, 0) << 2 << false << down << none << 1 << QPoint(0, 4);
  QTest::newRow("Shift turns across") << both << QPoint(0, 40) << 2 << true << down << none << 3 << QPoint(12, 40);
  // Shift sends a vertical turn to the horizontal bar, but a turn that is already horizontal stays
  // there instead of being swapped to the vertical one.
  QTest::newRow("Shift, already across") << both << QPoint(0, 40) << 2 << true << Turns{{-120, 0}} << none << 3
                                         << QPoint(12, 40);
  QTest::newRow("tilted to the right") << both << QPoint(0, 0) << 2 << false << Turns{{-120, 0}} << none << 3
                                       << QPoint(12, 0);
  QTest::newRow("tilted to the left") << both << QPoint(30, 0) << 2 << false << Turns{{120, 0}} << none << 3
                                      << QPoint(18, 0);
  QTest::newRow("diagonal") << both << QPoint(30, 30) << 2 << false << Turns{{120, -120}} << none << 3
                            << QPoint(18, 42);

  // Fine wheels and touchpads: an eighth of a notch is 1.5 units.
  QTest::newRow("an eighth of a notch") << both << QPoint(0, 0) << 2 << false << Turns{{0, -15}} << none << 3
                                        << QPoint(0, 1);
  QTest::newRow("eight eighths make a notch")
      << both << QPoint(0, 0) << 2 << false << Turns(8, QPoint(0, -15)) << none << 3 << QPoint(0, 12);
  // Five turns of 2 units are 0.2 each. None moves the bar alone, but together they make 1.
  QTest::newRow("small turns add up") << both << QPoint(0, 0) << 2 << false << Turns(5, QPoint(0, -2)) << none << 3
                                      << QPoint(0, 1);
  // The first turn leaves 0.6 downwards, which is dropped when the direction changes. The two
  // turns back then add up to 1.2, so the bar goes from 100 to 99. Had the first fraction been
  // kept, the sum would be 0.6 and the bar would stay at 100.
  QTest::newRow("turning back starts afresh")
      << both << QPoint(0, 100) << 2 << false << Turns{{0, -6}, {0, 6}, {0, 6}} << none << 3 << QPoint(0, 99);
  // A pixel delta takes precedence over the angle and is applied one to one: 7 pixels move the bar
  // by 7, while the angle of 28 would give only 2.
  QTest::newRow("touchpad pixels") << both << QPoint(0, 0) << 2 << false << Turns{{0, -28}} << QPoint(0, -7) << 3
                                   << QPoint(0, 7);
  QTest::newRow("touchpad pixels across") << both << QPoint(20, 0) << 2 << false << Turns{{24, -4}}
                                          << QPoint(6, -1) << 3 << QPoint(14, 1);
  QTest::newRow("touchpad pixels, Shift") << both << QPoint(0, 0) << 2 << true << Turns{{0, -28}} << QPoint(0, -7)
                                          << 3 << QPoint(7, 0);

  // The ends.
  QTest::newRow("up at the top") << both << QPoint(0, 0) << 2 << false << up << none << 3 << QPoint(0, 0);
  QTest::newRow("down at the bottom") << both << QPoint(0, 517) << 2 << false << down << none << 3
                                      << QPoint(0, 517);
  // 510 + 12 = 522 is past the end, so the Value stops at 517.
  QTest::newRow("down near the bottom") << both << QPoint(0, 510) << 2 << false << down << none << 3
                                        << QPoint(0, 517);
  QTest::newRow("right at the right end") << both << QPoint(617, 0) << 2 << true << down << none << 3
                                          << QPoint(617, 0);
  // Max -10 below Min 0: the bar's range is -10..0.
  QTest::newRow("band, left") << QSize(390, 200) << QPoint(0, 0) << 2 << true << up << none << 3 << QPoint(-10, 0);
  QTest::newRow("band, right") << QSize(390, 200) << QPoint(0, 0) << 2 << true << down << none << 3 << QPoint(0, 0);

  // Hidden bars.
  QTest::newRow("no bar") << QSize(300, 200) << QPoint(0, 0) << 1 << false << down << none << 3 << QPoint(0, 0);
  QTest::newRow("no bar, Shift") << QSize(300, 200) << QPoint(0, 0) << 2 << true << down << none << 3
                                 << QPoint(0, 0);
  // A turn along an axis without a bar is not passed to the other bar, even though that one is
  // shown.
  QTest::newRow("across only, turned down") << QSize(1000, 10) << QPoint(0, 0) << 2 << false << down << none << 3
                                            << QPoint(0, 0);
  QTest::newRow("down only, Shift") << QSize(383, 700) << QPoint(0, 0) << 2 << true << down << none << 3
                                    << QPoint(0, 0);
  // Each axis is handled by itself: the sideways part has no bar and is dropped, and the downward
  // part still scrolls 12.
  QTest::newRow("down only, tilted") << QSize(383, 700) << QPoint(0, 0) << 2 << false << Turns{{-120, -120}} << none
                                     << 3 << QPoint(0, 12);
}

void TestView::wheel() {
  QFETCH(QSize, picture);
  QFETCH(QPoint, start);
  QFETCH(int, over);
  QFETCH(bool, shift);
  QFETCH(QList<QPoint>, turns);
  QFETCH(QPoint, pixels);
  QFETCH(int, lines);
  QFETCH(QPoint, values);
  Form1& f = *form;
  setInnerArea(400, 300);
  showPicture(picture.width(), picture.height());
  f.HScroll1.setValue(int16_t(start.x()));
  f.VScroll1.setValue(int16_t(start.y()));
  QApplication::setWheelScrollLines(lines);
  // Both targets must scroll alike, so a turn works over the picture as well as over the empty
  // part of the view.
  QWidget* target = over == 1 ? f.Picture1.surface() : f.Picture2.surface();
  const QPointF at(3, 3);

  for (const QPoint& turn : turns) {
    QWheelEvent e(at, target->mapToGlobal(at), pixels, turn, Qt::NoButton, shift ? Qt::ShiftModifier : Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // The event goes straight to the target without a search by position, so it arrives even when
    // Picture2 is scrolled and its point (3, 3) lies outside the view.
    QApplication::sendEvent(target, &e);
    // The event must be accepted even when nothing moves, as at the end of the range or with both
    // bars hidden.
    QVERIFY(e.isAccepted());
  }
  // Put back before the comparisons, because a failing QCOMPARE returns from the function at once.
  QApplication::setWheelScrollLines(3);

  QCOMPARE(QPoint(f.HScroll1.Value(), f.VScroll1.Value()), values);
  QCOMPARE(f.HScroll1.bar()->value(), values.x());
  QCOMPARE(f.VScroll1.bar()->value(), values.y());
  // The picture follows a shown bar and stays at 0 on a hidden one.
  QCOMPARE(f.Picture2.Left(), f.HScroll1.Visible() ? -float(values.x()) : 0.0f);
  QCOMPARE(f.Picture2.Top(), f.VScroll1.Visible() ? -float(values.y()) : 0.0f);
  // Checks that the offset has reached the actual widget and not just the control's Left and Top.
  QCOMPARE(f.Picture2.widget()->pos(), QPoint(int(f.Picture2.Left()), int(f.Picture2.Top())));
}

#include "test_view.moc"
