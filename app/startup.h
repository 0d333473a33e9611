#pragma once
// What the program does around building its window: a word when there is no
// display, Qt's own texts in Japanese, the window's icon, the font
// configuration read ahead, and the picture named on the command line.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <thread>

class Form1;
class QTranslator;

namespace startup {

// The one line the window program prints, to standard error, when it finds no
// display to open its window on; `detail` says what was looked at.
QByteArray NoDisplayLine(const QByteArray& detail);

// When no Qt platform is named (neither QT_QPA_PLATFORM nor a -platform
// argument) and neither DISPLAY nor WAYLAND_DISPLAY is set, there is no
// display to try: prints NoDisplayLine and returns true. Call before
// QApplication; the program then ends with status 1.
bool ReportMissingDisplay(int argc, char** argv);

// Qt ends a program whose platform cannot start (no display at DISPLAY, a
// Wayland compositor gone) with a fatal message and an abort that dumps
// core. Made just before QApplication and dismissed once it stands: until
// then Qt's messages are held back, and a fatal one prints NoDisplayLine
// instead and ends the program with status 1. Dismissing passes the held
// messages on to the handler that was installed before.
class DisplayGuard {
 public:
  DisplayGuard();
  ~DisplayGuard();
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;
  void Dismiss();

 private:
  bool active_ = true;
};

// Installs Qt's Japanese texts (the file dialog's buttons and labels, the text
// fields' menus, ...) from `folder`, Qt's translations folder by default, so
// that they match the window's Japanese whatever the user's locale. Returns
// the installed translator (owned by the application), or nullptr when the
// translations are not installed: Qt's texts then stay English.
QTranslator* InstallQtJapanese(const QString& folder = QString());

// Reads the font configuration on a thread while Qt connects to the display,
// so that the window's first font finds it ready (fontconfig is thread-safe;
// if the main thread gets there first, it reads the configuration itself).
// Create before QApplication.
class FontConfigReadAhead {
 public:
  FontConfigReadAhead();
  ~FontConfigReadAhead();
  FontConfigReadAhead(const FontConfigReadAhead&) = delete;
  FontConfigReadAhead& operator=(const FontConfigReadAhead&) = delete;

 private:
  std::thread thread_;
};

// `kamojira PICTURE`: the first argument after the program's name is loaded
// as if its file had been dropped on the view (its absolute path goes into
// the path field, then the picture is loaded or the usual message shown).
// Further arguments are ignored; without one nothing happens. `arguments` as
// the program was given them (names as base::FileNameFromBytes keeps
// them), Qt's own options taken out.
void OpenPictureArgument(Form1& window, const QStringList& arguments);

}  // namespace startup
