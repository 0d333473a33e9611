#include "app/controls/ProgressBar.h"

ProgressBar::ProgressBar(QWidget* container, float left, float top, float width, float height) {
  auto* b = new QProgressBar(container);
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
  drawn_ = drawn;
  bar()->setValue(drawn);
  if (bar()->isVisible()) {
    bar()->repaint();
    ++redraws_;
  }
}

void ProgressBar::setVisible(bool visible) {
  Control::setVisible(visible);
  if (visible) bar()->repaint();
}
