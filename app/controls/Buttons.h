#pragma once
#include "app/controls/Control.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

class CommandButton : public Control {
 public:
  CommandButton(QWidget* container, float left, float top, float width, float height, const QString& caption);
  QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
  // Presses the button from code: raises Click when the button is enabled.
  void click();
  std::function<void()> Click;
};

// Value 0 (clear) or 1 (ticked). A user's click toggles the value, then raises
// Click; assigning a different Value from code raises Click as well.
class CheckBox : public Control {
 public:
  CheckBox(QWidget* container, float left, float top, float width, float height, const QString& caption);
  int16_t Value() const { return value_; }
  void setValue(int16_t value);
  QCheckBox* box() const { return static_cast<QCheckBox*>(widget()); }
  std::function<void()> Click;

 private:
  int16_t value_ = 0;
};

// Option buttons on one container form a group: exactly one has Value True
// (-1). Selecting one, by the user or from code, raises its Click.
class OptionButton : public Control {
 public:
  static constexpr int16_t True = -1;
  OptionButton(QWidget* container, float left, float top, float width, float height, const QString& caption);
  int16_t Value() const;
  void setValue(int16_t value);
  QRadioButton* button() const { return static_cast<QRadioButton*>(widget()); }
  std::function<void()> Click;
};
