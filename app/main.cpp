#include "app/form/Form1.h"
#include "app/startup.h"

#include "core/base/file_names.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  if (startup::ReportMissingDisplay(argc, argv)) return 1;
  const startup::FontConfigReadAhead fonts;
  startup::DisplayGuard display;
  QApplication app(argc, argv);
  display.Dismiss();
  QApplication::setApplicationName(QStringLiteral("KAMOJIRA"));
  startup::InstallQtJapanese();
  // The window's font for every widget, dialogs and the text fields' first
  // layout included, so that no second face is loaded before the window maps.
  QApplication::setFont(Form1::WindowFont(QApplication::font()));
  Form1 window;
  window.show();
  // After show, so that a message about the picture has its window on screen.
  // The arguments as given, Qt's own options taken out by QApplication: a
  // file name need not be UTF-8.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << base::FileNameFromBytes(argv[i]);
  startup::OpenPictureArgument(window, arguments);
  return app.exec();
}
