#pragma once
#include "app/controls/Control.h"

#include <QLineEdit>
#include <QString>

// A one-line text box. The text lives here: assigning it from code updates the
// widget without its signals and raises Change once when the text changed
// (also while the box is disabled); every user edit raises Change once.
// Enter in the box (Return, or Enter on the keypad) raises EnterPress.
class TextBox : public Control {
 public:
  TextBox(QWidget* container, float left, float top, float width, float height);

  const QString& Text() const { return text_; }
  void setText(const QString& text);

  enum Alignment { LeftJustify = 0, RightJustify = 1, Center = 2 };
  void setAlignment(int alignment);

  QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }

  std::function<void()> Change;
  std::function<void()> EnterPress;

 private:
  void userEdited(const QString& text);
  QString text_;
};
