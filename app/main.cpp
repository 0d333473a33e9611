#include "app/Form1.h"
#include "app/startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  const startup::FontConfigReadAhead fonts;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KAMOJIRA"));
  startup::InstallQtJapanese();
  QApplication::setWindowIcon(startup::WindowIcon());
  Form1 window;
  window.show();
  // After show, so that a message about the picture has its window on screen.
  startup::OpenPictureArgument(window, QCoreApplication::arguments());
  return app.exec();
}
