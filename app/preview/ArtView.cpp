/*
 * Shows an art through a painter that fills an image the size of the viewport, and keeps zoom and
 * scroll consistent. Changes of art, face, zoom and viewport size meet in artChanged(), which
 * limits the zoom, sets the scroll ranges, asks for a repaint and calls Changed. Scroll bars,
 * events and viewport sizes are in logical pixels, while the painter, centring() and
 * devicePosition() work in device pixels, a factor of dpr() apart. While fitting_ is set, zoom_ is
 * ignored and the zoom is worked out from the viewport.
 */
#include "app/preview/ArtView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace preview {

namespace {

// The zoom steps, as image viewers and browsers step: halvings below 25 %.
constexpr double kZoomSteps[] = {1.0 / 1024, 1.0 / 512, 1.0 / 256, 1.0 / 128, 1.0 / 64, 1.0 / 32, 1.0 / 16,
                                 1.0 / 8,    0.25,      1.0 / 3,   0.5,       2.0 / 3,  0.75,     0.8,
                                 0.9,        1,         1.1,       1.25,      1.5,      1.75,     2,
                                 2.5,        3,         4,         5,         6,        8,        10,
                                 12,         16};
// These two equal the ends of kZoomSteps. The table must stay in ascending order for the binary
// searches in Step.
constexpr double kLargestZoom = 16;
constexpr double kSmallestZoom = 1.0 / 1024;
// The art's largest side in pixels at any zoom, well inside the scroll bars' range.
constexpr double kLargestArtSide = 1 << 30;

}  // namespace

ArtView::ArtView(QWidget* parent, drawing::Face face) : QAbstractScrollArea(parent), painter_(std::move(face)) {
  setFrameShape(QFrame::NoFrame);
  // Qt does not erase the viewport before a paint, so paintEvent has to cover all of it, with the
  // canvas or with the black fill.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ArtView::SetArt(Art art) {
  art_ = std::move(art);
  if (!art_.HasCells()) {
    painter_.Clear();
  } else if (art_.Tuned() && art_.artCells) {
    painter_.SetArtCells(art_.artCells->data(), art_.job.mode, art_.cellText, art_.columns, art_.rows,
                         drawing::TuningOf(art_.choices, art_.job.mode, art_.cellText));
  } else {
    painter_.SetJob(art_.job, art_.cellText);
  }
  artChanged();
}

// A new painter holds no art, so the current one is given again. SetArt takes its argument by
// value, so art_ is copied before it is assigned to.
void ArtView::SetFace(drawing::Face face) {
  painter_ = drawing::ArtPainter(std::move(face));
  SetArt(art_);
}

double ArtView::dpr() const { return viewport()->devicePixelRatioF(); }

// The tighter side decides: an art of 1600 × 900 in a view of 800 × 600 gives 0.5 and 0.67, so
// 0.5. A side of zero is left out rather than divided by.
double ArtView::FitZoom() const {
  const double width = painter_.CellWidth() * art_.columns, height = painter_.ArtHeight();
  const QSize view = viewport()->size();
  double z = kLargestZoom;
  if (width > 0) z = std::min(z, view.width() / width);
  if (height > 0) z = std::min(z, view.height() / height);
  return std::max(z, kSmallestZoom);
}

// At dpr 1 a side of 2^27 pixels may grow 8 times, not 16, to stay within 2^30. The result is at
// least kSmallestZoom, because std::clamp needs its bounds in order.
double ArtView::LargestZoom() const {
  const double side = std::max(painter_.CellWidth() * art_.columns, painter_.ArtHeight());
  return side > 0 ? std::max(kSmallestZoom, std::min(kLargestZoom, kLargestArtSide / side / dpr())) : kLargestZoom;
}

// Finds the art's point under `at`, changes the zoom and scrolls the point back there. With dpr 1,
// no centring, a scroll of 100 and `at` 50, the point is 150 at scale 1 and 300 at scale 2, so the
// scroll becomes 250. The old scale must be read before fitting_ and zoom_ change, and artChanged
// must run before setValue, which is cut to the bar's range.
void ArtView::ZoomTo(double z, QPointF at) {
  const double before = Scale();
  const QPointF artPoint = (devicePosition() + at * dpr() - centring()) / before;
  fitting_ = false;
  zoom_ = std::clamp(z, std::min(kSmallestZoom, FitZoom()), LargestZoom());
  artChanged();
  const QPointF scrolled = (artPoint * Scale() + centring() - at * dpr()) / dpr();
  horizontalScrollBar()->setValue(int(std::lround(scrolled.x())));
  verticalScrollBar()->setValue(int(std::lround(scrolled.y())));
  viewport()->update();
}

// Starts from the zoom in use: from a fitted 0.7, one step up is 0.75 and one down is 2/3. The
// tiny factors keep a zoom that equals a step but for rounding from finding that same step again.
void ArtView::Step(int steps, QPointF at) {
  double z = Zoom();
  for (; steps > 0; --steps) {
    const double* next = std::upper_bound(std::begin(kZoomSteps), std::end(kZoomSteps), z * (1 + 1e-9));
    z = next == std::end(kZoomSteps) ? kLargestZoom : *next;
  }
  for (; steps < 0; ++steps) {
    const double* next = std::lower_bound(std::begin(kZoomSteps), std::end(kZoomSteps), z * (1 - 1e-9));
    z = next == std::begin(kZoomSteps) ? kZoomSteps[0] : *(next - 1);
  }
  ZoomTo(z, at);
}

void ArtView::Fit() {
  fitting_ = true;
  artChanged();
}

QPointF ArtView::Middle() const { return QRectF(viewport()->rect()).center(); }

void ArtView::artChanged() {
  if (!fitting_) zoom_ = std::clamp(zoom_, std::min(kSmallestZoom, FitZoom()), LargestZoom());
  const double scale = Scale(), ratio = dpr();
  const QSize view = viewport()->size();
  const auto range = [&](QScrollBar* bar, qint64 art, int shown) {
    // Rounded up so that the last device pixel can be reached: at ratio 2, 3001 device pixels take
    // 1501 logical ones, and a view of 800 gets the range 0 to 701.
    const qint64 logical = qint64(std::ceil(double(art) / ratio));
    bar->setRange(0, int(std::max<qint64>(0, logical - shown)));
    bar->setPageStep(std::max(1, shown));
    bar->setSingleStep(std::max(1, shown / 20));
  };
  range(horizontalScrollBar(), painter_.Width(scale), view.width());
  range(verticalScrollBar(), painter_.Height(scale), view.height());
  viewport()->update();
  if (Changed) Changed();
}

QImage ArtView::Render() {
  const double ratio = dpr();
  const QSize size = (QSizeF(viewport()->size()) * ratio).toSize();
  if (canvas_.size() != size) canvas_ = QImage(size, QImage::Format_RGB32);
  if (canvas_.isNull()) return canvas_;
  // Negative while the art is centred: a scroll of 0 and a margin of 30 give -30, which puts the
  // art's edge 30 pixels into the canvas.
  const QPointF origin = devicePosition() - centring();
  painter_.Paint(Scale(), qint64(std::floor(origin.x())), qint64(std::floor(origin.y())), canvas_);
  canvas_.setDevicePixelRatio(ratio);
  return canvas_;
}

void ArtView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  if (!art_.HasCells()) {
    p.fillRect(viewport()->rect(), Qt::black);
    p.setPen(QColor(0xDD, 0xDD, 0xDD));
    // The reason in lines that fit the view, a little way from its edges:
    // a long one is read whole in a narrow window.
    const int margin = fontMetrics().averageCharWidth();
    p.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin), Qt::AlignCenter | Qt::TextWordWrap,
               art_.reason);
    return;
  }
  p.drawImage(QPoint(0, 0), Render());
}

void ArtView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  artChanged();
}

void ArtView::scrollContentsBy(int, int) { viewport()->update(); }

void ArtView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // Turns add up until they make a notch of 120, so fine wheels zoom too: three turns of 50 make
    // one step and leave 30. The division rounds toward zero, so the rest keeps its sign in both
    // directions.
    wheelRest_ += event->angleDelta().y();
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps) Step(steps, event->position());
    event->accept();
    return;
  }
  if (event->modifiers() & Qt::ShiftModifier) {  // across, as in the main window
    QScrollBar* bar = horizontalScrollBar();
    const int turn = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
    bar->setValue(bar->value() - turn * QApplication::wheelScrollLines() * bar->singleStep() / 120);
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void ArtView::contextMenuEvent(QContextMenuEvent* event) {
  if (MenuAsked) MenuAsked(event->globalPos());
}

QPointF ArtView::devicePosition() const {
  return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()) * dpr();
}

QPointF ArtView::centring() const {
  const double scale = Scale(), ratio = dpr();
  const QSizeF view = QSizeF(viewport()->size()) * ratio;
  return {std::max(0.0, std::floor((view.width() - double(painter_.Width(scale))) / 2)),
          std::max(0.0, std::floor((view.height() - double(painter_.Height(scale))) / 2))};
}

}  // namespace preview
