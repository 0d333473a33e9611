#pragma once
// What the program does around building its window: Qt's own texts in
// Japanese, the window's icon, the font configuration read ahead, and the
// picture named on the command line.
#include <QIcon>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

class Form1;
class QTranslator;

namespace startup {

// Installs Qt's Japanese texts (the file dialog's buttons and labels, the text
// fields' menus, ...) from `folder`, Qt's translations folder by default, so
// that they match the window's Japanese whatever the user's locale. Returns
// the installed translator (owned by the application), or nullptr when the
// translations are not installed: Qt's texts then stay English.
QTranslator* InstallQtJapanese(const QString& folder = QString());

// The window's 32 x 32 icon. Decoded as the PNG it is, without asking every
// image plugin whether it reads it first.
QIcon WindowIcon();

// Reads the fonts ahead on a thread while the main thread gets on with
// starting: fontconfig's configuration while Qt connects to the display, then,
// once the application exists, Qt's list of fonts while the window's first
// controls are made. Both are thread-safe: what the thread has not finished,
// the main thread waits for or does itself.
class FontReadAhead {
 public:
  FontReadAhead();  // before QApplication
  ~FontReadAhead();
  FontReadAhead(const FontReadAhead&) = delete;
  FontReadAhead& operator=(const FontReadAhead&) = delete;

  // Right after QApplication.
  void applicationReady();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ready_ = false, stop_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// `kamojira PICTURE`: the first argument after the program's name is loaded
// as if its file had been dropped on the view (its absolute path goes into
// the path field, then the picture is loaded or the usual message shown).
// Further arguments are ignored; without one nothing happens. `arguments` as
// QCoreApplication::arguments() gives them, Qt's own options taken out.
void OpenPictureArgument(Form1& window, const QStringList& arguments);

}  // namespace startup
