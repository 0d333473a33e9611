#pragma once
#include "app/controls/Control.h"

#include <QProgressBar>

// A progress bar with single-precision Max and Value (minimum 0). A Max below
// the current Value is accepted. A new Value shows at once without the event
// loop, but the bar is repainted only when its drawn length changes (one step
// per pixel of its length), and then only around the end of the filled part,
// so millions of steps cost next to nothing.
class ProgressBar : public Control {
 public:
  ProgressBar(QWidget* container, float left, float top, float width, float height);

  float Max() const { return max_; }
  float Value() const { return value_; }
  void setMax(float max);
  void setValue(float value) {
    value_ = value;
    const int drawn = stepsAt(value);
    if (drawn != drawn_) redraw(drawn);
  }
  // Adds 1 to Value count times, with the result of count single-precision
  // additions, and shows each drawn length as it is reached.
  void Step(qint64 count);
  void setVisible(bool visible) override;

  // The length drawn, in steps of the widget's range.
  int drawnSteps() const { return stepsAt(value_); }
  QProgressBar* bar() const { return static_cast<QProgressBar*>(widget()); }

  // How many times the bar was redrawn (for measuring its cost).
  long redraws() const { return redraws_; }

 private:
  int stepsAt(float value) const {
    const float f = value * scale_;
    if (!(f > 0)) return 0;
    return f >= steps_ ? steps_ : static_cast<int>(f);
  }
  void place() override;
  void redraw(int drawn);
  int steps_ = 100;  // one step per pixel of the bar's length
  float max_ = 100, value_ = 0, scale_ = 1.0f;
  int drawn_ = 0;
  long redraws_ = 0;
};
