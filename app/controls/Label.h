/*
 * Wraps a QLabel as a Control; the caption lives only in the widget, so it is read and written
 * there through label().
 */
#pragma once
#include "app/controls/Control.h"

#include <QLabel>

class Label : public Control {
 public:
  enum Alignment { LeftJustify = 0, RightJustify = 1, Center = 2 };
  Label(QWidget* container, float left, float top, float width, float height, const QString& caption,
        int alignment = LeftJustify);
  QString Caption() const { return label()->text(); }
  void setCaption(const QString& caption) { label()->setText(caption); }
  QLabel* label() const { return static_cast<QLabel*>(widget()); }
};
