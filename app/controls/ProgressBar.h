#pragma once
#include "app/controls/Control.h"

#include <QProgressBar>
#include <chrono>

// A progress bar with single-precision Max and Value (minimum 0). A Max below
// the current Value is accepted. A new Value reaches the bar at once, without
// the event loop, as a drawn length (one step per pixel of its length); its
// pixels are painted inside the call too, but at most once a frame of the
// screen. A length that comes sooner is painted with the first one a frame
// later, or by the event loop when no other comes, so that the last value is
// always drawn; millions of steps cost next to nothing.
class ProgressBar : public Control {
 public:
  ProgressBar(QWidget* container, float left, float top, float width, float height);

  float Max() const { return max_; }
  float Value() const { return value_; }
  void setMax(float max);
  void setValue(float value) {
    value_ = value;
    const int drawn = stepsAt(value);
    if (drawn != drawn_) {
      advance(drawn);
      present();
    }
  }
  // Adds 1 to Value count times, with the result of count single-precision
  // additions, going through each drawn length as it is reached.
  void Step(qint64 count);
  void setVisible(bool visible) override;

  // The length drawn, in steps of the widget's range.
  int drawnSteps() const { return stepsAt(value_); }
  QProgressBar* bar() const { return static_cast<QProgressBar*>(widget()); }

  // How many drawn lengths the bar went through while shown (for measuring
  // its cost; its pixels are painted far fewer times).
  long redraws() const { return redraws_; }

 private:
  using Clock = std::chrono::steady_clock;

  int stepsAt(float value) const {
    const float f = value * scale_;
    if (!(f > 0)) return 0;
    return f >= steps_ ? steps_ : static_cast<int>(f);
  }
  void place() override;
  // The drawn length moves to `drawn`; present() hands it to the bar.
  void advance(int drawn) {
    drawn_ = drawn;
    if (bar()->isVisible()) ++redraws_;
  }
  void present();
  void moveTo(float value) {
    value_ = value;
    const int drawn = stepsAt(value);
    if (drawn != drawn_) advance(drawn);
  }
  int steps_ = 100;  // one step per pixel of the bar's length
  float max_ = 100, value_ = 0, scale_ = 1.0f;
  int drawn_ = 0;
  long redraws_ = 0;
  int painted_ = 0;  // the length the bar's pixels last showed
  Clock::time_point paintedAt_{};
  Clock::duration frame_ = std::chrono::milliseconds(16);
};
