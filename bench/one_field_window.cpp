// A second yardstick for the window's start-up: the empty window of
// minimal_window.cpp with one text field, the least that lays out text before
// the window is mapped (Qt reads the font configuration, lists the fonts and
// loads a face for it).
#include "app/form/Form1.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(Form1::kClientWidth, Form1::kClientHeight);
  new QLineEdit(&window);
  window.show();
  return app.exec();
}
