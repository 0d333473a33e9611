#include "app/startup.h"

#include "app/Form1.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>
#include <fontconfig/fontconfig.h>

#include "app/kamojira_icon.xpm"

namespace startup {

QTranslator* InstallQtJapanese(const QString& folder) {
  const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
  auto* translator = new QTranslator(QCoreApplication::instance());
  // qtbase holds the widgets' texts; the "qt" catalogue would also pull in
  // modules this program does not use.
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        from) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

QIcon WindowIcon() { return QIcon(QPixmap::fromImage(QImage(kamojira_icon_xpm))); }

FontConfigReadAhead::FontConfigReadAhead() : thread_([] { FcInit(); }) {}

FontConfigReadAhead::~FontConfigReadAhead() { thread_.join(); }

void OpenPictureArgument(Form1& window, const QStringList& arguments) {
  if (arguments.size() < 2) return;
  const QString& path = arguments.at(1);
  window.Text1.setText(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
  window.LoadSourceImage();
}

}  // namespace startup
