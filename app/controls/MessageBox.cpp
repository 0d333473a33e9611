/*
 * Passes each message to the presenter kept in one function-local static, or to a modal
 * QMessageBox while that is empty, whose exec() returns once the box is closed.
 */
#include "app/controls/MessageBox.h"

#include <QMessageBox>

namespace MessageBox {
namespace {

Presenter& presenter() {
  static Presenter p;
  return p;
}

void showModal(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kTitle), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

void Show(QWidget* parent, const QString& text) {
  if (presenter()) presenter()(parent, text);
  else showModal(parent, text);
}

void SetPresenter(Presenter p) { presenter() = std::move(p); }

}  // namespace MessageBox
