#include "app/startup.h"

#include "app/form/Form1.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <mutex>


namespace startup {

QByteArray NoDisplayLine(const QByteArray& detail) {
  return "kamojira: no display found (" + detail +
         "); kamojira-convert makes the same pages without one (kamojira-convert --help)\n";
}

bool ReportMissingDisplay(int argc, char** argv) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return false;
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return false;
  std::fputs(NoDisplayLine("DISPLAY and WAYLAND_DISPLAY are not set").constData(), stderr);
  return true;
}

namespace {

struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};

// A message handler is a plain function, so what it holds is static; one
// guard stands at a time. Qt's threads (the X event reader among them) may
// send messages while the application is being made, hence the lock.
std::mutex heldLock;
QtMessageHandler previousHandler = nullptr;
QList<HeldMessage>* heldMessages = nullptr;

// What the display variables say, for the line.
QByteArray displaySettings() {
  QByteArrayList settings;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (!qEnvironmentVariableIsEmpty(name)) settings << QByteArray(name) + '=' + qgetenv(name);
  return "none could be opened" + (settings.isEmpty() ? QByteArray() : " with " + settings.join(' '));
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fflush(stdout);
    std::fputs(NoDisplayLine(displaySettings()).constData(), stderr);
    std::_Exit(1);  // the application is half made: nothing of it may run at exit
  }
  const std::lock_guard<std::mutex> lock(heldLock);
  if (!heldMessages) {  // dismissed meanwhile
    if (previousHandler) previousHandler(type, context, text);
    return;
  }
  heldMessages->append({type, QByteArray(context.category ? context.category : ""), text});
}

}  // namespace

DisplayGuard::DisplayGuard() {
  const std::lock_guard<std::mutex> lock(heldLock);
  heldMessages = new QList<HeldMessage>;
  previousHandler = qInstallMessageHandler(holdMessage);
}

DisplayGuard::~DisplayGuard() { Dismiss(); }

void DisplayGuard::Dismiss() {
  if (!active_) return;
  active_ = false;
  QList<HeldMessage> held;
  {
    const std::lock_guard<std::mutex> lock(heldLock);
    qInstallMessageHandler(previousHandler);
    held = std::move(*heldMessages);
    delete heldMessages;
    heldMessages = nullptr;
  }
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.isEmpty() ? nullptr : m.category.constData());
    if (previousHandler) previousHandler(m.type, context, m.text);
    else qt_message_output(m.type, context, m.text);
  }
}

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


FontConfigReadAhead::FontConfigReadAhead() : thread_([] { FcInit(); }) {}

FontConfigReadAhead::~FontConfigReadAhead() { thread_.join(); }

void OpenPictureArgument(Form1& window, const QStringList& arguments) {
  if (arguments.size() < 2) return;
  const QString& path = arguments.at(1);
  window.Text1.setText(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
  window.LoadSourceImage();
}

}  // namespace startup
