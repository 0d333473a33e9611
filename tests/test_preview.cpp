// The preview: its cells are the written page's, it follows every input after
// the handler returned and says why there is nothing to show, it changes
// nothing in a session, and it puts the art on the clipboard and in a PNG.
#include "tests/watchdog.h"
#include "tests/tree_paths.h"
#include "tests/window_fixture.h"
#include "app/preview/ArtView.h"
#include "app/preview/PreviewWindow.h"
#include "app/preview/SaveJob.h"
#include "core/base/memory.h"
#include "core/formats/art_choices.h"
#include "core/formats/format.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>
#include <QGlyphRun>
#include <sys/resource.h>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <random>
#include <functional>

using page::CharMode;
using preview::PreviewWindow;

Q_DECLARE_METATYPE(page::CharMode)
using SetChoices = std::function<void(art::Choices&)>;
Q_DECLARE_METATYPE(SetChoices)

namespace {

// The three reasons are compared with art.reason through shown(), so they must match the preview's
// wording character for character.
const QString kNoPicture = QStringLiteral("画像が読み込まれていません");
const QString kNoSize = QStringLiteral("出力サイズが正の数ではありません");
const QString kConvertDisabled = QStringLiteral("変換ボタンが無効になっています");

// Every pixel differs from its neighbours: red across, green down, blue along the diagonal.
QImage varied(int width, int height) {
  // The products wrap at 256. Pixel (7, 5) has red 259 & 255 = 3, green 265 & 255 = 9 and blue 12
  // * 11 = 132. The steps 37, 53 and 11 are odd, so a channel repeats only after 256 pixels.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 53) & 0xFF, ((x + y) * 11) & 0xFF));
  return image;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // A file that does not open gives this marker, not an empty array, so a failed read can be told
  // from an empty file. Tests that compare two reads with each other need a further check that
  // neither is the marker.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The cells of a written page, row by row, as (text, colour); white in monochrome.
QList<QList<preview::Cell>> pageCells(const QByteArray& page, CharMode mode) {
  const QByteArray head = "<HTML>\n<BODY BGCOLOR=black TEXT=white>\n<FONT SIZE=1><PRE>";
  const QByteArray foot = "</PRE></FONT>\n</BODY>\n</HTML>\n";
  QList<QList<preview::Cell>> rows;
  if (!page.startsWith(head) || !page.endsWith(foot)) return rows;
  QString body = QString::fromUtf8(page.mid(head.size(), page.size() - head.size() - foot.size()));
  body.chop(1);  // the last row's line end
  static const QRegularExpression tagged(QStringLiteral("<FONT COLOR=\"#([0-9A-F]{6})\">(.*?)</FONT>"));
  for (const QString& line : body.split(u'\n')) {
    QList<preview::Cell> cells;
    if (mode == CharMode::Monochrome) {
      for (const QChar c : line) cells.push_back({QString(c), 0xFFFFFFFFu});
    } else {
      for (auto m = tagged.globalMatch(line); m.hasNext();) {
        const QRegularExpressionMatch cell = m.next();
        cells.push_back({cell.captured(2), 0xFF000000u | cell.captured(1).toUInt(nullptr, 16)});
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

// A format's place in the table.
int tableIndex(formats::Kind kind) {
  int index = 0;
  while (formats::Table()[size_t(index)].kind != kind) ++index;
  return index;
}

}  // namespace

class TestPreview : public QObject, WindowFixture {
  Q_OBJECT

 private slots:
  void initTestCase() { recordMessages(); }
  void cleanupTestCase() { showMessagesAgain(); }
  void init();
  void cleanup();

  void opensAndCloses();
  void cellsAreThePage_data();
  void cellsAreThePage();
  void followsEachInput();
  void sessionIsTheSame();
  void zoom();
  void drawnAtFit_data();
  void drawnAtFit();
  void monochromeBlocksAreTheInk();
  void fromAfarAsBrightAsTheGlyphs_data();
  void fromAfarAsBrightAsTheGlyphs();
  void copies_data();
  void copies();
  void copyTooLarge();
  void glyphsKeepTheirColour();
  void menuOffersTheActions();
  void nothingToScrollWithoutAPage();
  void placedOnTheScreen();
  void savesPicture();
  void savingRefused_data();
  void savingRefused();
  void savesEveryFormat_data();
  void savesEveryFormat();
  void saveFailingHalfWay_data();
  void saveFailingHalfWay();
  void realDialogSavesTheTypeChosen_data();
  void realDialogSavesTheTypeChosen();
  void asksBeforeTheNameWithItsExtension();
  void cancelledSaveWritesNothing_data();
  void cancelledSaveWritesNothing();
  void asksBeforeALargePicture();
  void escapeCloses();
  void zoomStepsFromFit();
  void everyZoomStepInTurn();
  void trueProportions();
  void rowsAsTallAsTheTallestFace();
  void glyphsAtManyScales();
  void aLongTextLitAsItsCharacters();
  void showsTheChoices();
  void panelKeepsEveryChoice();
  void savesTheChoices_data();
  void savesTheChoices();
  void choicesWithoutTheTable();

 private:
  PreviewWindow* openPreview();
  void load(const QImage& image);
  // Puts a grid, a selection, a mode and a custom text on the window as
  // Convert reads them, without the size fields' coupling.
  void setUp(const QImage& image, const QRectF& selection, const QString& width, const QString& height, CharMode mode,
             const QString& custom);
  void selectMode(CharMode mode);
  QString convert();  // the written page's path
  // The picture of the save tests, 24 columns wide, in a mode and custom text.
  void showForSave(CharMode mode, const QString& custom);
  // The converter's bytes for the save tests' picture and the same options
  // (and more of them), into *bytes.
  void convertedAlike(const QString& format, CharMode mode, const QString& custom, const QStringList& more,
                      QByteArray* bytes);
  void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held);
  // What the preview shows, in words: the reason, or the grid and what it samples.
  static QString shown(const PreviewWindow& p);
  // Every control state and window field a session can change.
  QStringList state() const;
  QStringList runSession(bool withPreview, QList<QByteArray>* pages);

  std::unique_ptr<Watchdog> watchdog;
};

// The watchdog is made before the window is opened, so a hang while opening is caught too. Its
// text names the test and the data row.
void TestPreview::init() {
  watchdog = std::make_unique<Watchdog>(QByteArray(QTest::currentTestFunction()) + ' ' + QTest::currentDataTag(), 10);
  openWindow();
}

// The window is closed while the watchdog still runs, so closing is covered as well. The verdict
// and the message are taken out before reset() destroys the watchdog, and QFAIL comes last because
// it returns from the function.
void TestPreview::cleanup() {
  closeWindow();
  const bool hung = watchdog->fired();
  const QByteArray what = watchdog->message();
  watchdog.reset();
  if (hung) QFAIL(what.constData());
}

PreviewWindow* TestPreview::openPreview() {
  form->ShowPreview(true);
  PreviewWindow* p = form->Preview();
  // Puts the window at its first size, so that the fit zoom and the view size start from the same
  // place in each test.
  if (p) p->resize(PreviewWindow::kFirstWidth, PreviewWindow::kFirstHeight);
  return p;
}

// Goes the user's way: a PNG, which keeps the pixels exactly, is put in the scratch folder, its
// path typed in Text1 and Command3 clicked. A failed QVERIFY here returns from load() only; the
// calling test is marked as failed but runs on.
void TestPreview::load(const QImage& image) {
  const QString path = scratch->filePath(QStringLiteral("picture.png"));
  QVERIFY(image.save(path));
  form->Text1.setText(path);
  form->Command3.click();
  QVERIFY(form->Picture2.HasPicture());
}

void TestPreview::selectMode(CharMode mode) {
  OptionButton& option = mode == CharMode::Monochrome ? form->Option1
                         : mode == CharMode::Color    ? form->Option2
                                                      : form->Option3;
  option.setValue(OptionButton::True);
}

void TestPreview::setUp(const QImage& image, const QRectF& selection, const QString& width, const QString& height,
                        CharMode mode, const QString& custom) {
  // The aspect lock goes off first. With it on, setting the width would derive a new height, and
  // the grid would not be the one the test asked for.
  form->KeepAspect = 0;
  form->Picture2.setPicture(image);
  form->Text3.setText(width);
  form->Text4.setText(height);
  // The selection is set after the picture and the sizes, directly on the shape, so no mouse
  // handler takes part and it may reach past the picture's edge.
  form->Shape1.setLeft(float(selection.left()));
  form->Shape1.setTop(float(selection.top()));
  form->Shape1.setWidth(float(selection.width()));
  form->Shape1.setHeight(float(selection.height()));
  form->Text5.setText(custom);
  form->Text2.setText(scratch->filePath(QStringLiteral("page.html")));
  selectMode(mode);
  // With the lock off the size fields do not enable Convert, and the preview shows a reason in
  // place of art while the button is disabled. So it is enabled by hand, as the last step.
  form->Command4.setEnabled(true);
}

// Needs an enabled Command4 and an output path in Text2. It reports no failure itself: callers
// look at the recorded messages or at the file's contents.
QString TestPreview::convert() {
  form->Command4.click();
  return form->Text2.Text();
}

void TestPreview::showForSave(CharMode mode, const QString& custom) {
  load(varied(40, 30));
  form->Text5.setText(custom);
  selectMode(mode);
  form->Text3.setText(QStringLiteral("24"));
}

void TestPreview::convertedAlike(const QString& format, CharMode mode, const QString& custom, const QStringList& more,
                                 QByteArray* bytes) {
  QProcess converter;
  converter.setWorkingDirectory(scratch->path());
  const char* m = mode == CharMode::Monochrome ? "mono" : mode == CharMode::Color ? "color" : "text";
  // The custom text goes with the text mode alone.
  const QStringList text = mode == CharMode::ColorAnyChar ? QStringList{"-t", custom} : QStringList();
  converter.start(tree_paths::Path(KAMOJIRA_CONVERT), QStringList{"-q", "-f", format, "-m", m, "-w", "24"} + text + more +
                                                          QStringList{"-o", "converted", "picture.png"});
  QVERIFY(converter.waitForFinished(10000));
  QCOMPARE(converter.exitCode(), 0);
  *bytes = readAll(scratch->filePath(QStringLiteral("converted")));
}

// The position is in the coordinates of the picture's surface. sendEvent delivers at once, so the
// handler has finished when this returns and no event loop has run in between. For a move, button
// is NoButton and held carries the pressed one.
void TestPreview::mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
  QWidget* surface = form->Picture2.surface();
  QMouseEvent event(type, pos, surface->mapToGlobal(pos), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(surface, &event);
}

QString TestPreview::shown(const PreviewWindow& p) {
  const preview::Art& art = p.art();
  if (!art.HasCells()) return art.reason;
  const sampling::Selection& s = art.job.selection;
  const char* mode = art.job.mode == CharMode::Monochrome ? "mono" : art.job.mode == CharMode::Color ? "colour" : "any";
  return QStringLiteral("%1x%2 %3 %4 at %5,%6 %7x%8")
      .arg(art.columns)
      .arg(art.rows)
      .arg(QLatin1String(mode), art.cellText)
      .arg(s.left)
      .arg(s.top)
      .arg(s.width)
      .arg(s.height);
}

// ---- Opening ---------------------------------------------------------------------

void TestPreview::opensAndCloses() {
  QAbstractButton* button = form->PreviewButton();
  QVERIFY(button);
  QCOMPARE(button->text(), QStringLiteral("プレビュー"));
  QCOMPARE(button->focusPolicy(), Qt::NoFocus);
  QVERIFY(button->isCheckable());
  QCOMPARE(form->StatusBar1.widget()->height(), StatusBar::DefaultHeight);
  QVERIFY(!form->Preview());  // made only when first shown

  button->click();
  PreviewWindow* p = form->Preview();
  QVERIFY(p);
  QVERIFY(p->isVisible());
  QVERIFY(p->isWindow());
  QCOMPARE(p->windowTitle(), QStringLiteral("KAMOJIRA プレビュー"));
  QCOMPARE(p->size(), QSize(PreviewWindow::kFirstWidth, PreviewWindow::kFirstHeight));
  QVERIFY(button->isChecked());

  p->close();  // the window's close button
  // Closing hides the window and does not destroy it: p is still used below, and the same pointer
  // has to come back on the next opening.
  QVERIFY(!p->isVisible());
  QVERIFY(!button->isChecked());

  form->activateWindow();
  // The shortcut is sent to the main window, which must be active again after the preview had the
  // focus, or the key might not trigger it.
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
  QVERIFY(p->isVisible());
  QVERIFY(button->isChecked());
  QCOMPARE(form->Preview(), p);  // the same window again
  button->click();
  QVERIFY(!p->isVisible());
}

// ---- The cells -------------------------------------------------------------------

void TestPreview::cellsAreThePage_data() {
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QRectF>("selection");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("custom");
  const QRectF whole(0, 0, 40, 30);
  QTest::newRow("monochrome, whole picture") << CharMode::Monochrome << whole << "20" << "15" << "@";
  QTest::newRow("colour, a selection") << CharMode::Color << QRectF(5, 4, 20, 12) << "10" << "6" << "@";
  // The text contains characters with a meaning in HTML, so this row also checks how they are
  // spelled in a cell.
  QTest::newRow("custom text of several characters") << CharMode::ColorAnyChar << whole << "12" << "5" << "ab<&";
  QTest::newRow("one wide character") << CharMode::ColorAnyChar << whole << "8" << "4" << "漢";
  // Nine columns over four pixels and seven rows over three: pixels have to be sampled more than
  // once.
  QTest::newRow("grid wider than the selection") << CharMode::Color << QRectF(3, 3, 4, 3) << "9" << "7" << "@";
  QTest::newRow("one row") << CharMode::Monochrome << whole << "10" << "1" << "@";
  QTest::newRow("one column") << CharMode::Color << whole << "1" << "6" << "@";
  // The selection ends at 50 x 35 in a picture of 40 x 30, so part of the grid lies beyond the
  // right and bottom edges. The preview and the page must treat those cells alike.
  QTest::newRow("selection out of the picture") << CharMode::ColorAnyChar << QRectF(30, 20, 20, 15) << "7" << "5"
                                                << "#";
}

void TestPreview::cellsAreThePage() {
  QFETCH(CharMode, mode);
  QFETCH(QRectF, selection);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(QString, custom);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  setUp(varied(40, 30), selection, width, height, mode, custom);
  QTRY_VERIFY(!p->Pending());
  const QByteArray page = readAll(convert());
  QCOMPARE(messages, QStringList());

  const QList<QList<preview::Cell>> written = pageCells(page, mode);
  const preview::Art& art = p->art();
  QVERIFY2(art.HasCells(), qPrintable(art.reason));
  QCOMPARE(art.rows, double(written.size()));
  for (int i = 0; i < written.size(); ++i) {
    QCOMPARE(art.columns, double(written[i].size()));
    for (int j = 0; j < written[i].size(); ++j) {
      const preview::Cell cell = preview::CellAt(art, i, j);
      QVERIFY2(cell == written[i][j], qPrintable(QStringLiteral("row %1, column %2: %3 #%4, the page has %5 #%6")
                                                     .arg(i)
                                                     .arg(j)
                                                     .arg(cell.text)
                                                     .arg(cell.colour, 0, 16)
                                                     .arg(written[i][j].text)
                                                     .arg(written[i][j].colour, 0, 16)));
    }
  }
  QCOMPARE(preview::PageBytes(art), page);
}

// ---- Live ------------------------------------------------------------------------

void TestPreview::followsEachInput() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  QCOMPARE(shown(*p), kNoPicture);

  load(varied(320, 240));
  // The expected rows are half the columns times the selection's height over its width, with the
  // fraction dropped: 50 * 240 / 320 / 2 = 18.75 gives 18. With 20 columns below it is 7.5, giving
  // 7.
  QTRY_COMPARE(shown(*p), QStringLiteral("50x18 any @ at 0,0 320x240"));

  // Typed sizes: nothing happens inside the handler; the art follows after it.
  const int refreshes = p->Refreshes();
  form->Text3.setText(QStringLiteral("20"));
  // Checked straight after setText, before any event loop runs: the change must have marked the
  // preview as pending without refreshing it.
  QVERIFY(p->Pending());
  QCOMPARE(p->Refreshes(), refreshes);
  QTRY_COMPARE(shown(*p), QStringLiteral("20x7 any @ at 0,0 320x240"));

  form->Option1.button()->click();
  QTRY_COMPARE(shown(*p), QStringLiteral("20x7 mono  at 0,0 320x240"));
  form->Option3.button()->click();
  form->Text5.setText(QStringLiteral("ab"));
  QTRY_COMPARE(shown(*p), QStringLiteral("20x7 any ab at 0,0 320x240"));

  // A drag: the art follows the rectangle while it moves, many moves coalesced into one refresh.
  QTRY_VERIFY(!p->Pending());
  // The count is taken only when nothing is pending. A refresh left over from the text change
  // would otherwise be counted as one of the drag's.
  const int beforeDrag = p->Refreshes();
  mouse(QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton);
  // Ten moves are sent with no event loop between them, so they can end in a single refresh. The
  // last leaves the rectangle from (100, 50) to (200, 130), which is 100 x 80.
  for (int x = 110; x <= 200; x += 10) mouse(QEvent::MouseMove, QPointF(x, 130), Qt::NoButton, Qt::LeftButton);
  QTRY_COMPARE(shown(*p), QStringLiteral("20x7 any ab at 100,50 100x80"));
  QCOMPARE(p->Refreshes(), beforeDrag + 1);
  mouse(QEvent::MouseMove, QPointF(260, 150), Qt::NoButton, Qt::LeftButton);
  // The rectangle is now 160 x 100, but the grid is still 20x7: during the drag only the selection
  // changes. The height follows on release, 20 * 100 / 160 / 2 = 6.25, giving 6.
  QTRY_COMPARE(shown(*p), QStringLiteral("20x7 any ab at 100,50 160x100"));
  mouse(QEvent::MouseButtonRelease, QPointF(260, 150), Qt::LeftButton, Qt::NoButton);
  QTRY_COMPARE(shown(*p), QStringLiteral("20x6 any ab at 100,50 160x100"));  // the height derived again

  // Why there is nothing to show.
  form->Text3.setText(QString());
  // An empty width counts as a size that is not positive.
  QTRY_COMPARE(shown(*p), kNoSize);
  form->Check1.box()->click();  // the lock off: the sizes no longer enable Convert
  form->Text3.setText(QStringLiteral("20"));
  form->Text4.setText(QStringLiteral("6"));
  // Both sizes are valid again here, so the reason has moved on from the size to the disabled
  // button. Turning the lock back on makes the page return with no further typing.
  QTRY_COMPARE(shown(*p), kConvertDisabled);
  form->Check1.box()->click();
  QTRY_COMPARE(shown(*p), QStringLiteral("20x6 any ab at 100,50 160x100"));
  form->Text1.setText(form->Text1.Text() + QStringLiteral("x"));
  // Changing the path by one character is enough for the loaded picture to stop counting.
  QTRY_COMPARE(shown(*p), kNoPicture);

  // The reason is drawn, the stale art is not.
  const QImage view = p->Render();
  // A null image is accepted as well as one with a black corner.
  QVERIFY(view.isNull() || view.pixelColor(0, 0) == QColor(Qt::black));
}

// The same session, with the preview open and refreshing between the steps
// and without it, gives the same pages and the same states.
QStringList TestPreview::runSession(bool withPreview, QList<QByteArray>* pages) {
  // One entry is added to the states after each step, so two runs can be compared step by step.
  // The pages are collected separately, three in a run.
  QStringList states;
  if (withPreview && !openPreview()) return {"no preview"};
  const auto step = [&](const char* name) {
    // With the preview open, each step waits for its refresh, so the preview really works between
    // the inputs. A wait over 5000 ms adds an entry of its own, which makes the two lists differ.
    if (withPreview && !QTest::qWaitFor([&] { return !form->Preview()->Pending(); }, 5000))
      states << "preview did not refresh";
    QCoreApplication::processEvents();
    QString s = QString::fromLatin1(name) + u':' + state().join(u'|');
    // The scratch path appears in the text fields. It is replaced by a fixed word so that sessions
    // in different folders can compare as equal.
    states << s.replace(scratch->path(), QStringLiteral("SCRATCH"));
  };
  load(varied(64, 48));
  step("load");
  form->Text3.setText(QStringLiteral("30"));
  step("width");
  form->Option2.button()->click();
  step("colour");
  mouse(QEvent::MouseButtonPress, QPointF(10, 8), Qt::LeftButton, Qt::LeftButton);
  // The ten moves follow the line y = 0.8 x from the press at (10, 8) to the release at (50, 40),
  // with a step after each, so the preview refreshes during the drag and not just at its end.
  for (int x = 14; x <= 50; x += 4) {
    mouse(QEvent::MouseMove, QPointF(x, x * 0.8), Qt::NoButton, Qt::LeftButton);
    step("move");
  }
  mouse(QEvent::MouseButtonRelease, QPointF(50, 40), Qt::LeftButton, Qt::NoButton);
  step("release");
  form->Text2.setText(scratch->filePath(QStringLiteral("page.html")));
  form->Command4.click();
  *pages << readAll(form->Text2.Text());
  step("convert");
  form->Option3.button()->click();
  form->Text5.setText(QStringLiteral("漢a"));
  form->Command4.click();
  *pages << readAll(form->Text2.Text());
  step("custom");
  mouse(QEvent::MouseButtonPress, QPointF(5, 5), Qt::RightButton, Qt::RightButton);
  // With the lock off, the height typed next stands by itself and does not change the width.
  form->Check1.box()->click();
  form->Text4.setText(QStringLiteral("7"));
  form->Command4.click();
  *pages << readAll(form->Text2.Text());
  step("whole");
  return states;
}

// Values are listed in a fixed order and turned into text, so that a failed comparison can show
// which one differs. A new control or field that a session can change has to be added here, or
// sessionIsTheSame() and trueProportions() will not notice a change to it.
QStringList TestPreview::state() const {
  Form1& f = *form;  // read only; Panels() is not const
  QStringList s;
  for (const TextBox* t : {&f.Text1, &f.Text2, &f.Text3, &f.Text4, &f.Text5})
    s << t->Text() + (t->Enabled() ? "" : " (disabled)");
  for (const CommandButton* b : {&f.Command1, &f.Command3, &f.Command4}) s << QString::number(b->Enabled());
  for (const OptionButton* o : {&f.Option1, &f.Option2, &f.Option3}) s << QString::number(o->Value());
  s << QString::number(f.Check1.Value());
  s << QStringLiteral("%1,%2 %3x%4 %5")
           .arg(f.Shape1.Left())
           .arg(f.Shape1.Top())
           .arg(f.Shape1.Width())
           .arg(f.Shape1.Height())
           .arg(f.Shape1.Visible());
  s << f.StatusBar1.Panels(1).Text() << f.StatusBar1.Panels(2).Text();
  // These are the form's own working fields. A preview that disturbed them could leave the visible
  // controls the same and still alter the next input.
  s << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
           .arg(f.SyncingSize)
           .arg(f.KeepAspect)
           .arg(f.LastWidth.Text())
           .arg(f.LastHeight)
           .arg(f.Dragging)
           .arg(f.DragStartX)
           .arg(f.DragStartY);
  s << QStringLiteral("%1/%2 %3").arg(f.ProgressBar1.Value()).arg(f.ProgressBar1.Max()).arg(f.ProgressBar1.Visible());
  s << QStringLiteral("%1 %2 %3,%4").arg(f.HScroll1.Value()).arg(f.VScroll1.Value()).arg(f.Picture2.Left()).arg(f.Picture2.Top());
  return s;
}

void TestPreview::sessionIsTheSame() {
  QList<QByteArray> without, with;
  const QStringList alone = runSession(false, &without);
  // The second session needs a fresh window, or it would start with the picture, sizes and mode
  // the first one left. cleanup() closes this second window.
  closeWindow();
  openWindow();
  const QStringList watched = runSession(true, &with);
  QCOMPARE(watched, alone);
  QCOMPARE(with, without);
  QCOMPARE(with.size(), 3);
  // Equal lists could also come from two runs whose pages could not be read. The page's ending
  // rules that out.
  for (const QByteArray& page : with) QVERIFY(page.endsWith("</HTML>\n"));
  // The preview must have refreshed along the way, or the comparison would prove nothing. The drag
  // has ten moves, and the steps around it add more.
  QVERIFY(form->Preview()->Refreshes() > 10);
}

// ---- Drawing ---------------------------------------------------------------------

void TestPreview::zoom() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  load(varied(320, 240));
  // 400 columns make the art wider than the window at 100 %, which the scroll bar checks need.
  form->Text3.setText(QStringLiteral("400"));
  QTRY_COMPARE(p->art().columns, 400.0);
  const drawing::ArtPainter& painter = p->painter();
  QVERIFY(p->Fitting());
  const double fit = p->Zoom();
  QVERIFY(painter.Width(fit) <= p->ViewSize().width() && painter.Height(fit) <= p->ViewSize().height());
  // Fit is the largest scale that still fits: the art touches the view's limit in at least one
  // direction.
  QVERIFY(painter.Width(fit) == p->ViewSize().width() || painter.Height(fit) == p->ViewSize().height());

  p->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(p));
  QTest::keyClick(p, Qt::Key_Plus, Qt::ControlModifier);
  QVERIFY(!p->Fitting());
  QVERIFY(p->Zoom() > fit);
  // Two presses are needed to be clearly below the fit, because the first one undoes the step up
  // that was just made.
  QTest::keyClick(p, Qt::Key_Minus, Qt::ControlModifier);
  QTest::keyClick(p, Qt::Key_Minus, Qt::ControlModifier);
  QVERIFY(p->Zoom() < fit);
  p->SetZoom(1.0);
  QCOMPARE(p->Zoom(), 1.0);
  // Larger than the window: scroll bars, and the art scrolls under them.
  const auto* bars = p->findChild<QAbstractScrollArea*>();
  QVERIFY(bars);
  // The scroll range is in pixels: the art's width less the visible part. ViewSize() is read again
  // here because scroll bars that have appeared can take room from the view.
  QCOMPARE(bars->horizontalScrollBar()->maximum(), int(painter.Width(1.0)) - p->ViewSize().width());
  QVERIFY(bars->verticalScrollBar()->maximum() > 0);
  QTest::keyClick(p, Qt::Key_0, Qt::ControlModifier);
  QVERIFY(p->Fitting());
  // Exactly the first value again, so the room taken by scroll bars must be given back before the
  // fit is measured.
  QCOMPARE(p->Zoom(), fit);
  QCOMPARE(bars->horizontalScrollBar()->maximum(), 0);
}

// At fit the art is centred; a large grid is drawn as blocks of each cell's
// colour times its glyph's cover (never the whole colour), a small one as
// glyphs (full blocks here, whose centre is the colour).
void TestPreview::drawnAtFit_data() {
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QString>("custom");
  QTest::addColumn<bool>("glyphs");
  QTest::newRow("blocks") << "150" << "120" << CharMode::Color << "@" << false;
  // A full block fills its cell, so the pixel at the centre has the cell's exact colour although
  // the cell is drawn as a glyph. The two glyph rows have different shapes, so the spare room
  // falls on different sides.
  QTest::newRow("glyphs, wider than the art") << "6" << "3" << CharMode::ColorAnyChar << "█" << true;
  QTest::newRow("glyphs, taller than the art") << "30" << "3" << CharMode::ColorAnyChar << "█" << true;
}

void TestPreview::drawnAtFit() {
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(CharMode, mode);
  QFETCH(QString, custom);
  QFETCH(bool, glyphs);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  setUp(varied(300, 200), QRectF(0, 0, 300, 200), width, height, mode, custom);
  QTRY_VERIFY(!p->Pending());
  const drawing::ArtPainter& painter = p->painter();
  const double fit = p->Zoom();
  QCOMPARE(painter.DrawsGlyphs(fit), glyphs);
  const QImage view = p->Render();
  const double cellWidth = painter.CellWidth() * fit, cellHeight = painter.CellHeight() * fit;
  QVERIFY(cellWidth >= 1);
  const double left = std::floor((view.width() - double(painter.Width(fit))) / 2);
  const double top = std::floor((view.height() - double(painter.Height(fit))) / 2);
  QVERIFY(left > 0 || top > 0);
  const int columns = width.toInt(), rows = height.toInt();
  for (const QPoint cell : {QPoint(0, 0), QPoint(columns / 2, rows / 2), QPoint(columns - 1, rows - 1),
                            QPoint(columns / 7, rows * 5 / 6)}) {
    const QPoint centre(int(left + (cell.x() + 0.5) * cellWidth),
                        int(top + painter.Above() * fit + (cell.y() + 0.5) * cellHeight));
    const QColor shown(view.pixel(centre)), colour(preview::CellAt(p->art(), cell.y(), cell.x()).colour);
    if (glyphs) {
      QCOMPARE(shown, colour);
      continue;
    }
    // Each channel the same share of the colour's.
    const int most = std::max({colour.red(), colour.green(), colour.blue()});
    if (most == 0) {
      QCOMPARE(shown, QColor(Qt::black));
      continue;
    }
    const double share = std::max({shown.red(), shown.green(), shown.blue()}) / double(most);
    QVERIFY2(share > 0 && share < 1, qPrintable(QString::number(share)));
    for (const auto [drawn, of] : {std::pair{shown.red(), colour.red()}, std::pair{shown.green(), colour.green()},
                                   std::pair{shown.blue(), colour.blue()}})
      QVERIFY2(std::abs(drawn - of * share) <= 1.5,
               qPrintable(QStringLiteral("%1 for %2 at %3").arg(shown.name(), colour.name()).arg(share)));
  }
  // The ground around the art is black.
  QCOMPARE(view.pixel(0, 0), 0xFF000000u);
  QCOMPARE(view.pixel(view.width() - 1, view.height() - 1), 0xFF000000u);
}

// A monochrome block is as bright as its glyph's ink over the cell: the
// blocks at fit have the mean grey of the glyphs drawn at 100 %.
void TestPreview::monochromeBlocksAreTheInk() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  QImage white(40, 30, QImage::Format_RGB32);
  white.fill(Qt::white);  // every cell "@"
  setUp(white, QRectF(0, 0, 40, 30), "150", "120", CharMode::Monochrome, "@");
  QTRY_VERIFY(!p->Pending());
  QVERIFY(!p->painter().DrawsGlyphs(p->Zoom()));
  const QImage view = p->Render();
  const QRgb block = view.pixel(view.width() / 2, view.height() / 2);
  QCOMPARE(qRed(block), qGreen(block));
  QVERIFY(qRed(block) > 16);

  drawing::ArtPainter painter(p->painter().face());
  painter.SetJob(p->art().job, p->art().cellText);
  const QImage glyphs = painter.Picture();
  QCOMPARE(glyphs.format(), QImage::Format_Grayscale8);
  double ink = 0;
  for (int y = 0; y < glyphs.height(); ++y)
    for (int x = 0; x < glyphs.width(); ++x) ink += glyphs.constScanLine(y)[x];
  const double mean = ink / (double(glyphs.width()) * glyphs.height());
  QVERIFY2(std::abs(mean - qRed(block)) <= 1.0, qPrintable(QStringLiteral("blocks %1, glyphs %2").arg(qRed(block)).arg(mean)));

  // For every glyph of the ramp: exactly the ink of one row of twenty of it
  // at 100 %, rounded.
  const page::CellWriter cells(CharMode::Monochrome, "@");
  QString seen;
  for (int grey = 0; grey < 256; ++grey) {
    const char glyph = cells.LookOf(qRgb(grey, grey, grey), true).glyph;
    if (seen.contains(QLatin1Char(glyph))) continue;
    seen += QLatin1Char(glyph);
    QImage plain(40, 30, QImage::Format_RGB32);
    plain.fill(qRgb(grey, grey, grey));
    setUp(plain, QRectF(0, 0, 40, 30), "20", "1", CharMode::Monochrome, "@");
    QTRY_VERIFY(!p->Pending());
    painter.SetJob(p->art().job, p->art().cellText);
    const QImage row = painter.Picture();
    QCOMPARE(row.height(), int(painter.CellHeight()) + painter.Above() + painter.Below());
    double rowInk = 0;  // over the cells, and what their glyphs reach beyond them
    for (int x = 0; x < row.width(); ++x)
      for (int y = 0; y < row.height(); ++y) rowInk += row.constScanLine(y)[x];
    p->SetZoom(4.0 / painter.CellHeight());  // rows of four pixels: blocks
    QVERIFY(!p->painter().DrawsGlyphs(p->Zoom()));
    const QImage small = p->Render();
    QVERIFY2(qRed(small.pixel(small.width() / 2, small.height() / 2)) ==
                 int(std::lround(rowInk / (double(row.width()) * painter.CellHeight()))),
             qPrintable(QStringLiteral("'%1': block %2, glyphs %3")
                            .arg(QLatin1Char(glyph))
                            .arg(qRed(small.pixel(small.width() / 2, small.height() / 2)))
                            .arg(rowInk / (double(row.width()) * painter.CellHeight()))));
  }
  QCOMPARE(seen.size(), 9);  // the whole ramp
}

// From afar the art is as bright as its glyphs: zoomed out (glyphs drawn
// small, or blocks), the view's mean over the art's cells is the mean of the
// glyphs drawn at 100 %, in the browser's view and in true proportions, for
// a dense glyph and a sparse one; a page of かもじ fitted is not blocks of its
// colour.
void TestPreview::fromAfarAsBrightAsTheGlyphs_data() {
  QTest::addColumn<bool>("trueProportions");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("width");
  QTest::addColumn<double>("zoom");  // 0: fitted
  for (const bool shape : {false, true}) {
    const char* view = shape ? "true proportions" : "browser";
    for (const char* glyph : {"@", "."})
      for (const double zoom : {0.8, 0.5, 0.25})
        QTest::addRow("%s, '%s' at %g %%", view, glyph, zoom * 100) << shape << glyph << "40" << zoom;
    QTest::addRow("%s, かもじ fitted", view) << shape << "かもじ" << "80" << 0.0;
  }
}

void TestPreview::fromAfarAsBrightAsTheGlyphs() {
  QFETCH(bool, trueProportions);
  QFETCH(QString, text);
  QFETCH(QString, width);
  QFETCH(double, zoom);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  p->SetTrueProportions(trueProportions);
  QImage white(320, 240, QImage::Format_RGB32);
  white.fill(Qt::white);
  load(white);
  form->Text5.setText(text);
  form->Text3.setText(width);
  QTRY_VERIFY(!p->Pending());
  if (zoom > 0) p->SetZoom(zoom);
  const drawing::ArtPainter& painter = p->painter();
  const double scale = p->Zoom();
  QVERIFY2(painter.Width(scale) <= p->ViewSize().width() && painter.Height(scale) <= p->ViewSize().height(),
           "the whole art in view");
  // The mean over the cells of all the light, the ink beyond them included.
  const auto mean = [&](const QImage& image, double s, int* full) {
    double light = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(image.pixel(x, y));
        light += grey;
        if (full) *full += grey == 255;
      }
    return light / (double(painter.Width(s)) * painter.CellHeight() * painter.Rows() * s);
  };
  drawing::ArtPainter large(painter.face());
  large.SetJob(p->art().job, p->art().cellText);
  const double glyphs = mean(large.Picture(), 1.0, nullptr);
  int full = 0;
  const double far = mean(p->Render(), scale, &full);
  const QString said = QStringLiteral("%1 at %2 %% (%3), %4 at 100 %")
                           .arg(far)
                           .arg(scale * 100)
                           .arg(QLatin1String(painter.DrawsGlyphs(scale) ? "glyphs" : "blocks"))
                           .arg(glyphs);
  QVERIFY2(glyphs > 2, qPrintable(said));
  QVERIFY2(std::abs(far - glyphs) <= 0.15 * glyphs + 1, qPrintable(said));
  // Most of the art is not lit as brightly as a glyph's core.
  QVERIFY2(full < 0.5 * double(painter.Width(scale)) * double(painter.Height(scale)), qPrintable(said));
}

// ---- Taking the art out ----------------------------------------------------------

void TestPreview::copies_data() {
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QString>("custom");
  QTest::addColumn<QString>("text");
  // 3 x 2 cells over the 4 x 3 picture below.
  QTest::newRow("monochrome") << CharMode::Monochrome << "@" << " /@\n:|#\n";
  // In colour the plain text still uses the brightness glyphs, not the "@" of the page, because
  // text has no colours to carry the picture.
  QTest::newRow("colour") << CharMode::Color << "@" << " /@\n:|#\n";
  // The whole custom text is repeated in each cell, so a row of three cells has six characters.
  QTest::newRow("custom text") << CharMode::ColorAnyChar << "漢x" << "漢x漢x漢x\n漢x漢x漢x\n";
}

void TestPreview::copies() {
  QFETCH(CharMode, mode);
  QFETCH(QString, custom);
  QFETCH(QString, text);
  // Sums of the sampled colours: 0, 383, 765 / 255, 300, 650.
  QImage picture(4, 3, QImage::Format_RGB32);
  // The columns sampled are 0, 1 and 3 and the rows 0 and 2: steps of 4/3 and 3/2 give 0, 1.33,
  // 2.67 and 0, 1.5, rounded to the nearest. The pixels between are nearly black, so a sample that
  // lands on one changes the expected text.
  const QRgb colours[3][4] = {{qRgb(0, 0, 0), qRgb(255, 128, 0), qRgb(9, 9, 9), qRgb(255, 255, 255)},
                              {qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3), qRgb(4, 4, 4)},
                              {qRgb(85, 85, 85), qRgb(100, 100, 100), qRgb(7, 7, 7), qRgb(250, 200, 200)}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) picture.setPixel(x, y, colours[y][x]);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  setUp(picture, QRectF(0, 0, 4, 3), "3", "2", mode, custom);
  QTRY_VERIFY(!p->Pending());
  // Emptied first, so that text left by an earlier copy cannot satisfy the checks.
  QGuiApplication::clipboard()->clear();
  p->Copy();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  QVERIFY(data);
  QCOMPARE(data->text(), text);
  // The HTML on the clipboard has to be the converted page byte for byte. The copy is made before
  // convert() runs, so it does not depend on a page having been written.
  QCOMPARE(data->data(QStringLiteral("text/html")), readAll(convert()));
  QCOMPARE(messages, QStringList());
}

void TestPreview::copyTooLarge() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  // 3000 x 800 colour cells of 30 bytes: 72 MB.
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), "3000", "800", CharMode::Color, "@");
  QTRY_VERIFY(!p->Pending());
  QVERIFY(p->art().HasCells());
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  p->Copy();
  QCOMPARE(messages, QStringList{QStringLiteral("ページが大きすぎてクリップボードにコピーできません（64 MiB まで）")});
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// In colour a glyph's every pixel is its cell's colour at the ink's cover:
// the same share of red, green and blue, rounded, over the black ground.
void TestPreview::glyphsKeepTheirColour() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  // In the system's fixed-width font, as a browser shows the page's PRE.
  QCOMPARE(p->painter().face().font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  QImage plain(40, 30, QImage::Format_RGB32);
  plain.fill(qRgb(200, 100, 50));
  setUp(plain, QRectF(0, 0, 40, 30), "10", "3", CharMode::Color, "@");
  QTRY_VERIFY(!p->Pending());
  p->SetZoom(2.0);
  QVERIFY(p->painter().DrawsGlyphs(p->Zoom()));
  // Holds the colour for each of the 256 levels of cover. At 128 it is (100, 50, 25), from 100.4,
  // 50.2 and 25.1.
  QSet<QRgb> inks;
  for (int a = 0; a <= 255; ++a)
    inks.insert(qRgb(int(std::lround(200 * a / 255.0)), int(std::lround(100 * a / 255.0)), int(std::lround(50 * a / 255.0))));
  const QImage view = p->Render();
  int edges = 0;
  for (int y = 0; y < view.height(); ++y)
    for (int x = 0; x < view.width(); ++x) {
      const QRgb c = view.pixel(x, y) | 0xFF000000u;
      // Antialiasing with a separate cover for each channel would give coloured fringes, which are
      // not in the set, so a single such pixel fails the test.
      QVERIFY2(inks.contains(c), qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(c, 8, 16)));
      // Counts the pixels that are neither ground nor full ink; the condition adds 1 or 0.
      edges += c != qRgb(0, 0, 0) && c != qRgb(200, 100, 50);
    }
  QVERIFY(edges > 0);  // the glyphs' edges are drawn at part cover
}

// The view's menu offers the window's actions, in order; copy and save only
// while there is a page. Read from the open menu, which is then closed.
void TestPreview::menuOffersTheActions() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  p->show();
  QVERIFY(QTest::qWaitForWindowExposed(p));
  auto* view = p->findChild<QAbstractScrollArea*>();
  QVERIFY(view);
  const auto offered = [&] {
    QStringList items;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (const QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
      menu->close();
    });
    poll.start(5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), view->viewport()->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(view->viewport(), &event);  // returns once the menu is closed
    return items;
  };
  const QStringList zooms{"-", "拡大", "縮小", "ウィンドウに合わせる", "-", "縦横比を保つ", "調整パネル"};
  QCOMPARE(offered(), QStringList({"コピー (off)", "保存… (off)"}) + zooms);
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), "20", "6", CharMode::Color, "@");
  QTRY_VERIFY(!p->Pending());
  QCOMPARE(offered(), QStringList({"コピー", "保存…"}) + zooms);
}

// When the page goes (its size cleared), the view has nothing to scroll: the
// art that was shown before is not measured at the reason's zoom.
void TestPreview::nothingToScrollWithoutAPage() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), "200", "80", CharMode::Color, "@");
  QTRY_VERIFY(!p->Pending());
  QVERIFY(p->Fitting());
  auto* view = p->findChild<QAbstractScrollArea*>();
  QVERIFY(view);
  // Clearing the width removes the page while the view is at fit with a large grid, 200 x 80, just
  // drawn.
  form->Text3.setText(QString());
  QTRY_COMPARE(shown(*p), kNoSize);
  QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
  QCOMPARE(view->verticalScrollBar()->maximum(), 0);
}

// The preview opens beside the window where the screen has room for it, and
// inside the screen where it has not (Qt's offscreen screen, 800 x 600, is
// too narrow for the two side by side), wherever the window stands.
void TestPreview::placedOnTheScreen() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  const QScreen* screen = form->screen();
  QVERIFY(screen);
  const QRect room = screen->availableGeometry();
  // The window is tried at both ends of the screen. QRect::right() is the last pixel inside, so 1
  // is added: on a screen of 800 from 0 it is 799, and the window starts at 800 less its frame's
  // width.
  for (const int x : {room.left(), room.right() + 1 - form->frameGeometry().width()}) {
    form->move(x, room.top());
    p->PlaceBeside(*form);
    const QRect placed(p->pos(), QSize(PreviewWindow::kFirstWidth, PreviewWindow::kFirstHeight));
    QVERIFY2(room.contains(placed), qPrintable(QStringLiteral("window at %1: preview at %2, %3").arg(x).arg(placed.left()).arg(placed.top())));
  }
}

void TestPreview::savesPicture() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  // Full blocks in colour: the centre of each cell is its colour.
  const QImage picture = varied(3, 2);
  setUp(picture, QRectF(0, 0, 3, 2), "3", "2", CharMode::ColorAnyChar, QStringLiteral("█"));
  form->Text2.setText(scratch->filePath(QStringLiteral("cat.html")));
  QTRY_VERIFY(!p->Pending());
  CommonDialog::OpenRequest asked;
  const QString target = scratch->filePath(QStringLiteral("chosen.png"));
  p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest& request) {
    asked = request;
    return std::optional<QString>(target);
  });
  p->Save();
  QCOMPARE(messages, QStringList());
  QVERIFY(asked.save);
  QCOMPARE(asked.fileName, scratch->filePath(QStringLiteral("cat.png")));

  const QImage saved(target);
  QVERIFY(!saved.isNull());
  // Drawn as the web page draws it: cells twice as tall as wide.
  drawing::ArtPainter painter(drawing::Face::True());
  painter.SetJob(p->art().job, p->art().cellText);
  QCOMPARE(saved.size(), QSize(int(painter.Width(1.0)), int(painter.Height(1.0))));
  // Rows and columns of cells whose size may have a fraction (a face's
  // advance at 12 pixels), each
  // edge on the nearest pixel, with room above and below for what the glyphs reach beyond them.
  QCOMPARE(saved.height(), int(std::floor(2 * painter.CellHeight() + 0.5)) + painter.Above() + painter.Below());
  QCOMPARE(saved.width(), int(std::floor(3 * painter.CellWidth() + 0.5)));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const QPoint centre(int((x + 0.5) * painter.CellWidth()), int(painter.RowTop(y) + 0.5 * painter.CellHeight()));
      QCOMPARE(saved.pixel(centre), picture.pixel(x, y));
    }
  // Nothing is left beside it.
  QCOMPARE(QDir(scratch->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"chosen.png"});
}

void TestPreview::savingRefused_data() {
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("custom");
  QTest::addColumn<QString>("target");  // what the dialog gives; empty: cancelled
  QTest::addColumn<QString>("message");
  QTest::addColumn<double>("memory");  // what the process may still take; 0: as it is
  QTest::newRow("wider than 32767 pixels") << "7000" << "@" << "x.png"
                                           << "画像が大きすぎて保存できません（一辺 32767 ピクセルまで）" << 0.0;
  QTest::newRow("no width") << "5" << "" << "x.png" << "保存する画像がありません（幅か高さが 0 です）" << 0.0;
  QTest::newRow("cancelled") << "5" << "@" << "" << "" << 0.0;
  QTest::newRow("missing folder") << "5" << "@" << "missing/x.png" << "保存先のファイル名が不正かファイルに書きこみできません"
                                  << 0.0;
  QTest::newRow("a folder") << "5" << "@" << "." << "保存先のファイル名が不正かファイルに書きこみできません" << 0.0;
  QTest::newRow("no memory for it") << "5" << "@" << "x.png" << "メモリが足りないため保存できません" << 1000.0;
  const QString textRefused = QStringLiteral("任意文字に保存できない文字（改行などの制御文字、非文字）が含まれているため保存できません");
  QTest::newRow("an escape in the custom text") << "5" << "a\x1B[2J" << "x.svg" << textRefused << 0.0;
  QTest::newRow("a noncharacter in the custom text") << "5" << "a\uFFFF" << "x.svg" << textRefused << 0.0;
}

void TestPreview::savingRefused() {
  QFETCH(QString, width);
  QFETCH(QString, custom);
  QFETCH(QString, target);
  QFETCH(QString, message);
  QFETCH(double, memory);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), width, "4", CharMode::ColorAnyChar, custom);
  QTRY_VERIFY(!p->Pending());
  p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest&) {
    return target.isEmpty() ? std::nullopt : std::optional<QString>(scratch->filePath(target));
  });
  base::SetMemoryCeiling(memory);
  p->Save();
  base::SetMemoryCeiling(0);
  QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
  QCOMPARE(QDir(scratch->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A save whose writing fails half-way (the disk, or here a limit on a file's
// size, refuses the rest) says it could not save, and leaves the file it was
// to replace as it was, with nothing beside it.
void TestPreview::saveFailingHalfWay_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<CharMode>("mode");
  for (const formats::Info& info : formats::Table()) {
    QTest::addRow("%s, colour", info.name) << QString::fromLatin1(info.name) << CharMode::Color;
    QTest::addRow("%s, custom text", info.name) << QString::fromLatin1(info.name) << CharMode::ColorAnyChar;
  }
}

void TestPreview::saveFailingHalfWay() {
  QFETCH(QString, format);
  QFETCH(CharMode, mode);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  load(varied(200, 150));
  form->Text5.setText(QStringLiteral("か<&"));
  selectMode(mode);
  form->Text3.setText(QStringLiteral("120"));
  QTRY_VERIFY(!p->Pending());
  const formats::Info& info = *formats::Find(format);
  const QString target = scratch->filePath(QStringLiteral("saved.") + QLatin1String(info.extension));
  p->SaveDialog().setPresenter([&, index = tableIndex(info.kind)](QWidget*, const CommonDialog::OpenRequest& request) {
    request.chosenFilter = index + 1;
    return std::optional<QString>(target);
  });
  // Its whole size first; then half of it is all a file may take.
  p->Save();
  QCOMPARE(messages, QStringList());
  const qint64 whole = QFileInfo(target).size();
  QVERIFY2(whole > 4096, qPrintable(QString::number(whole)));
  QFile old(target);
  QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate) && old.write("the old file") == 12);
  old.close();
  rlimit limit{};
  QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit saved = limit;
  limit.rlim_cur = rlim_t(whole / 2);
  QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  p->Save();
  QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  QCOMPARE(messages, QStringList{QStringLiteral("保存できませんでした")});
  QCOMPARE(readAll(target), QByteArray("the old file"));
  QCOMPARE(QDir(scratch->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("saved")),
           QStringList{QFileInfo(target).fileName()});
}

// The save writes what the converter writes for the same job, in each format.
void TestPreview::savesEveryFormat_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QString>("custom");
  // The rows come from the format table, so a format added there is tested without a change here.
  for (const formats::Info& info : formats::Table()) {
    const QString name = QLatin1String(info.name);
    QTest::addRow("%s, colour", info.name) << name << CharMode::Color << "@";
    QTest::addRow("%s, custom text", info.name) << name << CharMode::ColorAnyChar << "か<&";
  }
  QTest::newRow("png, monochrome") << "png" << CharMode::Monochrome << "@";
}

void TestPreview::savesEveryFormat() {
  QFETCH(QString, format);
  QFETCH(CharMode, mode);
  QFETCH(QString, custom);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  showForSave(mode, custom);
  QTRY_VERIFY(!p->Pending());
  const formats::Info& info = *formats::Find(format);
  const int index = tableIndex(info.kind);
  CommonDialog::OpenRequest asked;
  const QString target = scratch->filePath(QStringLiteral("saved"));  // the extension follows the file type
  p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest& request) {
    asked = request;
    request.chosenFilter = index + 1;
    return std::optional<QString>(target);
  });
  p->Save();
  QCOMPARE(messages, QStringList());
  QCOMPARE(asked.entries.size(), qsizetype(formats::Table().size()));
  QCOMPARE(asked.entries[index].patterns, QStringList{QStringLiteral("*.") + QLatin1String(info.extension)});
  const QString saved = target + u'.' + QLatin1String(info.extension);

  QByteArray converted;
  convertedAlike(format, mode, custom, {}, &converted);
  if (QTest::currentTestFailed()) return;
  const QByteArray bytes = readAll(saved);
  QVERIFY(bytes.size() > 100);
  QCOMPARE(bytes, converted);
  if (format == QLatin1String("page")) QCOMPARE(bytes, readAll(convert()));
}

// The save through the real dialog (Qt's own), driven as a user drives it:
// the type picked from its list, a name typed, the Save button. The type
// decides the format whatever the name says, a name without that type's
// extension gets it, and the dialog opens again on that type, proposing the
// converter's name for it.
void TestPreview::realDialogSavesTheTypeChosen_data() {
  QTest::addColumn<int>("type");  // its place in the table
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("saved");
  QTest::addColumn<QString>("proposed");  // when the dialog opens again
  const auto& table = formats::Table();
  for (size_t i = 0; i < table.size(); ++i) {
    const formats::Info& info = table[i];
    const QString extension = QLatin1String(info.extension);
    const QString proposed = info.kind == formats::Kind::Web ? QStringLiteral("picture.web.html")
                             : info.kind == formats::Kind::Png ? QStringLiteral("picture.art.png")
                                                               : "picture." + extension;
    QTest::addRow("%s, a name without an extension", info.name) << int(i) << "x" << "x." + extension << proposed;
    QTest::addRow("%s, a name of another type", info.name)
        << int(i) << "x.png" << (info.kind == formats::Kind::Png ? "x.png" : "x.png." + extension) << proposed;
  }
}

void TestPreview::realDialogSavesTheTypeChosen() {
  QFETCH(int, type);
  QFETCH(QString, typed);
  QFETCH(QString, saved);
  QFETCH(QString, proposed);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  load(varied(40, 30));
  form->Text3.setText(QStringLiteral("24"));
  QTRY_VERIFY(!p->Pending());

  int round = 0;
  int reopenedOn = -1;
  QString reopenedWith;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!types || !name || !buttons) return;
    if (round++ == 0) {
      types->setCurrentIndex(type);
      emit types->activated(type);  // as a choice from the list
      name->setText(typed);
      buttons->button(QDialogButtonBox::Save)->click();
    } else {
      reopenedOn = types->currentIndex();
      reopenedWith = name->text();
      dialog->reject();
    }
  });
  poll.start();
  // Never left waiting on a modal dialog: it is closed from the window's thread.
  Watchdog dialogWatch("the real save dialog", 5, [] {
    QMetaObject::invokeMethod(qApp, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    }, Qt::QueuedConnection);
  });
  p->Save();
  QCOMPARE(round, 1);
  p->Save();  // opened again, and cancelled
  dialogWatch.stop();
  QVERIFY2(!dialogWatch.fired(), dialogWatch.message().constData());
  QCOMPARE(round, 2);
  QCOMPARE(messages, QStringList());
  QCOMPARE(reopenedOn, type);
  QCOMPARE(reopenedWith, proposed);

  // The bytes of the type chosen: what a save of that type under a name of its own writes.
  p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest& request) {
    request.chosenFilter = type + 1;
    return std::optional<QString>(scratch->filePath(QStringLiteral("reference")));
  });
  p->Save();
  const QString reference = "reference." + QLatin1String(formats::Table()[size_t(type)].extension);
  QCOMPARE(QDir(scratch->path()).entryList({"x*"}, QDir::Files), QStringList{saved});
  const QByteArray bytes = readAll(scratch->filePath(saved));
  QVERIFY(bytes.size() > 100);
  QCOMPARE(bytes, readAll(scratch->filePath(reference)));
}

// A name the save gave its extension to is asked about before a file of
// that name is replaced, as the dialog asks about the name it was given.
void TestPreview::asksBeforeTheNameWithItsExtension() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), "20", "6", CharMode::Color, "@");
  QTRY_VERIFY(!p->Pending());
  const QString existing = scratch->filePath(QStringLiteral("x.svg"));
  QFile old(existing);
  QVERIFY(old.open(QIODevice::WriteOnly) && old.write("kept") == 4);
  old.close();
  p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest& request) {
    request.chosenFilter = tableIndex(formats::Kind::Svg) + 1;
    return std::optional<QString>(scratch->filePath(QStringLiteral("x")));
  });
  for (const bool answer : {false, true}) {
    QStringList asked;
    p->Ask = [&](const QString& question) {
      asked << question;
      return answer;
    };
    p->Save();
    p->Ask = nullptr;
    QCOMPARE(asked, QStringList{QStringLiteral("x.svg は既に存在します。置き換えますか？")});
    QCOMPARE(readAll(existing).startsWith("<?xml"), answer);
  }
  QCOMPARE(messages, QStringList());
}

// A save stopped while it writes, however it is stopped, writes nothing.
void TestPreview::cancelledSaveWritesNothing_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("by the window") << "window";
  QTest::newRow("by the progress dialog's button") << "button";
  QTest::newRow("by closing the window") << "close";
}

void TestPreview::cancelledSaveWritesNothing() {
  QFETCH(QString, how);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), "400", "300", CharMode::Color, "@");
  QTRY_VERIFY(!p->Pending());
  p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest&) {
    return std::optional<QString>(scratch->filePath(QStringLiteral("x.png")));
  });
  bool started = false;
  p->SaveStarted = [&] {
    started = true;
    QVERIFY(p->Saving());
    if (how == QLatin1String("window")) {
      p->CancelSave();
    } else if (how == QLatin1String("close")) {
      p->close();
    } else {
      // The button a user presses, on the dialog that shows while it lasts.
      QProgressDialog* dialog = p->findChild<QProgressDialog*>();
      QVERIFY(dialog);
      QPushButton* button = nullptr;
      for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("キャンセル")) button = b;
      QVERIFY(button);
      button->click();
    }
  };
  p->Save();
  p->SaveStarted = nullptr;
  QVERIFY(started);
  QVERIFY(!p->Saving());
  QCOMPARE(messages, QStringList());
  QCOMPARE(QDir(scratch->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestPreview::asksBeforeALargePicture() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  // 2000 x 1000 cells: 12000 x 12000 pixels in a face of 6 x 12 pixel cells,
  // about as many in any other the machine may draw the PNG in.
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), "2000", "1000", CharMode::Color, "@");
  QTRY_VERIFY(!p->Pending());
  drawing::ArtPainter painter(drawing::Face::True());
  painter.SetJob(p->art().job, p->art().cellText);
  const qint64 width = painter.Width(1.0), height = painter.Height(1.0);
  QVERIFY2(double(width) * double(height) > preview::SaveJob::kAskAbovePixels,
           qPrintable(QStringLiteral("%1 x %2").arg(width).arg(height)));
  p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest&) {
    return std::optional<QString>(scratch->filePath(QStringLiteral("x.png")));
  });
  QStringList asked;
  p->Ask = [&](const QString& question) {
    asked << question;
    return false;
  };
  p->Save();
  p->Ask = nullptr;
  QCOMPARE(asked.size(), 1);
  const QString size = QStringLiteral("%1 × %2 ピクセル（%3 メガピクセル）")
                           .arg(width)
                           .arg(height)
                           .arg(std::llround(double(width) * double(height) / 1e6));
  QVERIFY2(asked[0].contains(size), qPrintable(asked[0] + QStringLiteral(" (expected ") + size + u')'));
  QCOMPARE(QDir(scratch->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestPreview::escapeCloses() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  p->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(p));
  // Other keys, and Esc with a modifier, leave it open.
  QTest::keyClick(p, Qt::Key_A);
  QTest::keyClick(p, Qt::Key_Escape, Qt::ShiftModifier);
  QVERIFY(p->isVisible());
  QTest::keyClick(p, Qt::Key_Escape);
  QVERIFY(!p->isVisible());
  QVERIFY(!form->PreviewButton()->isChecked());
}

// Ctrl++ from fit goes to the next zoom step above the fit's scale, a round
// one, and Ctrl+- from there to the step below the fit.
void TestPreview::zoomStepsFromFit() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  load(varied(320, 240));
  form->Text3.setText(QStringLiteral("31"));
  QTRY_COMPARE(p->art().columns, 31.0);
  const double fit = p->Zoom();
  // The test needs a fit that is above 100 % and not a whole percentage, or there would be no
  // difference between stepping from the fit and stepping from a zoom step.
  QVERIFY(fit > 1 && std::abs(fit * 100 - std::round(fit * 100)) > 0.01);  // not a step itself
  p->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(p));
  QTest::keyClick(p, Qt::Key_Plus, Qt::ControlModifier);
  const double above = p->Zoom();
  // The next step must be near: less than 30 % above the fit, and below it by no more than the
  // same factor.
  QVERIFY(above > fit && above < fit * 1.3);
  QCOMPARE(std::round(above * 100), above * 100);
  QTest::keyClick(p, Qt::Key_Minus, Qt::ControlModifier);
  const double below = p->Zoom();
  QVERIFY(below < fit && below > fit / 1.3);
  QCOMPARE(std::round(below * 100), below * 100);
  QTest::keyClick(p, Qt::Key_0, Qt::ControlModifier);
  QVERIFY(p->Fitting());
  QTest::keyClick(p, Qt::Key_Minus, Qt::ControlModifier);
  // The step down from the fit itself is the one reached from the step above it, so the fit adds
  // no step of its own.
  QCOMPARE(p->Zoom(), below);
}

// Ctrl+- from the largest zoom visits every step down to the smallest, and
// Ctrl++ the same steps back up: halvings below 25 %, whole percentages
// (and thirds) from there, 100 % among them, 1/1024 and 16 times the ends.
void TestPreview::everyZoomStepInTurn() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  load(varied(320, 240));
  form->Text3.setText(QStringLiteral("31"));
  QTRY_COMPARE(p->art().columns, 31.0);
  p->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(p));
  p->SetZoom(16);
  QList<double> down{p->Zoom()};
  for (int k = 0; k < 100; ++k) {
    QTest::keyClick(p, Qt::Key_Minus, Qt::ControlModifier);
    if (p->Zoom() == down.last()) break;
    down << p->Zoom();
  }
  QList<double> up{down.last()};
  for (int k = 0; k < 100; ++k) {
    QTest::keyClick(p, Qt::Key_Plus, Qt::ControlModifier);
    if (p->Zoom() == up.last()) break;
    up << p->Zoom();
  }
  std::reverse(up.begin(), up.end());
  QCOMPARE(up, down);
  QCOMPARE(down.first(), 16.0);
  QCOMPARE(down.last(), 1.0 / 1024);
  QVERIFY(down.contains(1.0));
  for (qsizetype k = 0; k + 1 < down.size(); ++k) {
    const double step = down[k], next = down[k + 1];
    QVERIFY2(next < step, qPrintable(QString::number(step)));
    if (step <= 0.25) QCOMPARE(next, step / 2);
    else
      QVERIFY2(std::abs(step * 100 - std::round(step * 100)) < 1e-9 || std::abs(step * 3 - std::round(step * 3)) < 1e-9,
               qPrintable(QString::number(step)));
  }
}

// The view in true proportions: cells twice as tall as wide, as the PNG; the
// main window is not touched.
void TestPreview::trueProportions() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  load(varied(320, 240));
  QTRY_VERIFY(!p->Pending());
  const QStringList before = state();
  const double pageRow = p->painter().CellHeight();
  QVERIFY(!p->TrueProportions());
  p->SetTrueProportions(true);
  QVERIFY(p->TrueProportions());
  QCOMPARE(p->painter().CellHeight(), 2 * p->painter().CellWidth());
  QVERIFY(p->painter().CellHeight() != pageRow);
  // The art keeps the picture's proportions: 50 columns by the rows the aspect lock gives.
  const double shape = double(p->painter().Width(1.0)) / double(p->painter().Height(1.0));
  QVERIFY2(std::abs(shape / (320.0 / 240.0) - 1) < 0.05, qPrintable(QString::number(shape)));
  QVERIFY(p->findChild<QStatusBar*>()->findChild<QLabel*>()->text().contains(QStringLiteral("縦横比を保つ")));
  QCOMPARE(state(), before);
  p->SetTrueProportions(false);
  QCOMPARE(p->painter().CellHeight(), pageRow);
}

// A browser's line grows to the tallest face it uses: a custom text that the
// fixed-width face lacks is drawn in a fallback face, and a row is as tall as
// the tallest of the faces its glyphs take (each face's ascent and descent
// on whole pixels): taller than a Latin row where the fallback is taller
// (DejaVu Sans Mono beside Noto Sans CJK), as tall where it is not (Noto Sans
// Mono beside it, or no face with kana at all).
void TestPreview::rowsAsTallAsTheTallestFace() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  const QFont face = p->painter().face().font;
  if (QRawFont::fromFont(face).supportsCharacter(U'か'))
    QSKIP("the fixed-width face has kana of its own");
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), "10", "5", CharMode::ColorAnyChar, "@");
  QTRY_VERIFY(!p->Pending());
  const double latin = p->painter().CellHeight();
  const QString text = QStringLiteral("かもじ");
  form->Text5.setText(text);
  QTRY_VERIFY(!p->Pending());

  // The faces each character is drawn in, measured large so that no hinting
  // of the small size moves their lines.
  constexpr double kLarge = 100;
  const auto rounded = [&](QRawFont raw) {
    raw.setPixelSize(face.pixelSize() * kLarge);
    return std::pair{std::round(raw.ascent() / kLarge), std::round(raw.descent() / kLarge)};
  };
  const QRawFont primary = QRawFont::fromFont(face);
  auto [top, bottom] = rounded(primary);
  QVERIFY(top > 0 && bottom >= 0);
  QRawFont large = primary;
  large.setPixelSize(face.pixelSize() * kLarge);
  const double leading = std::round(large.leading() / kLarge);
  QCOMPARE(latin, top + bottom + leading);
  QStringList faces;
  for (const QChar c : text) {
    QTextLayout layout(QString(c), face);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      const auto [ascent, descent] = rounded(run.rawFont());
      top = std::max(top, ascent);
      bottom = std::max(bottom, descent);
      faces << QStringLiteral("%1 %2 + %3").arg(run.rawFont().familyName()).arg(ascent).arg(descent);
    }
  }
  QVERIFY2(p->painter().CellHeight() == top + bottom + leading,
           qPrintable(QStringLiteral("%1 against %2 (Latin %3; %4)")
                          .arg(p->painter().CellHeight())
                          .arg(top + bottom + leading)
                          .arg(latin)
                          .arg(faces.join(QStringLiteral(", ")))));
}

// The glyph images of one scale stay while a view is drawn, however many
// scales were drawn before: the same view drawn again is the same.
void TestPreview::glyphsAtManyScales() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  setUp(varied(40, 30), QRectF(0, 0, 40, 30), "20", "10", CharMode::Color, "@");
  QTRY_VERIFY(!p->Pending());
  drawing::ArtPainter painter(p->painter().face());
  painter.SetJob(p->art().job, p->art().cellText);
  QImage first(200, 120, QImage::Format_RGB32), again(200, 120, QImage::Format_RGB32), other(200, 120, QImage::Format_RGB32);
  painter.Paint(1.0, 0, 0, first);
  for (const double scale : {1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0}) {
    QVERIFY(painter.DrawsGlyphs(scale));
    painter.Paint(scale, 0, 0, other);
  }
  painter.Paint(1.0, 0, 0, again);
  QCOMPARE(again, first);
}

// A custom text too wide to draw whole (the window takes 32767 characters)
// is still measured, in either shape: the light of its blocks is that of as
// many of its characters' blocks, spread over its larger cell.
void TestPreview::aLongTextLitAsItsCharacters() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  QImage white(40, 30, QImage::Format_RGB32);
  white.fill(Qt::white);
  setUp(white, QRectF(0, 0, 40, 30), "3", "2", CharMode::ColorAnyChar, "@");
  QTRY_VERIFY(!p->Pending());
  // The brightest pixel of the blocks, and the cell's area at 100 %.
  const auto blocks = [&](const drawing::Face& face, const QString& text) {
    drawing::ArtPainter painter(face);
    painter.SetJob(p->art().job, text);
    const double scale = 2 / painter.CellHeight();  // rows of two pixels: blocks
    QImage view(16, 16, QImage::Format_RGB32);
    painter.Paint(scale, 0, 0, view);
    int most = 0;
    for (int y = 0; y < view.height(); ++y)
      for (int x = 0; x < view.width(); ++x) most = std::max(most, qGray(view.pixel(x, y)));
    return std::pair{painter.DrawsGlyphs(scale) ? -1 : most, painter.CellWidth() * painter.CellHeight()};
  };
  constexpr int kCharacters = 20000;
  for (const drawing::Face& face : {p->painter().face(), drawing::Face::True()}) {
    const auto [one, oneArea] = blocks(face, QStringLiteral("@"));
    const auto [many, manyArea] = blocks(face, QString(kCharacters, u'@'));
    const double expected = one * kCharacters * oneArea / manyArea;
    QVERIFY2(one > 16 && many >= 0 && std::abs(many - expected) <= 3,
             qPrintable(QStringLiteral("%1 against %2").arg(many).arg(expected)));
  }
}

// ---- The art choices -------------------------------------------------------------

namespace {

QString statusOf(const PreviewWindow& p) { return p.findChild<QStatusBar*>()->findChild<QLabel*>()->text(); }

// The art layer's cells for the art the preview shows, made as the converter makes them.
std::vector<art::Cell> artCellsOf(const preview::Art& shown) {
  formats::Job job;
  job.kind = formats::Kind::Png;
  job.cells = shown.job;
  job.cellText = shown.cellText;
  job.choices = shown.choices;
  return art::CellsOf(formats::ArtJobOf(job), formats::ArtPictureOf(shown.job.picture));
}

}  // namespace

// The panel's choices make the art the preview shows, its status line says
// which (or that it is the page 変換 writes), a mode that cannot draw one
// says so and what can, and the command line it copies writes what its
// save writes.
void TestPreview::showsTheChoices() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  load(varied(40, 30));
  form->Text2.setText(scratch->filePath(QStringLiteral("page.html")));
  selectMode(CharMode::Color);
  form->Text3.setText(QStringLiteral("20"));
  QTRY_VERIFY(!p->Pending());
  QVERIFY2(statusOf(*p).endsWith(QStringLiteral("変換のページ")), qPrintable(statusOf(*p)));
  QVERIFY(!p->PanelShown());
  p->ShowPanel(true);
  QVERIFY(p->PanelShown());

  art::Choices half;
  half.symbols = art::Symbols::Half;
  p->SetChoices(half);
  QTRY_VERIFY(!p->Pending());
  QVERIFY(p->art().Tuned());
  QVERIFY(p->art().artCells);
  QVERIFY(*p->art().artCells == artCellsOf(p->art()));
  QVERIFY2(statusOf(*p).endsWith(QStringLiteral("調整: --symbols half")), qPrintable(statusOf(*p)));
  // The page 変換 writes is the page still.
  const QByteArray page = readAll(convert());
  QVERIFY(page.startsWith("<HTML>") && !page.contains("\xe2\x96\x80"));

  selectMode(CharMode::Monochrome);
  QTRY_COMPARE(shown(*p), QStringLiteral("記号「半ブロック」は出力キャラクタが白黒では描けません（カラーで描けます）"));
  // Drawn whole in a view narrower than its line: its ink wraps to lines
  // that keep clear of the view's edges.
  {
    QAbstractScrollArea* view = p->findChild<preview::ArtView*>();
    QVERIFY(view);
    const QSize before = p->size();
    p->resize(p->width() - view->viewport()->width() + 10 * view->fontMetrics().horizontalAdvance(u'描'), p->height());
    QTRY_VERIFY(view->viewport()->width() < view->fontMetrics().horizontalAdvance(shown(*p)));
    const QImage drawn = view->viewport()->grab().toImage();
    QRect ink;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        if (qGray(drawn.pixel(x, y)) > 64) ink |= QRect(x, y, 1, 1);
    QVERIFY2(!ink.isEmpty() && ink.left() > 0 && ink.right() < drawn.width() - 1,
             qPrintable(QStringLiteral("ink %1..%2 of %3").arg(ink.left()).arg(ink.right()).arg(drawn.width())));
    QVERIFY2(ink.height() > 2 * view->fontMetrics().height(), qPrintable(QString::number(ink.height())));  // three lines or more
    p->resize(before);
  }
  selectMode(CharMode::Color);
  QTRY_VERIFY(!p->Pending());
  QVERIFY(p->art().HasCells());

  // The command line, run by a shell, writes the save's bytes, of the whole
  // picture and of a dragged selection.
  p->SaveDialog().FilterIndex = 4;  // ANSI
  for (const bool dragged : {false, true}) {
    if (dragged) {
      mouse(QEvent::MouseButtonPress, QPointF(3, 2), Qt::LeftButton, Qt::LeftButton);
      mouse(QEvent::MouseMove, QPointF(31, 25), Qt::NoButton, Qt::LeftButton);
      mouse(QEvent::MouseButtonRelease, QPointF(31, 25), Qt::LeftButton, Qt::NoButton);
      QTRY_VERIFY(!p->Pending());
    }
    const QString command = p->ConverterCommand();
    QVERIFY2(command.contains(QStringLiteral(" -f ansi -m color -w 20 -H ")) &&
                 command.contains(QStringLiteral(" --symbols half -o - ")) && command.contains(QStringLiteral(" --region ")) == dragged,
             qPrintable(command));
    QProcess shell;
    shell.setWorkingDirectory(scratch->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QFileInfo(tree_paths::Path(KAMOJIRA_CONVERT)).absolutePath() +
                                                    u':' + environment.value(QStringLiteral("PATH")));
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    QVERIFY(shell.waitForFinished(10000));
    QCOMPARE(shell.exitCode(), 0);
    const QString target = scratch->filePath(QStringLiteral("saved.ans"));
    p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest&) { return std::optional<QString>(target); });
    p->Save();
    QCOMPARE(messages, QStringList());
    QCOMPARE(shell.readAllStandardOutput(), readAll(target));
    QFile::remove(target);
  }
  // What the page cannot say is refused at the save, naming what can.
  p->SaveDialog().setPresenter(
      [&](QWidget*, const CommonDialog::OpenRequest&) { return std::optional<QString>(scratch->filePath("x.html")); });
  p->SaveDialog().FilterIndex = 1;
  p->Save();
  QCOMPARE(messages, QStringList{QStringLiteral("記号「半ブロック」はこの形式では書けません（Web ページ・ANSI カラーテキスト・SVG 画像・PNG 画像に書けます）")});
  QVERIFY(!QFile::exists(scratch->filePath("x.html")));
}

// The save of the art of a few choices writes what the converter writes with
// the same options.
void TestPreview::savesTheChoices_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<CharMode>("mode");
  QTest::addColumn<QString>("custom");
  QTest::addColumn<SetChoices>("set");
  QTest::newRow("ansi, half") << "ansi" << CharMode::Color << "@"
                              << SetChoices([](art::Choices& c) { c.symbols = art::Symbols::Half; });
  QTest::newRow("web, ascii on a light background") << "web" << CharMode::Color << "@"
                                                    << SetChoices([](art::Choices& c) {
                                                         c.symbols = art::Symbols::Ascii;
                                                         c.fill = true;
                                                         c.background = art::Background::Light;
                                                       });
  QTest::newRow("svg, the custom text's means on a background")
      << "svg" << CharMode::ColorAnyChar << "@" << SetChoices([](art::Choices& c) {
           c.fill = true;
           c.sample = art::Sample::Average;
         });
  QTest::newRow("png, one ink's ascii, levels") << "png" << CharMode::Monochrome << "@"
                                                << SetChoices([](art::Choices& c) {
                                                     c.symbols = art::Symbols::Ascii;
                                                     c.levelsAuto = true;
                                                   });
  QTest::newRow("page, the coverage ramp, the tone") << "page" << CharMode::Color << "@"
                                                     << SetChoices([](art::Choices& c) {
                                                          c.ramp = art::Ramp::Coverage;
                                                          c.gamma = 1.5;
                                                          c.contrast = 20;
                                                        });
  QTest::newRow("text, a flowing text") << "text" << CharMode::ColorAnyChar << "かも<じ"
                                        << SetChoices([](art::Choices& c) { c.textFlow = true; });
}

void TestPreview::savesTheChoices() {
  QFETCH(QString, format);
  QFETCH(CharMode, mode);
  QFETCH(QString, custom);
  QFETCH(SetChoices, set);
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  showForSave(mode, custom);
  art::Choices choices;
  set(choices);
  p->SetChoices(choices);
  QTRY_VERIFY(!p->Pending());
  QVERIFY(p->art().Tuned());
  const formats::Info& info = *formats::Find(format);
  const int index = tableIndex(info.kind);
  const QString target = scratch->filePath(QStringLiteral("saved.") + QLatin1String(info.extension));
  p->SaveDialog().setPresenter([&](QWidget*, const CommonDialog::OpenRequest& request) {
    request.chosenFilter = index + 1;
    return std::optional<QString>(target);
  });
  p->Save();
  QCOMPARE(messages, QStringList());
  QByteArray converted;
  convertedAlike(format, mode, custom, formats::ArtArguments(choices), &converted);
  if (QTest::currentTestFailed()) return;
  const QByteArray bytes = readAll(target);
  QVERIFY(bytes.size() > 100);
  QCOMPARE(bytes, converted);
}

// Choices drawn at random over every value the panel offers (the ends of
// the ranges, a gamma of two decimals, each item of each list, an own ramp)
// come back from it as they were set, and the command it copies says them.
void TestPreview::panelKeepsEveryChoice() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  std::mt19937 random(3208);
  auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
  for (int k = 0; k < 60; ++k) {
    art::Choices c;
    c.sample = art::Sample(whole(0, 2));
    c.symbols = art::Symbols(whole(0, 4));
    c.fill = whole(0, 1);
    c.ramp = art::Ramp(whole(0, 2));
    if (c.ramp == art::Ramp::Own) c.ownRamp = whole(0, 1) ? U" -<&>#" : U".\u00B7o@";
    c.levelsAuto = whole(0, 1);
    const int ends[] = {-100, 100, 0};
    c.brightness = k < 6 ? ends[k % 3] : whole(-100, 100);
    c.contrast = k < 6 ? ends[(k + 1) % 3] : whole(-100, 100);
    c.gamma = k == 0 ? 0.1 : k == 1 ? 10 : whole(10, 1000) / 100.0;
    c.invert = whole(0, 1);
    c.background = art::Background(whole(0, 1));
    c.textFlow = whole(0, 1);
    p->SetChoices(c);
    const art::Choices got = p->Choices();
    const QString which = QStringLiteral("seed 3208, choices %1: %2, back %3")
                              .arg(k)
                              .arg(formats::ArtArguments(c).join(u' '), formats::ArtArguments(got).join(u' '));
    QVERIFY2(got.sample == c.sample && got.symbols == c.symbols && got.fill == c.fill && got.ramp == c.ramp &&
                 got.ownRamp == c.ownRamp && got.levelsAuto == c.levelsAuto && got.brightness == c.brightness &&
                 got.contrast == c.contrast && qAbs(got.gamma - c.gamma) < 1e-9 && got.invert == c.invert &&
                 got.background == c.background && got.textFlow == c.textFlow,
             qPrintable(which));
  }
}

// Without the memory for a summed-area table, the art comes from the
// picture's rows: the same cells.
void TestPreview::choicesWithoutTheTable() {
  PreviewWindow* p = openPreview();
  QVERIFY(p);
  load(varied(400, 300));
  selectMode(CharMode::Color);
  form->Text3.setText(QStringLiteral("30"));
  art::Choices c;
  c.symbols = art::Symbols::Ascii;
  c.fill = true;
  p->SetChoices(c);
  QTRY_VERIFY(!p->Pending());
  QVERIFY(p->ArtFromTable());
  const std::vector<art::Cell> fromTable = *p->art().artCells;
  p->hide();  // the table goes
  base::SetMemoryCeiling(1024 * 1024);  // 1 MiB: less than twice the table's 1.4 MB
  p->show();
  p->Refresh();
  QTRY_VERIFY(!p->Pending());
  base::SetMemoryCeiling(0);
  QVERIFY(p->art().Tuned());
  QVERIFY(!p->ArtFromTable());
  QVERIFY(*p->art().artCells == fromTable);
}

// Supplies main() with a QApplication, which the windows need. The moc output is included below
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestPreview)
#include "test_preview.moc"
