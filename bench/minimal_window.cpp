// The yardstick for the window's start-up: an empty Qt Widgets window of the
// same client size as KAMOJIRA's, shown the same way.
#include "app/form/Form1.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(Form1::kClientWidth, Form1::kClientHeight);
  window.show();
  return app.exec();
}
