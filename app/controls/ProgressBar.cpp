#include "app/controls/ProgressBar.h"

#include <QStyle>
#include <QStyleFactory>
#include <algorithm>

namespace {
// Pixels repainted on either side of the end of the filled part, for the
// style's edge around it.
constexpr int kEdgePixels = 4;
}  // namespace

ProgressBar::ProgressBar(QWidget* container, float left, float top, float width, float height) {
  auto* b = new QProgressBar(container);
  // A plain flat style: a repaint costs a fraction of the default style's
  // gradient bar, and the bar is repainted once per pixel of its length.
  if (QStyle* blocks = QStyleFactory::create(QStringLiteral("Windows"))) {
    blocks->setParent(b);
    b->setStyle(blocks);
  }
  b->setValue(0);
  b->setTextVisible(false);
  attach(b, left, top, width, height);
}

void ProgressBar::setMax(float max) {
  max_ = max;
  scale_ = max > 0 ? float(steps_) / max : 0.0f;
  redraw(drawnSteps());
}

void ProgressBar::place() {
  Control::place();
  steps_ = std::max(1, bar()->width());
  bar()->setRange(0, steps_);
  setMax(max_);
}

void ProgressBar::redraw(int drawn) {
  const int before = drawn_;
  drawn_ = drawn;
  bar()->setValue(drawn);
  if (bar()->isVisible()) {
    // Only the pixels around the end of the filled part change.
    const int width = bar()->width();
    const auto pixel = [&](int step) { return int(qint64(step) * width / std::max(1, steps_)); };
    const int left = pixel(std::min(before, drawn)) - kEdgePixels;
    const int right = pixel(std::max(before, drawn)) + kEdgePixels;
    bar()->repaint(QRect(left, 0, right - left + 1, bar()->height()) & bar()->rect());
    ++redraws_;
  }
}

void ProgressBar::setVisible(bool visible) {
  Control::setVisible(visible);
  if (visible) bar()->repaint();
}
