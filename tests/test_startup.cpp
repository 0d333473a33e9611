// What the program does as it starts, around its window: the picture named on
// the command line, Qt's own texts in Japanese, and the word when there is no
// display.
#include "tests/window_fixture.h"
#include "tests/tree_paths.h"
#include "app/startup.h"

#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

namespace {

// Calls startup::OpenPictureArgument and startup::InstallQtJapanese on a live Form1, and runs the
// window program itself as a child process for the case without a display. A window is opened
// before each data row; afterwards cleanup() takes out a translator left in the member, then
// closes the window. The load tests flatten the form into one text with snapshot() and compare
// such texts, together with the recorded messages. The translation tests collect Qt's texts from
// newly made widgets before and after installing, and match the two lists by position.
const QString kLoadFailed = QStringLiteral("ファイルから画像を読込めませんでした。");

// Everything a load touches, in one comparable text.
QString snapshot(Form1& f) {
  // The order of the parts is fixed, so a failed comparison shows which control differs. Flags are
  // written as 0 or 1: with only Text3 and Command3 enabled, the fifth part reads 1010.
  return QStringList{f.Text1.Text(),
                     f.Text2.Text(),
                     f.Text3.Text(),
                     f.Text4.Text(),
                     QString::number(f.Text3.Enabled()) + QString::number(f.Text4.Enabled()) +
                         QString::number(f.Command3.Enabled()) + QString::number(f.Command4.Enabled()),
                     QStringLiteral("%1x%2").arg(f.Picture2.Width()).arg(f.Picture2.Height()),
                     QString::number(f.Picture2.HasPicture()),
                     f.StatusBar1.Panels(1).Text(),
                     f.SelectionStatusText(),
                     QString::number(f.Shape1.Visible()),
                     QString::number(f.HScroll1.Visible()) + QString::number(f.VScroll1.Visible())}
      .join(u'|');
}

// Plays a whole drag: the enter event with the left button held, then the drop with it released.
// sendEvent returns only after delivery, so the mime data on the stack outlives both events.
void dropFile(QWidget* target, const QString& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(5, 5), actions, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}

}  // namespace

// QObject must stay the first base, as moc requires. Qt Test runs init() and cleanup() around each
// data row, on this one object, so members carry over from test to test unless reset.
class TestStartup : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { recordMessages(); }
  void cleanupTestCase() { showMessagesAgain(); }
  void init() { openWindow(); }
  void cleanup();

  void pictureArgumentLoadsAsADropWould_data();
  void pictureArgumentLoadsAsADropWould();
  void withoutPictureArgumentNothingHappens();
  void relativeArgumentBecomesAbsolute();

  void qtTextsInJapanese();
  void qtTextsStayEnglishWithoutTranslations();

  void noDisplay_data();
  void noDisplay();

 private:
  // Owned here once installed, null otherwise. It is a member because a failed check returns from
  // the test at once, and cleanup() must still find the translator to remove it.
  QTranslator* translator = nullptr;
};

void TestStartup::cleanup() {
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
    // Without the reset, the cleanup after the next test would delete the same translator again.
    translator = nullptr;
  }
  closeWindow();
}

// ---- kamojira PICTURE -------------------------------------------------------

void TestStartup::pictureArgumentLoadsAsADropWould_data() {
  QTest::addColumn<QString>("picture");  // in the test data, or "" for one written to the scratch folder
  QTest::addColumn<QStringList>("more");  // arguments after the picture, ignored
  QTest::addColumn<bool>("loads");
  QTest::newRow("picture") << "red-blue-16x8.png" << QStringList() << true;
  QTest::newRow("larger than the view") << "" << QStringList() << true;
  QTest::newRow("two pictures: the first") << "red-blue-16x8.gif" << QStringList{"red-blue-16x8.png"} << true;
  QTest::newRow("no picture") << "bad/text-file.jpg" << QStringList() << false;
  // The second name is a sound picture, so this row fails if a later argument is tried when the
  // first cannot be loaded.
  QTest::newRow("missing") << "no-such-file.png" << QStringList{"red-blue-16x8.png"} << false;
}

void TestStartup::pictureArgumentLoadsAsADropWould() {
  QFETCH(QString, picture);
  QFETCH(QStringList, more);
  QFETCH(bool, loads);
  const QString data = tree_paths::Path(KAMOJIRA_TEST_DATA "/");
  const QString path = picture.isEmpty() ? writePicture(QStringLiteral("big.png"), 900, 700, Qt::darkGreen, "PNG")
                                         : data + picture;
  // The list has the shape of QCoreApplication::arguments(): the program's name first, the picture
  // at index 1.
  QStringList arguments{QStringLiteral("kamojira"), path};
  for (const QString& m : more) arguments << data + m;

  startup::OpenPictureArgument(*form, arguments);
  // Both results are copied now, because the message list is cleared and the form replaced before
  // the drop is tried.
  const QString byArgument = snapshot(*form);
  const QStringList argumentMessages = messages;

  // Holds for the failing rows too: the path stays in Text1 even when no picture came of it.
  QCOMPARE(form->Text1.Text(), path);
  QCOMPARE(form->Picture2.HasPicture(), loads);
  QCOMPARE(argumentMessages, loads ? QStringList() : QStringList{kLoadFailed});

  // The same file dropped on a fresh window's view leaves it the same.
  messages.clear();
  // A new window keeps the first load's state out of the comparison. The new Form1 is built before
  // the assignment destroys the old one.
  form = std::make_unique<Form1>();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  dropFile(form->Picture1.surface(), path);
  QCOMPARE(byArgument, snapshot(*form));
  QCOMPARE(argumentMessages, messages);
}

void TestStartup::withoutPictureArgumentNothingHappens() {
  const QString before = snapshot(*form);
  startup::OpenPictureArgument(*form, {QStringLiteral("kamojira")});
  // An empty list lacks even the program's name, so the length has to be checked before any
  // element is read.
  startup::OpenPictureArgument(*form, {});
  QCOMPARE(snapshot(*form), before);
  QVERIFY(messages.isEmpty());
}

void TestStartup::relativeArgumentBecomesAbsolute() {
  const QString path = writePicture(QStringLiteral("here.bmp"), 30, 20, Qt::red, "BMP");
  const QString cwd = QDir::currentPath();
  QVERIFY(QDir::setCurrent(scratch->path()));
  startup::OpenPictureArgument(*form, {QStringLiteral("kamojira"), QStringLiteral("./here.bmp")});
  // The working directory belongs to the whole process. It is put back before the checks below,
  // since a failing one would return and leave later tests in the scratch folder.
  QDir::setCurrent(cwd);
  QVERIFY(messages.isEmpty());
  QCOMPARE(form->Text1.Text(), path);
  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("here.html")));
  QCOMPARE(form->Picture2.Width(), 30.0f);
}

// ---- Qt's own texts ---------------------------------------------------------

namespace {

// The texts Qt itself puts on the window's text fields and the file dialog.
QStringList qtTexts(QWidget* parent) {
  QStringList texts;
  // Declared before the menu so that it is destroyed after it: the menu is a child of the edit,
  // and would be deleted twice if the edit went first.
  QLineEdit edit(parent);
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  // An action's text may carry its shortcut after a tab: "&Undo\tCtrl+Z" gives "&Undo", the exact
  // text the tests look for.
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text().section(u'\t', 0, 0);  // without the shortcut
  QFileDialog dialog(parent);
  // Needed before the searches below: a native dialog has no Qt buttons or labels to find.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  for (QPushButton* b : dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) texts << b->text();
  for (QLabel* l : dialog.findChildren<QLabel*>())
    if (!l->text().isEmpty()) texts << l->text();
  return texts;
}

// One kana or Han character is enough, so a text with a Latin mnemonic such as "元に戻す(&U)" counts.
// An empty text does not.
bool isJapanese(const QString& text) {
  for (QChar c : text)
    if (c.script() == QChar::Script_Hiragana || c.script() == QChar::Script_Katakana || c.script() == QChar::Script_Han)
      return true;
  return false;
}

}  // namespace

void TestStartup::qtTextsInJapanese() {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFile::exists(folder + QStringLiteral("/qtbase_ja.qm"))) QSKIP("Qt's Japanese translation is not installed");
  QVERIFY(!QLocale().name().startsWith(u"ja"));  // the tests run in the C locale: Japanese whatever the locale
  const QStringList english = qtTexts(form.get());
  QVERIFY(english.contains(QStringLiteral("&Undo")));
  QVERIFY(english.contains(QStringLiteral("&Open")));

  translator = startup::InstallQtJapanese();
  QVERIFY(translator);
  // Collected from new widgets, which take their texts from the installed translator as they are
  // made.
  const QStringList japanese = qtTexts(form.get());
  // Must come before the loop, which uses the same index in both lists.
  QCOMPARE(japanese.size(), english.size());
  for (qsizetype i = 0; i < japanese.size(); ++i)
    QVERIFY2(isJapanese(japanese[i]), qPrintable(english[i] + QStringLiteral(" -> ") + japanese[i]));
}

void TestStartup::qtTextsStayEnglishWithoutTranslations() {
  QTemporaryDir empty;
  const QStringList before = qtTexts(form.get());
  // Kept in the member although null is expected: should a translator be installed after all,
  // cleanup() removes it before the next test.
  translator = startup::InstallQtJapanese(empty.path());
  QVERIFY(!translator);
  QCOMPARE(qtTexts(form.get()), before);
  QVERIFY(before.contains(QStringLiteral("&Undo")));
}

// ---- No display ---------------------------------------------------------------

// The window program started where there is no display: one line that says
// so and names the converter, status 1, whatever Qt was asked to try.
void TestStartup::noDisplay_data() {
  QTest::addColumn<QStringList>("environment");  // besides the program's own, without any display
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("detail");  // what the line says was looked at
  // The %1 stays as it is here; noDisplay() puts the scratch folder's path in its place.
  const QString nowhere = QStringLiteral("DISPLAY=%1/no-server:0");  // a socket path in the scratch folder
  QTest::newRow("nothing set") << QStringList() << QStringList() << "DISPLAY and WAYLAND_DISPLAY are not set";
  // The picture does not exist either, yet the display must be the only thing the program
  // complains of.
  QTest::newRow("nothing set, a picture named")
      << QStringList() << QStringList{"/missing.png"} << "DISPLAY and WAYLAND_DISPLAY are not set";
  // The expected text stops at the equals sign because the path after it depends on the scratch
  // folder.
  QTest::newRow("X server not there") << QStringList{nowhere} << QStringList() << "none could be opened with DISPLAY=";
  QTest::newRow("xcb named, nothing set")
      << QStringList{"QT_QPA_PLATFORM=xcb"} << QStringList() << "none could be opened with QT_QPA_PLATFORM=xcb";
  QTest::newRow("xcb named as an argument")
      << QStringList() << QStringList{"-platform", "xcb"} << "none could be opened";
}

void TestStartup::noDisplay() {
  QFETCH(QStringList, environment);
  QFETCH(QStringList, arguments);
  QFETCH(QString, detail);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Taken out of the inherited environment first, so that the display of whoever runs the tests
  // cannot reach the program; each row then adds its own settings.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  // Split at the first equals sign only. With a scratch folder /tmp/x, "DISPLAY=%1/no-server:0"
  // sets DISPLAY to /tmp/x/no-server:0.
  for (const QString& setting : environment)
    env.insert(setting.section(u'=', 0, 0), QString(setting.section(u'=', 1)).replace(QStringLiteral("%1"), scratch->path()));

  QProcess program;
  // The modifier runs in the child process before the program is executed, so it has to be set
  // before start().
  program.setChildProcessModifier(EndWithTheTest);
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(scratch->path());
  program.start(tree_paths::Path(KAMOJIRA_WINDOW), arguments);
  QVERIFY2(program.waitForStarted(5000), qPrintable(program.errorString()));
  if (!program.waitForFinished(10000)) {
    program.kill();
    // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
    // still runs.
    program.waitForFinished(5000);
    QFAIL("kamojira started without a display did not end within 10 seconds");
  }
  const QString out = QString::fromUtf8(program.readAllStandardOutput());
  const QString err = QString::fromUtf8(program.readAllStandardError());
  QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(err));  // no abort, no core
  // The exit code means something only after a normal exit, hence the check above it.
  QCOMPARE(program.exitCode(), 1);
  QCOMPARE(out, QString());
  // One newline, and that at the end, means exactly one line: a further warning from Qt would fail
  // here.
  QVERIFY2(err.endsWith(u'\n') && err.count(u'\n') == 1, qPrintable(err));
  QVERIFY2(err.startsWith(QStringLiteral("kamojira: no display found (") + detail), qPrintable(err));
  QVERIFY2(err.contains(QStringLiteral("kamojira-convert")), qPrintable(err));
}

// Makes a QApplication, which the widgets need. The include after it brings in moc's output for
// the class, as Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
