#include "app/controls/ProgressBar.h"

#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>

ProgressBar::ProgressBar(QWidget* container, float left, float top, float width, float height) {
  auto* b = new QProgressBar(container);
  // A plain flat style: a repaint costs a fraction of the default style's
  // gradient bar.
  if (QStyle* blocks = QStyleFactory::create(QStringLiteral("Windows"))) {
    blocks->setParent(b);
    b->setStyle(blocks);
  }
  b->setValue(0);
  b->setTextVisible(false);
  // No text, not even one not shown: the widget formats it whenever the value changes.
  b->setFormat(QString());
  attach(b, left, top, width, height);
}

void ProgressBar::setMax(float max) {
  max_ = max;
  scale_ = max > 0 ? float(steps_) / max : 0.0f;
  const int drawn = stepsAt(value_);
  if (drawn != drawn_) advance(drawn);
  present();
}

void ProgressBar::Step(qint64 count) {
  const int before = drawn_;
  constexpr float kExactLimit = 16777216.0f;  // 2^24: every whole number up to here is a float
  // At most this many steps a value: with the products' rounding (the length
  // is below 2^15 steps, a float's error there below 2^-9) one addition still
  // moves the length one step at most.
  constexpr float kAtMostOneStep = 0.998f;
  while (count > 0) {
    if (!(value_ >= 0 && value_ < kExactLimit && value_ == std::floor(value_))) {
      const float next = value_ + 1.0f;
      if (next == value_) break;  // too large for adding 1 to change it, now or later
      moveTo(next);
      --count;
      continue;
    }
    // k additions to a whole number below 2^24 give exactly value + k. Stop at
    // the first one that changes the drawn length (it only grows with the
    // value), so that each length is gone through in turn: the next length
    // begins near (drawn + 1) / scale, and a step or two either side settles
    // where exactly.
    qint64 k = std::min(count, qint64(kExactLimit - value_));
    if (scale_ <= kAtMostOneStep) {
      // Each addition moves the length one step at most: the lengths gone
      // through are the steps between the first and the last.
      const int drawn = stepsAt(value_ + float(k));
      if (bar()->isVisible()) redraws_ += drawn - drawn_;
      drawn_ = drawn;
      value_ += float(k);
      count -= k;
      continue;
    }
    if (stepsAt(value_ + float(k)) != drawn_) {
      const auto changes = [&](qint64 n) { return stepsAt(value_ + float(n)) != drawn_; };
      const double near = std::ceil(double(drawn_ + 1) / double(scale_) - double(value_));
      qint64 first = scale_ > 0 && near >= 1 && near <= double(k) ? qint64(near) : k;
      while (first > 1 && changes(first - 1)) --first;
      while (!changes(first)) ++first;
      k = first;
    }
    moveTo(value_ + float(k));
    count -= k;
  }
  if (drawn_ != before) present();  // the lengths gone through end at the last one
}

void ProgressBar::place() {
  Control::place();
  steps_ = std::max(1, bar()->width());
  bar()->setRange(0, steps_);
  setMax(max_);
}

void ProgressBar::present() {
  const bool shown = bar()->isVisible();
  if (bar()->value() != drawn_) {
    // Shown, the widget would repaint itself whenever its length has moved a
    // few pixels. It takes the length with its updates held instead, which
    // leaves it to be painted for the event loop, or below.
    if (shown) bar()->setUpdatesEnabled(false);
    bar()->setValue(drawn_);
    if (shown) bar()->setUpdatesEnabled(true);
  }
  if (!shown || drawn_ == painted_) return;
  // Within a frame of the last paint the length waits: it is painted with
  // the first length a frame on, or by the event loop when it runs again (a
  // message box shown meanwhile, the run's end).
  const Clock::time_point now = Clock::now();
  if (now - paintedAt_ < frame_) return;
  bar()->repaint();
  painted_ = drawn_;
  paintedAt_ = now;
}

void ProgressBar::setVisible(bool visible) {
  Control::setVisible(visible);
  if (!visible) return;
  // A frame of the screen the bar is on; 60 a second where it tells none.
  const qreal rate = bar()->screen() ? bar()->screen()->refreshRate() : 0;
  frame_ = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / (rate >= 1 && rate <= 1000 ? rate : 60.0)));
  bar()->repaint();
  painted_ = drawn_;  // the next new length is painted at once, if a frame has passed since the last one
}
