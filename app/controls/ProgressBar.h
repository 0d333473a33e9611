#pragma once
#include "app/controls/Control.h"

#include <QProgressBar>

// A progress bar with single-precision Max and Value (minimum 0). A Max below
// the current Value is accepted. A new Value shows at once without the event
// loop, but the bar is repainted only when its drawn length changes, so
// millions of steps cost next to nothing.
class ProgressBar : public Control {
 public:
  ProgressBar(QWidget* container, float left, float top, float width, float height);

  float Max() const { return max_; }
  float Value() const { return value_; }
  void setMax(float max);
  void setValue(float value) {
    value_ = value;
    const int drawn = drawnSteps();
    if (drawn != drawn_) redraw(drawn);
  }
  void setVisible(bool visible) override;

  // The length drawn, in steps of the widget's range.
  int drawnSteps() const {
    const float f = value_ * scale_;
    if (!(f > 0)) return 0;
    return f >= steps_ ? steps_ : static_cast<int>(f);
  }
  QProgressBar* bar() const { return static_cast<QProgressBar*>(widget()); }

  // How many times the bar was redrawn (for measuring its cost).
  long redraws() const { return redraws_; }

 private:
  void place() override;
  void redraw(int drawn);
  int steps_ = 100;  // one step per pixel of the bar's length
  float max_ = 100, value_ = 0, scale_ = 1.0f;
  int drawn_ = 0;
  long redraws_ = 0;
};
