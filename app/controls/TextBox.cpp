/*
 * Keeps its own copy of the text beside a QLineEdit. setText carries changes from code into the
 * widget, userEdited takes the user's from it; both store the text, tell the watcher and then
 * raise Change, in that order.
 */
#include "app/controls/TextBox.h"

#include <QSignalBlocker>

TextBox::TextBox(QWidget* container, float left, float top, float width, float height) {
  auto* e = new QLineEdit(container);
  e->setMaxLength(std::numeric_limits<int>::max());  // no length limit, as the old boxes had none
  e->setFrame(true);
  attach(e, left, top, width, height);
  QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString& t) { userEdited(t); });
  QObject::connect(e, &QLineEdit::returnPressed, e, [this] {
    if (EnterPress) EnterPress();
  });
}

void TextBox::setText(const QString& text) {
  // Equal text stops here, so a Change handler that assigns the same text again does not recurse.
  if (text == text_) return;
  text_ = text;
  if (auto* e = edit()) {
    const QSignalBlocker block(e);
    e->setText(text);
  }
  tellWatcher();
  if (Change) Change();
}

void TextBox::userEdited(const QString& text) {
  if (text == text_) return;
  text_ = text;
  tellWatcher();
  if (Change) Change();
}

void TextBox::setAlignment(int alignment) {
  Qt::Alignment a = Qt::AlignLeft;
  if (alignment == RightJustify) a = Qt::AlignRight;
  if (alignment == Center) a = Qt::AlignHCenter;
  edit()->setAlignment(a | Qt::AlignVCenter);
}
