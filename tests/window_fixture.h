#pragma once
// What the window tests share: a shown window for each test function, a
// scratch folder for its files, and message boxes recorded instead of shown.
#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "tests/named_file.h"
#include "tests/watchdog.h"

#include <QColor>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class WindowFixture {
 protected:
  // What Qt's own dialogs remember between uses (the file dialog's folders,
  // in QSettings of the user's scope) goes to a folder of the tests' own,
  // which goes with them, never to the user's ~/.config.
  WindowFixture() {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, settings_.path());
  }

  // From initTestCase(): every message goes to `messages`.
  void recordMessages() {
    MessageBox::SetPresenter([this](QWidget*, const QString& text) { messages << text; });
  }
  static void showMessagesAgain() { MessageBox::SetPresenter({}); }

  // From init(): a new scratch folder and a new window, shown.
  void openWindow() {
    watch.Start();
    messages.clear();
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    form = std::make_unique<Form1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  // From cleanup(). The scratch folder goes by its bytes, names that are
  // not UTF-8 too.
  void closeWindow() {
    form.reset();
    if (scratch) RemoveTree(QFile::encodeName(scratch->path()));
    scratch.reset();
    watch.Stop();
  }

  // A picture file of one colour in the scratch folder.
  QString writePicture(const QString& name, int width, int height, const QColor& colour,
                       const char* format = nullptr) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = scratch->filePath(name);
    if (!image.save(path, format)) qWarning("cannot write %s", qPrintable(path));
    return path;
  }

  QTemporaryDir settings_;  // made before the constructor's body sends Qt's settings there
  FunctionWatch watch;  // each test function ends, or the program does
  std::unique_ptr<QTemporaryDir> scratch;
  std::unique_ptr<Form1> form;
  QStringList messages;
};
