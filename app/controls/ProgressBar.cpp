#include "app/controls/ProgressBar.h"

#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>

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

void ProgressBar::Step(qint64 count) {
  constexpr float kExactLimit = 16777216.0f;  // 2^24: every whole number up to here is a float
  while (count > 0) {
    if (!(value_ >= 0 && value_ < kExactLimit && value_ == std::floor(value_))) {
      const float next = value_ + 1.0f;
      if (next == value_) return;  // too large for adding 1 to change it, now or later
      setValue(next);
      --count;
      continue;
    }
    // k additions to a whole number below 2^24 give exactly value + k. Stop at
    // the first one that changes the drawn length (it only grows with the
    // value), so that each length is drawn in turn.
    qint64 k = std::min(count, qint64(kExactLimit - value_));
    if (stepsAt(value_ + float(k)) != drawn_) {
      qint64 lo = 1, hi = k;
      while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (stepsAt(value_ + float(mid)) != drawn_) hi = mid;
        else lo = mid + 1;
      }
      k = lo;
    }
    setValue(value_ + float(k));
    count -= k;
  }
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
