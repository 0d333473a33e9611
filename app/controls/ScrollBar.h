#pragma once
#include "app/controls/Control.h"

#include <QScrollBar>

// A scroll bar with 16-bit Min, Max, Value, SmallChange and LargeChange.
// Max may lie below Min; Value always stays between the two. Every change of
// Value, from code or by the user (dragging the thumb included), raises Change
// at once, before the assignment returns.
class ScrollBar : public Control {
 public:
  static constexpr int Thickness = 17;
  ScrollBar(QWidget* container, Qt::Orientation orientation, float left, float top, float width, float height);

  int16_t Min() const { return min_; }
  int16_t Max() const { return max_; }
  int16_t Value() const { return value_; }
  int16_t SmallChange() const { return small_; }
  int16_t LargeChange() const { return large_; }
  void setMin(int16_t v);
  void setMax(int16_t v);
  void setValue(int16_t v);
  void setSmallChange(int16_t v);
  void setLargeChange(int16_t v);

  QScrollBar* bar() const { return static_cast<QScrollBar*>(widget()); }
  std::function<void()> Change;

 private:
  int16_t low() const { return std::min(min_, max_); }
  int16_t high() const { return std::max(min_, max_); }
  void rangeChanged();
  void syncWidget();
  void userMoved(int v);
  int16_t min_ = 0, max_ = 32767, value_ = 0, small_ = 1, large_ = 1;
};
