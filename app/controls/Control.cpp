/*
 * Keeps a control's float geometry and its visible and enabled state, and passes them on to the Qt
 * widget while that exists.
 */
#include "app/controls/Control.h"

#include <cmath>

Control::~Control() { delete widget_.data(); }

int Control::ToPixels(float v) {
  // lround has no defined result for NaN or infinity.
  if (!std::isfinite(v)) return 0;
  constexpr float limit = 1 << 24;  // QWIDGETSIZE_MAX is 2^24 - 1
  return static_cast<int>(std::lround(std::clamp(v, -limit, limit)));
}

void Control::attach(QWidget* widget, float left, float top, float width, float height) {
  widget_ = widget;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  place();
}

void Control::Move(float left, float top, float width, float height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  place();
}

void Control::place() {
  if (!widget_) return;
  const int x = ToPixels(left_), y = ToPixels(top_);
  // The size is the distance between rounded edges, so controls that touch stay touching: left
  // 10.4 and width 20.4 give x 10, right edge 31 and width 21, not 20.
  const int w = std::max(0, ToPixels(left_ + width_) - x);
  const int h = std::max(0, ToPixels(top_ + height_) - y);
  widget_->setGeometry(x, y, w, h);
}

void Control::setVisible(bool visible) {
  visible_ = visible;
  if (widget_) widget_->setVisible(visible);
}

void Control::setEnabled(bool enabled) {
  const bool changed = enabled != enabled_;
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
  if (changed) tellWatcher();
}
