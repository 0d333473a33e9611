// Naming a picture by the Open button's file dialog or by dropping files on
// the view: what the dialog is asked to show, what its answers do, how the
// Qt file dialog shows the filter, and which drops are taken.
#include "tests/window_fixture.h"
#include "tests/tree_paths.h"
#include "tests/named_file.h"
#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "core/decode/picture.h"

#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

const QString kLoadFailed = QStringLiteral("ファイルから画像を読込めませんでした。");

// The five entries the dialog shows, in order.
const QStringList kDescriptions = {"すべてのファイル (*.*)", "対応画像ファイル (*.bmp, *.gif, *.jpg, *.jpeg, *.png, …)",
                                   "ビットマップファイル (*.bmp)", "GIFファイル (*.gif)", "JPGファイル (*.jpg)"};

// What a file manager offers when it drags files.
constexpr Qt::DropActions kShellActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

struct DragAnswer {
  bool accepted;
  Qt::DropAction action;
};

// QApplication sends DragMove, Drop and DragLeave to the widget that took the
// last DragEnter, whatever the receiver, and forgets it on Drop or DragLeave.
// So every drag here ends with one of the two: a widget deleted mid-drag would
// otherwise receive the next test's events.
DragAnswer sendDrag(QWidget* target, QEvent::Type type, const QMimeData& data,
                    Qt::KeyboardModifiers keys = Qt::NoModifier) {
  const QPointF at(5, 5);
  if (type == QEvent::DragEnter) {
    QDragEnterEvent e(at.toPoint(), kShellActions, &data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &e);
    return {e.isAccepted(), e.dropAction()};
  }
  if (type == QEvent::DragMove) {
    QDragMoveEvent e(at.toPoint(), kShellActions, &data, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(target, &e);
    return {e.isAccepted(), e.dropAction()};
  }
  QDropEvent e(at, kShellActions, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &e);
  return {e.isAccepted(), e.dropAction()};
}

void leaveDrag(QWidget* target) {
  QDragLeaveEvent e;
  QCoreApplication::sendEvent(target, &e);
}

// Drag data of one kind: local files, text, a web link and so on.
void fill(QMimeData& data, const QString& kind, const QStringList& files) {
  if (kind == "file") data.setUrls({QUrl::fromLocalFile(files[0])});
  else if (kind == "files") data.setUrls({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1])});
  else if (kind == "text") data.setText(files[0]);
  else if (kind == "web") data.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
  else if (kind == "mixed") data.setUrls({QUrl::fromLocalFile(files[0]), QUrl(QStringLiteral("https://example.com/a.png"))});
  else if (kind == "none") data.setUrls({});
}

}  // namespace

class TestDialogDrop : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void openRequest();
  void openLoadsChosenFile();
  void cancelDisablesLoad_data();
  void cancelDisablesLoad();
  void fileNameKeptBetweenUses();
  void choosingCurrentPathStillLoads();
  void openMissingFileReportsOnce();
  void pictureEntryMatchesWhatTheLoaderReads();

  void qtFilterShowsDescription_data();
  void qtFilterShowsDescription();
  void realDialogOpensOnPictureEntry();
  void realDialogOpensOrSaves();

  void dragOver_data();
  void dragOver();
  void drop_data();
  void drop();
  void dropCurrentPathStillLoads();
  void dropNameThatIsNotUtf8();

 private:
  QString picture(const QString& name, int width, int height);
  QWidget* target(int box) const { return box == 1 ? form->Picture1.surface() : form->Picture2.surface(); }
  // The request the Open button makes, answered with a cancel.
  CommonDialog::OpenRequest capturedRequest();

};

void TestDialogDrop::initTestCase() { recordMessages(); }

void TestDialogDrop::cleanupTestCase() { showMessagesAgain(); }

void TestDialogDrop::init() { openWindow(); }

void TestDialogDrop::cleanup() {
  leaveDrag(form->Picture2.surface());
  closeWindow();
}

QString TestDialogDrop::picture(const QString& name, int width, int height) {
  return writePicture(name, width, height, QColor(0x30, 0x60, 0x90), "PNG");
}

CommonDialog::OpenRequest TestDialogDrop::capturedRequest() {
  CommonDialog::OpenRequest seen;
  form->CommonDialog1.setPresenter([&seen](QWidget*, const CommonDialog::OpenRequest& r) -> std::optional<QString> {
    seen = r;
    return std::nullopt;
  });
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);
  return seen;
}

// ---- The Open button ---------------------------------------------------------

void TestDialogDrop::openRequest() {
  int calls = 0;
  CommonDialog::OpenRequest seen;
  QWidget* parent = nullptr;
  form->CommonDialog1.setPresenter([&](QWidget* p, const CommonDialog::OpenRequest& r) -> std::optional<QString> {
    ++calls;
    parent = p;
    seen = r;
    return std::nullopt;
  });
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);

  QCOMPARE(calls, 1);
  QCOMPARE(parent, form.get());
  QCOMPARE(seen.flags, 4);
  QCOMPARE(seen.filterIndex, 2);
  QCOMPARE(seen.fileName, QString());
  QStringList descriptions;
  QList<QStringList> patterns;
  for (const auto& e : seen.entries) {
    descriptions << e.description;
    patterns << e.patterns;
  }
  QCOMPARE(descriptions, kDescriptions);
  QCOMPARE(patterns.size(), 5);
  QCOMPARE(patterns[0], QStringList{"*.*"});
  QCOMPARE(patterns[1].mid(0, 5), QStringList({"*.bmp", "*.gif", "*.jpg", "*.jpeg", "*.png"}));
  QCOMPARE(patterns.mid(2), QList<QStringList>({{"*.bmp"}, {"*.gif"}, {"*.jpg"}}));
  QVERIFY(messages.isEmpty());
}

// The picture entry matches a file of every type the loader reads: each type
// Qt's readers name, and a picture of each type Qt can write, loaded first.
void TestDialogDrop::pictureEntryMatchesWhatTheLoaderReads() {
  const QStringList patterns = capturedRequest().entries.value(1).patterns;
  QCOMPARE(patterns.size(), QSet<QString>(patterns.begin(), patterns.end()).size());  // each once

  QMimeDatabase mime;
  for (const QByteArray& type : QImageReader::supportedMimeTypes()) {
    const QStringList globs = mime.mimeTypeForName(QString::fromLatin1(type)).globPatterns();
    for (const QString& glob : globs) QVERIFY2(patterns.contains(glob), qPrintable(type + ' ' + glob));
  }
  QVERIFY(patterns.contains("*.pnm"));  // the portable family's own name

  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  int written = 0;
  for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
    const QString path = scratch->filePath(QStringLiteral("picture.") + QString::fromLatin1(format));
    if (!image.save(path, format.constData())) continue;
    ++written;
    QVERIFY2(!decode::LoadPicture(path, 0xFF000000).image.isNull(), qPrintable(path));
    QVERIFY2(QDir::match(patterns, QFileInfo(path).fileName()), qPrintable(path));
  }
  QVERIFY(written >= 8);  // BMP, JPEG, PNG, the portable three, XBM, XPM at least
  for (const char* other : {"page.html", "notes.txt", "noextension", "picture.png.part"})
    QVERIFY2(!QDir::match(patterns, QString::fromLatin1(other)), other);
}

void TestDialogDrop::openLoadsChosenFile() {
  const QString path = picture(QStringLiteral("cat.bmp"), 320, 240);
  bool pathShownBefore = true;
  form->CommonDialog1.setPresenter([&](QWidget*, const CommonDialog::OpenRequest&) -> std::optional<QString> {
    pathShownBefore = !form->Text1.Text().isEmpty();
    return path;
  });
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);

  QVERIFY(!pathShownBefore);
  QVERIFY(messages.isEmpty());
  QCOMPARE(form->Text1.Text(), path);
  QCOMPARE(form->Text1.edit()->text(), path);
  QVERIFY(form->Picture2.HasPicture());
  QCOMPARE(form->Picture2.ScaleWidth(), 320.0f);
  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("cat.html")));
  QCOMPARE(form->Text3.Text(), QStringLiteral("50"));
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
  QVERIFY(form->Command4.Enabled());
  QVERIFY(!form->Command3.Enabled());
  QCOMPARE(form->CommonDialog1.FileName, path);
}

void TestDialogDrop::cancelDisablesLoad_data() {
  QTest::addColumn<bool>("loadedBefore");
  QTest::newRow("typed path, not loaded") << false;
  QTest::newRow("picture loaded") << true;
}

void TestDialogDrop::cancelDisablesLoad() {
  QFETCH(bool, loadedBefore);
  const QString path = picture(QStringLiteral("typed.png"), 320, 240);
  QTest::keyClicks(form->Text1.edit(), path);
  QVERIFY(form->Command3.Enabled());
  if (loadedBefore) {
    QTest::mouseClick(form->Command3.button(), Qt::LeftButton);
    QVERIFY(form->Picture2.HasPicture());
  }
  const QString proposal = form->Text2.Text();

  form->CommonDialog1.setPresenter([](QWidget*, const CommonDialog::OpenRequest&) { return std::optional<QString>(); });
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);
  QVERIFY(!form->Command3.Enabled());
  QCOMPARE(form->Text1.Text(), path);
  QCOMPARE(form->Picture2.HasPicture(), loadedBefore);
  QCOMPARE(form->Text2.Text(), proposal);
  QCOMPARE(form->Command4.Enabled(), loadedBefore);
  QVERIFY(messages.isEmpty());

  // Editing the path enables the Load button again.
  QTest::keyClick(form->Text1.edit(), Qt::Key_Backspace);
  QVERIFY(form->Command3.Enabled());
}

void TestDialogDrop::fileNameKeptBetweenUses() {
  const QString first = picture(QStringLiteral("first.png"), 320, 240);
  const QString second = picture(QStringLiteral("second.png"), 100, 200);
  QStringList asked;
  QList<std::optional<QString>> answers = {first, std::nullopt, second, std::nullopt};
  form->CommonDialog1.setPresenter([&](QWidget*, const CommonDialog::OpenRequest& r) {
    asked << r.fileName;
    return answers.takeFirst();
  });
  for (int i = 0; i < 4; ++i) QTest::mouseClick(form->Command1.button(), Qt::LeftButton);

  // A cancel leaves the last choice in place.
  QCOMPARE(asked, QStringList({QString(), first, first, second}));
  QCOMPARE(form->CommonDialog1.FileName, second);
  QCOMPARE(form->Text1.Text(), second);
  QCOMPARE(form->Picture2.ScaleWidth(), 100.0f);
  QVERIFY(messages.isEmpty());
}

// Choosing the path that the field already holds changes no text, so the path
// field's change handler does not run; the loader runs all the same.
void TestDialogDrop::choosingCurrentPathStillLoads() {
  const QString path = scratch->filePath(QStringLiteral("soon.png"));
  form->CommonDialog1.setPresenter([&](QWidget*, const CommonDialog::OpenRequest&) { return std::optional(path); });
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);
  QCOMPARE(messages, QStringList{kLoadFailed});
  QVERIFY(form->Command3.Enabled());

  picture(QStringLiteral("soon.png"), 320, 240);
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);
  QCOMPARE(messages.size(), 1);
  QVERIFY(form->Picture2.HasPicture());
  QVERIFY(!form->Command3.Enabled());

  // Once more, over the picture now shown: the loader resets the output path.
  form->Text2.setText(QStringLiteral("/tmp/mine.html"));
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);
  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("soon.html")));
  QVERIFY(form->Picture2.HasPicture());
}

void TestDialogDrop::openMissingFileReportsOnce() {
  const QString path = scratch->filePath(QStringLiteral("nothing.jpg"));
  form->CommonDialog1.setPresenter([&](QWidget*, const CommonDialog::OpenRequest&) { return std::optional(path); });
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);
  QCOMPARE(messages, QStringList{kLoadFailed});
  QCOMPARE(form->Text1.Text(), path);
  QCOMPARE(form->Text2.Text(), QString());
  QVERIFY(form->Command3.Enabled());  // ready for a retry
  QVERIFY(!form->Text3.Enabled());
  QVERIFY(!form->Command4.Enabled());
}

// ---- The filter in a Qt file dialog ---------------------------------------------

void TestDialogDrop::qtFilterShowsDescription_data() {
  QTest::addColumn<int>("entry");  // from 0
  QTest::addColumn<QStringList>("matching");
  QTest::addColumn<QStringList>("other");

  const QStringList all = {"a.bmp", "b.gif", "c.jpg", "d.png", "noextension", "PHOTO.JPG"};
  QTest::newRow("all files") << 0 << all << QStringList();
  QTest::newRow("supported pictures") << 1
                                      << QStringList({"a.bmp", "b.gif", "c.jpg", "d.png", "e.jpeg", "f.webp",
                                                      "g.tif", "PHOTO.JPG", "SHOT.PNG"})
                                      << QStringList({"noextension", "notes.txt"});
  QTest::newRow("bitmaps") << 2 << QStringList({"a.bmp"}) << QStringList({"b.gif", "c.jpg", "d.png"});
  QTest::newRow("gif") << 3 << QStringList({"b.gif"}) << QStringList({"a.bmp", "c.jpg"});
  QTest::newRow("jpeg") << 4 << QStringList({"c.jpg", "PHOTO.JPG"}) << QStringList({"a.bmp", "b.gif", "d.png"});
}

void TestDialogDrop::qtFilterShowsDescription() {
  QFETCH(int, entry);
  QFETCH(QStringList, matching);
  QFETCH(QStringList, other);
  const CommonDialog::OpenRequest request = capturedRequest();
  QCOMPARE(request.entries.size(), 5);

  QStringList filters, descriptions;
  for (const auto& e : request.entries) {
    filters << CommonDialog::QtNameFilter(e);
    descriptions << e.description;
  }
  QFileDialog dialog(nullptr, QString(), scratch->path());
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilters(filters);
  auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  QVERIFY(combo);
  QStringList shown;
  for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
  QCOMPARE(shown, descriptions);

  dialog.selectNameFilter(filters[entry]);
  QCOMPARE(combo->currentIndex(), entry);
  QCOMPARE(combo->currentText(), descriptions[entry]);

  // The patterns in force are the entry's own, not words of its description,
  // matched as the dialog's model matches them here: with case.
  auto* model = dialog.findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
  QVERIFY(model);
  const QStringList patterns = model->nameFilters();
  const auto shows = [&](const QString& name) {
    for (const QString& p : patterns)
      if (QRegularExpression::fromWildcard(p, Qt::CaseSensitive).match(name).hasMatch()) return true;
    return false;
  };
  for (const QString& name : matching) QVERIFY2(shows(name), qPrintable(name));
  for (const QString& name : other) QVERIFY2(!shows(name), qPrintable(name));
}

// The real dialog asks for a file to open or for one to save, as it is
// called; cancelled from inside its own event loop.
void TestDialogDrop::realDialogOpensOrSaves() {
  for (const bool save : {false, true}) {
    std::optional<QFileDialog::AcceptMode> mode;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      mode = dialog->acceptMode();
      dialog->reject();
    });
    poll.start();
    CommonDialog dialog(form.get());
    dialog.Filter = QStringLiteral("HTML (*.html)|*.html");
    dialog.FileName = QDir(scratch->path()).filePath(QStringLiteral("page.html"));
    dialog.CancelError = true;
    QVERIFY(!(save ? dialog.ShowSave() : dialog.ShowOpen()));
    QCOMPARE(mode, std::optional(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen));
  }
}

// The real dialog, closed from inside its own event loop: it opens on the
// picture entry with the details hidden, starts at the last choice, and what
// it accepts is loaded.
void TestDialogDrop::realDialogOpensOnPictureEntry() {
  const QString path = picture(QStringLiteral("real.png"), 320, 240);
  QStringList shown;
  int current = -1;
  QStringList patterns;
  QString startsAt;
  bool hidesDetails = false;
  int round = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (round == 0) {
      for (int i = 0; combo && i < combo->count(); ++i) shown << combo->itemText(i);
      current = combo ? combo->currentIndex() : -1;
      if (auto* model = dialog->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model")))
        patterns = model->nameFilters();
      hidesDetails = dialog->testOption(QFileDialog::HideNameFilterDetails);
      // Typed into the name field, as a user would: selectFile() leaves the
      // field alone once it has the focus, which the dialog may or may not
      // have given it yet, and the dialog then takes its folder for the choice.
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
      static_cast<QDialog*>(dialog)->accept();  // the Open button's slot
    } else {
      startsAt = dialog->selectedFiles().value(0);
      dialog->reject();
    }
    ++round;
  });
  poll.start();
  QTimer failSafe;  // never leave a test waiting on a modal dialog
  failSafe.setSingleShot(true);
  QObject::connect(&failSafe, &QTimer::timeout, [] {
    if (auto* w = QApplication::activeModalWidget()) w->close();
  });

  failSafe.start(10000);
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);
  QCOMPARE(round, 1);
  QCOMPARE(shown, kDescriptions);
  QCOMPARE(current, 1);
  QVERIFY(hidesDetails);
  for (const char* name : {"a.bmp", "b.gif", "c.jpg", "d.png", "PHOTO.JPG"}) QVERIFY2(QDir::match(patterns, name), name);
  for (const char* name : {"e.html"}) QVERIFY2(!QDir::match(patterns, name), name);
  QCOMPARE(QFileInfo(form->Text1.Text()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
  QVERIFY(form->Picture2.HasPicture());
  QVERIFY(messages.isEmpty());

  failSafe.start(10000);
  QTest::mouseClick(form->Command1.button(), Qt::LeftButton);
  QCOMPARE(round, 2);
  QCOMPARE(QFileInfo(startsAt).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
  QVERIFY(!form->Command3.Enabled());
  QVERIFY(form->Picture2.HasPicture());
}

// ---- Dropping files ----------------------------------------------------------------

void TestDialogDrop::dragOver_data() {
  QTest::addColumn<int>("box");  // Picture1 (the viewport) or Picture2 (the picture)
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("shift");
  QTest::addColumn<bool>("accepted");

  for (const int box : {1, 2}) {
    const QByteArray on = box == 1 ? " on Picture1" : " on Picture2";
    QTest::newRow("one file" + on) << box << "file" << false << true;
    // Shift proposes a move; a picture is only ever copied.
    QTest::newRow("one file, shift held" + on) << box << "file" << true << true;
    QTest::newRow("several files" + on) << box << "files" << false << true;
    QTest::newRow("plain text" + on) << box << "text" << false << false;
    QTest::newRow("web link" + on) << box << "web" << false << false;
    QTest::newRow("a file and a web link" + on) << box << "mixed" << false << false;
    QTest::newRow("empty list of links" + on) << box << "none" << false << false;
  }
}

void TestDialogDrop::dragOver() {
  QFETCH(int, box);
  QFETCH(QString, kind);
  QFETCH(bool, shift);
  QFETCH(bool, accepted);
  QMimeData data;
  const Qt::KeyboardModifiers keys = shift ? Qt::ShiftModifier : Qt::NoModifier;
  fill(data, kind, {picture(QStringLiteral("a.png"), 8, 8), picture(QStringLiteral("b.png"), 8, 8)});

  for (const QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove}) {
    const DragAnswer answer = sendDrag(target(box), type, data, keys);
    QCOMPARE(answer.accepted, accepted);
    if (accepted) QCOMPARE(answer.action, Qt::CopyAction);
  }
  leaveDrag(target(box));
  // Dragging over loads nothing.
  QCOMPARE(form->Text1.Text(), QString());
  QVERIFY(!form->Picture2.HasPicture());
}

void TestDialogDrop::drop_data() {
  QTest::addColumn<int>("box");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("first");   // "good" or "bad": the first file of the list
  QTest::addColumn<QString>("loaded");  // which file ends in the path field: "first" or "" for none

  for (const int box : {1, 2}) {
    const QByteArray on = box == 1 ? " on Picture1" : " on Picture2";
    QTest::newRow("one file" + on) << box << "file" << "good" << "first";
    QTest::newRow("several files: the first is loaded" + on) << box << "files" << "good" << "first";
    QTest::newRow("several files, the first one bad" + on) << box << "files" << "bad" << "first";
    QTest::newRow("a bad file" + on) << box << "file" << "bad" << "first";
    QTest::newRow("plain text" + on) << box << "text" << "good" << "";
    QTest::newRow("web link" + on) << box << "web" << "good" << "";
  }
}

void TestDialogDrop::drop() {
  QFETCH(int, box);
  QFETCH(QString, kind);
  QFETCH(QString, first);
  QFETCH(QString, loaded);

  // A picture shown before, and a typed output path, for the drop to replace.
  const QString before = picture(QStringLiteral("before.png"), 64, 64);
  form->Text1.setText(before);
  form->Command3.click();
  QVERIFY(form->Picture2.HasPicture());
  form->Text2.setText(QStringLiteral("/tmp/mine.html"));

  const QString good = picture(QStringLiteral("good.png"), 320, 240);
  const QString bad = tree_paths::Path(KAMOJIRA_TEST_DATA "/bad/text-file.jpg");
  const QString other = picture(QStringLiteral("other.png"), 100, 200);
  const QString firstFile = first == "good" ? good : bad;
  QMimeData data;
  fill(data, kind, {firstFile, other});

  const DragAnswer entered = sendDrag(target(box), QEvent::DragEnter, data);
  QCOMPARE(entered.accepted, !loaded.isEmpty());
  const DragAnswer dropped = sendDrag(target(box), QEvent::Drop, data);

  if (loaded.isEmpty()) {
    // No shell drops what was refused; the drop handlers refuse it as well.
    DataObject offered(&data);
    int32_t effect = 0;
    form->Picture1_OLEDragDrop(offered, effect, 1, 0, 5, 5);
    form->Picture2_OLEDragDrop(offered, effect, 1, 0, 5, 5);
    QCOMPARE(form->Text1.Text(), before);
    QCOMPARE(form->Text2.Text(), QStringLiteral("/tmp/mine.html"));
    QVERIFY(form->Picture2.HasPicture());
    QCOMPARE(form->Picture2.ScaleWidth(), 64.0f);
    QVERIFY(messages.isEmpty());
    return;
  }
  QVERIFY(dropped.accepted);
  QCOMPARE(dropped.action, Qt::CopyAction);
  QCOMPARE(form->Text1.Text(), firstFile);
  if (first == "good") {
    QVERIFY(messages.isEmpty());
    QVERIFY(form->Picture2.HasPicture());
    QCOMPARE(form->Picture2.ScaleWidth(), 320.0f);
    QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("good.html")));
    QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
    QVERIFY(!form->Command3.Enabled());
  } else {
    QCOMPARE(messages, QStringList{kLoadFailed});
    QVERIFY(!form->Picture2.HasPicture());
    QCOMPARE(form->Text2.Text(), QString());
    QVERIFY(form->Command3.Enabled());
    QVERIFY(!form->Command4.Enabled());
  }
}

// Dropping the file that the path field already names loads it again.
void TestDialogDrop::dropCurrentPathStillLoads() {
  const QString path = picture(QStringLiteral("same.png"), 320, 240);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QVERIFY(sendDrag(target(2), QEvent::DragEnter, data).accepted);
  sendDrag(target(2), QEvent::Drop, data);
  QVERIFY(form->Picture2.HasPicture());

  form->Text2.setText(QStringLiteral("/tmp/mine.html"));
  form->Text4.setText(QStringLiteral("7"));
  QVERIFY(sendDrag(target(1), QEvent::DragEnter, data).accepted);
  sendDrag(target(1), QEvent::Drop, data);
  QCOMPARE(form->Text1.Text(), path);
  QCOMPARE(form->Text2.Text(), scratch->filePath(QStringLiteral("same.html")));
  QCOMPARE(form->Text4.Text(), QStringLiteral("18"));
  QVERIFY(messages.isEmpty());
}

// A dropped file whose name is not UTF-8 ("lat\xe9.png", as the shell offers
// it: file:///.../lat%E9.png) loads, and its page gets the name's own bytes.
void TestDialogDrop::dropNameThatIsNotUtf8() {
  const QByteArray folder = QFile::encodeName(scratch->path());
  QVERIFY(WritePngNamed(folder + "/lat\xE9.png", 320, 240));
  QMimeData data;
  data.setUrls({QUrl(QStringLiteral("file://") + QString::fromLatin1(folder.toPercentEncoding("/")) +
                     QStringLiteral("/lat%E9.png"))});
  QVERIFY(sendDrag(target(2), QEvent::DragEnter, data).accepted);
  sendDrag(target(2), QEvent::Drop, data);
  QVERIFY(messages.isEmpty());
  QVERIFY(form->Picture2.HasPicture());
  QCOMPARE(form->Picture2.ScaleWidth(), 320.0f);
  form->Command4.click();
  QVERIFY(messages.isEmpty());
  struct stat st {};
  QCOMPARE(::stat((folder + "/lat\xE9.html").constData(), &st), 0);
}

QTEST_MAIN(TestDialogDrop)
#include "test_dialog_drop.moc"
