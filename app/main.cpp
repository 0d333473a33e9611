#include "app/Form1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KAMOJIRA"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/kamojira.png")));
  Form1 window;
  window.show();
  return app.exec();
}
