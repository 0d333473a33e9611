/*
 * Keeps an art in step with the main window's inputs and copies or saves what it shows. A change
 * of the inputs or of the panel's choices marks the art stale and, while the window is visible,
 * starts a short timer; Refresh then takes the inputs anew. With neutral choices the view gets the
 * art at once. Otherwise a numbered request goes to ArtCells, and its answer counts in cellsMade
 * only if that number is still awaited_. Copy and Save take their cells from the art in view,
 * which may be older than the inputs.
 */
#include "app/preview/PreviewWindow.h"

#include "app/controls/MessageBox.h"
#include "app/preview/ArtPanel.h"
#include "app/preview/ArtView.h"
#include "app/preview/SaveJob.h"
#include "core/base/characters.h"
#include "core/base/memory.h"
#include "core/formats/art_choices.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace preview {

namespace {

// Why there is no art.
const char kNoPicture[] = "画像が読み込まれていません";
const char kNoSize[] = "出力サイズが正の数ではありません";
const char kConvertDisabled[] = "変換ボタンが無効になっています";
const char kTooLarge[] = "出力サイズが大きすぎて変換できません";
// Taking the art out.
const char kTooLargeForClipboard[] = "ページが大きすぎてクリップボードにコピーできません（64 MiB まで）";
const char kPictureTooLarge[] = "画像が大きすぎて保存できません（一辺 32767 ピクセルまで）";
const char kPictureEmpty[] = "保存する画像がありません（幅か高さが 0 です）";
const char kNoMemory[] = "メモリが足りないため保存できません";
const char kCannotCreate[] = "保存先のファイル名が不正かファイルに書きこみできません";
const char kTooLargeForDisk[] = "ディスクの空きが足りないため保存できません";
const char kCannotSave[] = "保存できませんでした";
const char kTextRefused[] = "任意文字に保存できない文字（改行などの制御文字、非文字）が含まれているため保存できません";
const char kAskLarge[] = "保存する画像は %1 × %2 ピクセル（%3 メガピクセル）です。保存には時間がかかります。保存しますか？";
const char kAskReplace[] = "%1 は既に存在します。置き換えますか？";
const char kTrueProportions[] = "縦横比を保つ";
// The art choices.
const char kPanel[] = "調整パネル";
const char kArtTooLarge[] = "出力サイズが大きすぎて調整したアートを作れません";
const char kNoMemoryForArt[] = "メモリが足りないため調整したアートを作れません";
const char kPageShown[] = "変換のページ";
const char kTunedShown[] = "調整: %1";

// The cells of tuned art may hold at most this much while they are made.
constexpr double kLargestArtBytes = 1024.0 * 1024 * 1024;

// A word as a shell reads it back.
QString quoted(const QString& word) {
  // A word of these characters alone passes unchanged. Others, the empty word included, go into
  // single quotes, inside which a shell takes everything literally except the quote itself. An
  // inner quote therefore closes the string, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  static const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./,:=@%+-");
  bool safe = !word.isEmpty();
  for (const QChar c : word) safe = safe && plain.contains(c);
  if (safe) return word;
  QString q = word;
  return u'\'' + q.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

constexpr int kFrameMs = 16;  // one refresh a frame at most

// The save dialog's file types: every format of the table.
QString saveFilter() {
  // The result is a row of description and pattern pairs parted by bars, in the table's order. The
  // dialog's FilterIndex counts these pairs from 1, so FilterIndex - 1 is the index into
  // formats::Table().
  QStringList parts;
  for (const formats::Info& info : formats::Table()) {
    const QString pattern = QStringLiteral("*.") + QLatin1String(info.extension);
    parts << QString::fromUtf8(info.description) + QStringLiteral(" (") + pattern + u')' << pattern;
  }
  return parts.join(u'|');
}

int tableIndex(formats::Kind kind) {
  const auto& table = formats::Table();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].kind == kind) return int(i);
  return 0;
}

// What the user is told when a save ends unsaved (nothing when it was their choice).
const char* outcomeText(SaveJob::Outcome outcome) {
  switch (outcome) {
    case SaveJob::Outcome::Saved:
    case SaveJob::Outcome::Declined:
    case SaveJob::Outcome::Cancelled: return nullptr;
    case SaveJob::Outcome::PictureTooLarge: return kPictureTooLarge;
    case SaveJob::Outcome::PictureEmpty: return kPictureEmpty;
    case SaveJob::Outcome::NoMemory: return kNoMemory;
    case SaveJob::Outcome::TooLargeForDisk: return kTooLargeForDisk;
    case SaveJob::Outcome::CannotCreate: return kCannotCreate;
    case SaveJob::Outcome::CannotSave: break;
  }
  return kCannotSave;
}

}  // namespace

// The order of the steps matters. view_->Changed is set once the status label and the actions
// exist, because updateStatus uses both, and the closing Refresh needs the panel, cells_, copy_
// and save_.
PreviewWindow::PreviewWindow(QWidget& window, std::unique_ptr<PageInputsSource> inputs)
    : QWidget(&window, Qt::Window), inputs_(std::move(inputs)), saveDialog_(this) {
  setWindowTitle(QStringLiteral("KAMOJIRA プレビュー"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program, the preview with it
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  view_ = new ArtView(this, drawing::Face::System());
  view_->MenuAsked = [this](const QPoint& globalPos) { showMenu(globalPos); };
  row->addWidget(view_, 1);
  panel_ = new ArtPanel(this);
  panel_->hide();
  row->addWidget(panel_);
  layout->addLayout(row, 1);
  auto* bar = new QStatusBar(this);
  bar->setSizeGripEnabled(true);
  status_ = new QLabel(bar);
  bar->addWidget(status_, 1);
  layout->addWidget(bar);

  const auto action = [this](const QString& text, const QList<QKeySequence>& keys, auto&& slot) {
    auto* a = new QAction(text, this);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, slot);
    addAction(a);
    return a;
  };
  copy_ = action(QStringLiteral("コピー"), {QKeySequence::Copy}, [this] { Copy(); });
  save_ = action(QStringLiteral("保存…"), {QKeySequence::Save}, [this] { Save(); });
  zoomIn_ = action(QStringLiteral("拡大"), {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                   [this] { ZoomIn(); });
  zoomOut_ = action(QStringLiteral("縮小"), {QKeySequence::ZoomOut}, [this] { ZoomOut(); });
  fit_ = action(QStringLiteral("ウィンドウに合わせる"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { Fit(); });
  action(QStringLiteral("閉じる"), {QKeySequence(Qt::CTRL | Qt::Key_P)}, [this] { close(); });
  // triggered comes after the mark has flipped, so isChecked is already the new state. setChecked
  // called from code emits no triggered, so SetTrueProportions and ShowPanel can set the mark
  // without being called again.
  trueProportions_ = action(QString::fromUtf8(kTrueProportions), {}, [this] { SetTrueProportions(trueProportions_->isChecked()); });
  trueProportions_->setCheckable(true);
  panelShown_ = action(QString::fromUtf8(kPanel), {QKeySequence(Qt::CTRL | Qt::Key_T)},
                       [this] { ShowPanel(panelShown_->isChecked()); });
  panelShown_->setCheckable(true);
  // A choice is one more input of the art: taken again later, as the others.
  panel_->Changed = [this] { Changed(); };
  panel_->CopyCommand = [this] { QGuiApplication::clipboard()->setText(ConverterCommand()); };
  cells_ = std::make_unique<ArtCells>(this, [this](int request, ArtCells::Cells cells) { cellsMade(request, cells); });
  saveDialog_.FilterIndex = tableIndex(formats::Kind::Png) + 1;  // what the save wrote before it had a choice

  refresh_.setSingleShot(true);
  connect(&refresh_, &QTimer::timeout, this, [this] { refreshWhenIdle(); });

  view_->Changed = [this] { updateStatus(); };
  // Watched, never driven: a change only notes that the art is stale.
  inputs_->Changed = [this] { Changed(); };

  resize(kFirstWidth, kFirstHeight);
  Refresh();
}

// The callback holds a bare pointer to this window, so it is cleared before the members are
// destroyed and the source can no longer call in.
PreviewWindow::~PreviewWindow() { inputs_->Changed = nullptr; }

// Tries the right of the main window, then its left, then the right edge of the screen. On a
// screen from 0 to 1919 with an outer width of 700, a main window from 1000 to 1799 leaves no room
// on the right (1800 + 699 is past 1919), so the preview starts at 300. QRect::right is the last
// pixel inside, hence the ones added and taken away.
void PreviewWindow::PlaceBeside(const QWidget& window) {
  const QRect main = window.frameGeometry();
  const QScreen* screen = window.screen();
  const QRect room = screen ? screen->availableGeometry() : main;
  // The frame the window manager puts around a window, as it put it around the main one.
  const QSize frame = main.size() - window.geometry().size();
  const QSize outer = QSize(kFirstWidth, kFirstHeight) + frame;
  int left = main.right() + 1;
  if (left + outer.width() - 1 > room.right()) {
    left = main.left() - outer.width();
    if (left < room.left()) left = std::max(room.left(), room.right() + 1 - outer.width());
  }
  // For a window taller than the screen the upper bound is raised to room.top(): std::clamp needs
  // its bounds in order, and the top edge stays on the screen.
  const int top = std::clamp(main.top(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
  move(left, top);
  resize(kFirstWidth, kFirstHeight);
}

// Many changes in a row become one refresh. noteLevel_ keeps the outermost event loop that a
// change came from since the last refresh, because the handler farthest out is the last to return.
// A hidden preview starts no timer; showEvent catches up.
void PreviewWindow::Changed() {
  if (!stale_) {
    stale_ = true;
    noteLevel_ = QThread::currentThread()->loopLevel();
  } else {
    noteLevel_ = std::min(noteLevel_, QThread::currentThread()->loopLevel());
  }
  // Waits for what is left of the frame: 10 ms after the last refresh the timer gets 6 ms. Later
  // than a frame, or before the first refresh, it gets 0, which still puts the work off until the
  // caller is back in the event loop.
  if (isVisible() && !refresh_.isActive())
    refresh_.start(int(std::max<qint64>(0, kFrameMs - (sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : kFrameMs))));
}

// A modal box or dialog that a handler opened runs a deeper event loop: the
// handler has not returned yet, so the refresh waits.
void PreviewWindow::refreshWhenIdle() {
  // A change noted at level 1 while a modal box runs level 2 is tried again each frame until the
  // box closes. A change noted at level 2, inside the box, goes through while it is open.
  if (QThread::currentThread()->loopLevel() > noteLevel_) {
    refresh_.start(kFrameMs);
    return;
  }
  Refresh();
}

// Neutral choices show the page directly; the rest go by way of the worker. Clearing awaited_ on
// the direct route makes cellsMade drop cells still being made, which would otherwise replace the
// newer art.
void PreviewWindow::Refresh() {
  refresh_.stop();
  stale_ = false;
  ++refreshes_;
  Art taken = takeArt();
  if (taken.HasCells() && !Choices().Neutral()) {
    askForCells(std::move(taken));
  } else {
    awaited_ = 0;
    view_->SetArt(std::move(taken));
  }
  sinceRefresh_.start();
  // After askForCells this may still be the earlier art. The two actions work on what is shown, so
  // they follow that and not the art on its way.
  const bool cells = art().HasCells();
  copy_->setEnabled(cells);
  save_->setEnabled(cells);
}

// The view keeps what it shows until the worker's cells come.
void PreviewWindow::askForCells(Art taken) {
  // Cleared ahead of the checks, so that a refusal below also drops the cells of an earlier
  // request.
  awaited_ = 0;
  const art::Choices choices = Choices();
  const page::CharMode mode = taken.job.mode;
  QString refused = ArtPanel::RampText(formats::RampFaultOf(choices));
  // What the mode cannot draw (the PNG draws all the rest).
  if (const std::optional<formats::ArtRefusal> r = formats::RefusalOf(choices, mode, formats::Kind::Png, formats::Colors::Full);
      refused.isEmpty() && r)
    refused = ArtPanel::RefusalText(*r, mode);
  formats::Job job;
  job.kind = formats::Kind::Png;
  job.cells = taken.job;
  job.cellText = mode == page::CharMode::ColorAnyChar ? taken.cellText : QString();
  job.choices = choices;
  const art::Job artJob = formats::ArtJobOf(job);
  // With 1.5 GiB available the limit is 768 MiB; from 2 GiB upward it is the fixed 1 GiB. Checking
  // here keeps an art over the limit from reaching the worker, and an earlier refusal keeps its
  // own text.
  if (refused.isEmpty() && ArtCells::BytesFor(artJob) > std::min(kLargestArtBytes, base::AvailableMemory() / 2))
    refused = QString::fromUtf8(kArtTooLarge);
  if (!refused.isEmpty()) {
    view_->SetArt(Art::Without(refused));
    return;
  }
  taken.choices = choices;
  // The art waits here without its cells until cellsMade joins the two. The picture is passed from
  // awaitedArt_ because taken has just been moved from.
  awaitedArt_ = std::move(taken);
  awaited_ = ++requests_;
  cells_->Request(awaited_, artJob, awaitedArt_.picture);
}

void PreviewWindow::cellsMade(int request, ArtCells::Cells cells) {
  if (request != awaited_) return;  // an art replaced since
  awaited_ = 0;
  if (!cells) {
    view_->SetArt(Art::Without(QString::fromUtf8(kNoMemoryForArt)));
  } else {
    awaitedArt_.artCells = std::move(cells);
    view_->SetArt(std::move(awaitedArt_));
  }
  // Lets the waiting art go after a failure as well, when it was not moved into the view and still
  // holds its picture.
  awaitedArt_ = Art();
  const bool shown = art().HasCells();
  copy_->setEnabled(shown && !saving_);
  save_->setEnabled(shown && !saving_);
}

art::Choices PreviewWindow::Choices() const { return panel_->Choices(); }
void PreviewWindow::SetChoices(const art::Choices& choices) { panel_->SetChoices(choices); }
bool PreviewWindow::PanelShown() const { return panel_->isVisibleTo(this); }

void PreviewWindow::ShowPanel(bool on) {
  panelShown_->setChecked(on);
  panel_->setVisible(on);
}

// Describes the inputs as they are now rather than the art in view, and checks none of them: the
// size fields go in as typed. The format is the save dialog's current file type, so a save with
// another type changes the next command.
QString PreviewWindow::ConverterCommand() const {
  const PageInputs in = inputs_->Now();
  const formats::Info& format =
      formats::Table()[size_t(std::clamp(saveDialog_.FilterIndex, 1, int(formats::Table().size())) - 1)];
  QStringList words{QStringLiteral("kamojira-convert"), QStringLiteral("-f"), QLatin1String(format.name)};
  const char* mode = in.mode == page::CharMode::Monochrome ? "mono" : in.mode == page::CharMode::Color ? "color" : "text";
  words << QStringLiteral("-m") << QLatin1String(mode);
  if (in.mode == page::CharMode::ColorAnyChar) words << QStringLiteral("-t") << in.customText;
  words << QStringLiteral("-w") << in.widthText << QStringLiteral("-H") << in.heightText;
  const sampling::Selection& s = in.selection;
  // A selection of the whole picture needs no region. Nine significant digits are enough for a
  // float to be read back as the same value.
  if (!in.picture.isNull() && !(s.left == 0 && s.top == 0 && s.width == float(in.picture.width()) &&
                                s.height == float(in.picture.height())))
    words << QStringLiteral("--region")
          << QStringLiteral("%1,%2,%3,%4")
                 .arg(double(s.left), 0, 'g', 9)
                 .arg(double(s.top), 0, 'g', 9)
                 .arg(double(s.width), 0, 'g', 9)
                 .arg(double(s.height), 0, 'g', 9);
  words << formats::ArtArguments(Choices());
  const QString output = format.kind == formats::Kind::Ansi ? QStringLiteral("-")
                                                             : formats::OutputName(in.pagePath, in.picturePath, format);
  if (!output.isEmpty()) words << QStringLiteral("-o") << output;
  words << in.picturePath;
  QStringList line;
  for (const QString& word : words) line << quoted(word);
  return line.join(u' ');
}

// The first check that fails gives the reason shown in place of the art. The grid has to be tested
// before Job(), which dereferences it.
Art PreviewWindow::takeArt() {
  const PageInputs in = inputs_->Now();
  if (in.picture.isNull()) return Art::Without(QString::fromUtf8(kNoPicture));
  if (!in.grid) return Art::Without(QString::fromUtf8(kNoSize));
  if (!in.convertEnabled) return Art::Without(QString::fromUtf8(kConvertDisabled));
  const sampling::PageJob job = in.Job();
  if (!convert::WriterFits(*in.grid, job)) return Art::Without(QString::fromUtf8(kTooLarge));
  // The shown text is worked out again only when the custom text differs from the last one. A null
  // shown_ means that it has not been worked out yet, so a null result is swapped for one that is
  // not null; otherwise each refresh would repeat the work.
  if (job.mode == page::CharMode::ColorAnyChar && (in.customText != shownOf_ || shown_.isNull())) {
    shownOf_ = in.customText;
    shown_ = page::ShownText(shownOf_);
    if (shown_.isNull()) shown_ = QLatin1String("");
  }
  return Art::Of(*in.grid, job, in.picture, job.mode == page::CharMode::ColorAnyChar ? shown_ : QString());
}

const Art& PreviewWindow::art() const { return view_->art(); }
const drawing::ArtPainter& PreviewWindow::painter() const { return view_->painter(); }

void PreviewWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) Refresh();
}

// Hidden, the preview lets the memory of its summed-area table go.
void PreviewWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  cells_->Forget();
}

// Esc closes the window, as it closes a dialog; what has focus sees it first.
void PreviewWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The base class decides first, so a close that is not accepted leaves a running save alone. The
// save is told to cancel before Closed is called.
void PreviewWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted() && Saving()) CancelSave();
  if (event->isAccepted() && Closed) Closed();
}

void PreviewWindow::updateStatus() {
  const Art& a = art();
  if (!a.HasCells()) {
    status_->clear();
    return;
  }
  const int percent = int(std::lround(view_->Zoom() * 100));
  // What is shown: the page 変換 writes, or the art of the choices, as the converter's options say them.
  const QString shown = a.Tuned() ? QString::fromUtf8(kTunedShown).arg(formats::ArtArguments(a.choices).join(u' '))
                                  : QString::fromUtf8(kPageShown);
  // Each part has its places filled before the parts are joined, so a %1 among the ramp characters
  // in shown stays plain text.
  status_->setText(QStringLiteral("%1 × %2  ").arg(a.columns, 0, 'f', 0).arg(a.rows, 0, 'f', 0) +
                   (view_->Fitting() ? QStringLiteral("表示 %1%（ウィンドウに合わせる）").arg(percent)
                                     : QStringLiteral("表示 %1%").arg(percent)) +
                   (TrueProportions() ? QStringLiteral("  ") + QString::fromUtf8(kTrueProportions) : QString()) +
                   QStringLiteral("  ") + shown);
}

bool PreviewWindow::Fitting() const { return view_->Fitting(); }
double PreviewWindow::Zoom() const { return view_->Zoom(); }
void PreviewWindow::ZoomIn() { view_->Step(1, view_->Middle()); }
void PreviewWindow::ZoomOut() { view_->Step(-1, view_->Middle()); }
void PreviewWindow::SetZoom(double zoom) { view_->ZoomTo(zoom, view_->Middle()); }
void PreviewWindow::Fit() { view_->Fit(); }
QSize PreviewWindow::ViewSize() const { return view_->viewport()->size(); }
QImage PreviewWindow::Render() { return view_->Render(); }

void PreviewWindow::showMenu(const QPoint& globalPos) {
  QMenu menu(this);
  menu.addAction(copy_);
  menu.addAction(save_);
  menu.addSeparator();
  menu.addAction(zoomIn_);
  menu.addAction(zoomOut_);
  menu.addAction(fit_);
  menu.addSeparator();
  menu.addAction(trueProportions_);
  menu.addAction(panelShown_);
  menu.exec(globalPos);
}

void PreviewWindow::message(const QString& text) { MessageBox::Show(this, text); }

void PreviewWindow::Copy() {
  const Art shown = art();
  if (!shown.HasCells()) return;
  // Measured before the text and the HTML are built, so a page over the limit does not cost their
  // memory first.
  if (CopiedBytes(shown) > kLargestClipboardBytes) {
    message(QString::fromUtf8(kTooLargeForClipboard));
    return;
  }
  auto* data = new QMimeData;
  data->setText(PlainText(shown));
  data->setData(QStringLiteral("text/html"), PageBytes(shown));
  QGuiApplication::clipboard()->setMimeData(data);
}

bool PreviewWindow::TrueProportions() const { return trueProportions_->isChecked(); }

void PreviewWindow::SetTrueProportions(bool on) {
  trueProportions_->setChecked(on);
  view_->SetFace(on ? drawing::Face::True() : drawing::Face::System());
}

// A set Ask answers in place of the box. In the box No is the default button, so pressing Enter at
// once declines.
bool PreviewWindow::ask(const QString& question) {
  if (Ask) return Ask(question);
  return QMessageBox::question(this, QString::fromLatin1(MessageBox::kTitle), question,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool PreviewWindow::Saving() const { return saving_ && saving_->Writing(); }

void PreviewWindow::CancelSave() {
  if (saving_) saving_->Cancel();
}

// Goes from the checks through the file dialog to the finished write in one call. Dialogs let
// events run, and a refresh may then replace the art in view, so the copy in shown supplies the
// cells, the mode and the choices throughout. Each refusal or declined question up to the job
// returns before a SaveJob is made.
void PreviewWindow::Save() {
  if (!art().HasCells() || saving_) return;
  // What is shown now is what is saved, whatever happens meanwhile.
  const Art shown = art();
  const PageInputs in = inputs_->Now();
  // A custom text that no file may hold is refused before a file is chosen,
  // as the converter refuses it.
  if (shown.job.mode == page::CharMode::ColorAnyChar && base::RefusedInCellText(in.customText)) {
    message(QString::fromUtf8(kTextRefused));
    return;
  }

  const auto& table = formats::Table();
  saveDialog_.CancelError = true;
  saveDialog_.Filter = saveFilter();
  saveDialog_.FilterIndex = std::clamp(saveDialog_.FilterIndex, 1, int(table.size()));
  saveDialog_.FileName = formats::OutputName(in.pagePath, in.picturePath, table[size_t(saveDialog_.FilterIndex - 1)]);
  if (!saveDialog_.ShowSave()) return;
  // The file type chosen is the format; a name without its extension gets it.
  saveDialog_.FilterIndex = std::clamp(saveDialog_.FilterIndex, 1, int(table.size()));
  const formats::Info& chosen = table[size_t(saveDialog_.FilterIndex - 1)];
  // What the chosen type cannot write of the art choices, before any question of the file.
  if (const std::optional<formats::ArtRefusal> r =
          formats::RefusalOf(shown.choices, shown.job.mode, chosen.kind, formats::DefaultColors())) {
    // askForCells checked with full colours and for PNG only, so an art that the preview shows can
    // still be refused here, by the chosen format or by the default colours.
    message(ArtPanel::RefusalText(*r, shown.job.mode));
    return;
  }
  QString target = saveDialog_.FileName;
  // A bare name such as a, saved as PNG, becomes a.png. The dialog knew only the bare name, so the
  // question below covers the file that will really be replaced.
  if (!QFileInfo(target).isDir()) target = formats::WithExtension(target, chosen);
  // The dialog asked before the name it was given is replaced, not this one.
  if (target != saveDialog_.FileName && QFileInfo::exists(target) &&
      !ask(QString::fromUtf8(kAskReplace).arg(QFileInfo(target).fileName())))
    return;

  formats::Job job;
  job.kind = chosen.kind;
  job.cells = shown.job;
  job.cellText = shown.job.mode == page::CharMode::ColorAnyChar ? shown.cellText : QString();
  job.colors = formats::DefaultColors();
  job.title = QFileInfo(in.picturePath).fileName();
  // The art of the choices, as the converter makes it with the same options.
  job.choices = shown.choices;

  SaveJob save(job, target, {inputs_->Now().pictureFile});
  save.Confirm = [this](const formats::PictureSize& size) {
    return ask(QString::fromUtf8(kAskLarge)
                   .arg(size.width, 0, 'f', 0)
                   .arg(size.height, 0, 'f', 0)
                   .arg(std::round(size.width * size.height / 1e6), 0, 'f', 0));
  };
  save.Started = [this] {
    if (SaveStarted) SaveStarted();
  };
  // The job lives in this stack frame and saving_ only points at it, so the pointer is set for the
  // length of Run and cleared right after, before the message box can let other code run. In
  // between, CancelSave reaches the job through it, and another Save returns at once.
  saving_ = &save;
  save_->setEnabled(false);
  const SaveJob::Outcome outcome = save.Run(this);
  saving_ = nullptr;
  // Read anew, because the art in view may have gained or lost its cells during the run.
  save_->setEnabled(art().HasCells());
  if (const char* text = outcomeText(outcome)) message(QString::fromUtf8(text));
}

}  // namespace preview
