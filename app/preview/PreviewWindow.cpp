#include "app/preview/PreviewWindow.h"

#include "app/form/Form1.h"
#include "app/controls/MessageBox.h"
#include "core/output/output_file.h"
#include "core/base/memory.h"

#include <QAbstractScrollArea>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QEventLoop>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <thread>

namespace preview {

using drawing::ArtPainter;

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
const char kAskLarge[] = "保存する画像は %1 × %2 ピクセル（%3 メガピクセル）です。保存には時間がかかります。保存しますか？";
const char kSaving[] = "保存しています…";
const char kCancel[] = "キャンセル";
const char kTrueProportions[] = "縦横比を保つ";

constexpr int kFrameMs = 16;  // one refresh a frame at most
constexpr int kSaveProgressMs = 100;  // the save's progress is shown this often
// The zoom steps, as image viewers and browsers step: halvings below 25 %.
constexpr double kZoomSteps[] = {1.0 / 1024, 1.0 / 512, 1.0 / 256, 1.0 / 128, 1.0 / 64, 1.0 / 32, 1.0 / 16,
                                 1.0 / 8,    0.25,      1.0 / 3,   0.5,       2.0 / 3,  0.75,     0.8,
                                 0.9,        1,         1.1,       1.25,      1.5,      1.75,     2,
                                 2.5,        3,         4,         5,         6,        8,        10,
                                 12,         16};
constexpr double kLargestZoom = 16;
constexpr double kSmallestZoom = 1.0 / 1024;
// The art's largest side in pixels at any zoom, well inside the scroll bars' range.
constexpr double kLargestArtSide = 1 << 30;

// The save dialog's file types: every format of the table.
QString saveFilter() {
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

}  // namespace

// The scrolled, zoomed view of the art on a black ground.
class ArtView : public QAbstractScrollArea {
 public:
  explicit ArtView(PreviewWindow& owner) : QAbstractScrollArea(&owner), owner_(owner) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }

  bool fitting = true;
  double zoom = 1;  // while not fitting

  double dpr() const { return viewport()->devicePixelRatioF(); }

  // The zoom that puts the whole art in the view.
  double FitZoom() const {
    const ArtPainter& p = owner_.painter_;
    const double width = p.CellWidth() * owner_.art_.columns, height = p.CellHeight() * owner_.art_.rows;
    const QSize view = viewport()->size();
    double z = kLargestZoom;
    if (width > 0) z = std::min(z, view.width() / width);
    if (height > 0) z = std::min(z, view.height() / height);
    return std::max(z, kSmallestZoom);
  }
  double LargestZoom() const {
    const ArtPainter& p = owner_.painter_;
    const double side = std::max(p.CellWidth() * owner_.art_.columns, p.CellHeight() * owner_.art_.rows);
    return side > 0 ? std::max(kSmallestZoom, std::min(kLargestZoom, kLargestArtSide / side / dpr())) : kLargestZoom;
  }
  double Zoom() const { return fitting ? FitZoom() : zoom; }
  double Scale() const { return Zoom() * dpr(); }  // art pixels per device pixel at 100 %

  // Sets a zoom, keeping the art's point under `at` (view pixels) in place.
  void ZoomTo(double z, QPointF at) {
    const double before = Scale();
    const QPointF artPoint = (devicePosition() + at * dpr() - centring()) / before;
    fitting = false;
    zoom = std::clamp(z, std::min(kSmallestZoom, FitZoom()), LargestZoom());
    ArtChanged();
    const QPointF scrolled = (artPoint * Scale() + centring() - at * dpr()) / dpr();
    horizontalScrollBar()->setValue(int(std::lround(scrolled.x())));
    verticalScrollBar()->setValue(int(std::lround(scrolled.y())));
    viewport()->update();
  }
  // The next zoom step above the zoom now (below it for steps < 0), as many times as asked.
  void Step(int steps, QPointF at) {
    double z = Zoom();
    for (; steps > 0; --steps) {
      const double* next = std::upper_bound(std::begin(kZoomSteps), std::end(kZoomSteps), z * (1 + 1e-9));
      z = next == std::end(kZoomSteps) ? kLargestZoom : *next;
    }
    for (; steps < 0; ++steps) {
      const double* next = std::lower_bound(std::begin(kZoomSteps), std::end(kZoomSteps), z * (1 - 1e-9));
      z = next == std::begin(kZoomSteps) ? kZoomSteps[0] : *(next - 1);
    }
    ZoomTo(z, at);
  }
  void Fit() {
    fitting = true;
    ArtChanged();
  }

  // The art or the zoom changed: the scroll bars follow, the view is drawn again.
  void ArtChanged() {
    if (!fitting) zoom = std::clamp(zoom, std::min(kSmallestZoom, FitZoom()), LargestZoom());
    const ArtPainter& p = owner_.painter_;
    const double scale = Scale(), ratio = dpr();
    const QSize view = viewport()->size();
    const auto range = [&](QScrollBar* bar, qint64 art, int shown) {
      const qint64 logical = qint64(std::ceil(double(art) / ratio));
      bar->setRange(0, int(std::max<qint64>(0, logical - shown)));
      bar->setPageStep(std::max(1, shown));
      bar->setSingleStep(std::max(1, shown / 20));
    };
    range(horizontalScrollBar(), p.Width(scale), view.width());
    range(verticalScrollBar(), p.Height(scale), view.height());
    viewport()->update();
    owner_.updateStatus();
  }

  // What the view shows, in device pixels.
  QImage Render() {
    const double ratio = dpr();
    const QSize size = (QSizeF(viewport()->size()) * ratio).toSize();
    if (canvas_.size() != size) canvas_ = QImage(size, QImage::Format_RGB32);
    if (canvas_.isNull()) return canvas_;
    const QPointF origin = devicePosition() - centring();
    owner_.painter_.Paint(Scale(), qint64(std::floor(origin.x())), qint64(std::floor(origin.y())), canvas_);
    canvas_.setDevicePixelRatio(ratio);
    return canvas_;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    const Art& art = owner_.art_;
    if (!art.HasCells()) {
      p.fillRect(viewport()->rect(), Qt::black);
      p.setPen(QColor(0xDD, 0xDD, 0xDD));
      p.drawText(viewport()->rect(), Qt::AlignCenter, art.reason);
      return;
    }
    p.drawImage(QPoint(0, 0), Render());
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    ArtChanged();
  }
  void scrollContentsBy(int, int) override { viewport()->update(); }
  void wheelEvent(QWheelEvent* event) override {
    if (event->modifiers() & Qt::ControlModifier) {
      wheelRest_ += event->angleDelta().y();
      const int steps = wheelRest_ / 120;
      wheelRest_ -= steps * 120;
      if (steps) Step(steps, event->position());
      event->accept();
      return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {  // across, as in the main window
      QScrollBar* bar = horizontalScrollBar();
      const int turn = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
      bar->setValue(bar->value() - turn * QApplication::wheelScrollLines() * bar->singleStep() / 120);
      event->accept();
      return;
    }
    QAbstractScrollArea::wheelEvent(event);
  }
  void contextMenuEvent(QContextMenuEvent* event) override { owner_.showMenu(event->globalPos()); }

 private:
  // The scroll position in device pixels.
  QPointF devicePosition() const {
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()) * dpr();
  }
  // Where the art starts in the view when it is smaller than the view: centred.
  QPointF centring() const {
    const ArtPainter& p = owner_.painter_;
    const double scale = Scale(), ratio = dpr();
    const QSizeF view = QSizeF(viewport()->size()) * ratio;
    return {std::max(0.0, std::floor((view.width() - double(p.Width(scale))) / 2)),
            std::max(0.0, std::floor((view.height() - double(p.Height(scale))) / 2))};
  }

  PreviewWindow& owner_;
  QImage canvas_;
  int wheelRest_ = 0;
};

PreviewWindow::PreviewWindow(Form1& form)
    : QWidget(&form, Qt::Window), form_(form), painter_(drawing::Face::System()), saveDialog_(this) {
  setWindowTitle(QStringLiteral("KAMOJIRA プレビュー"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program, the preview with it
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  view_ = new ArtView(*this);
  layout->addWidget(view_, 1);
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
  trueProportions_ = action(QString::fromUtf8(kTrueProportions), {}, [this] { SetTrueProportions(trueProportions_->isChecked()); });
  trueProportions_->setCheckable(true);
  saveDialog_.FilterIndex = tableIndex(formats::Kind::Png) + 1;  // what the save wrote before it had a choice

  refresh_.setSingleShot(true);
  connect(&refresh_, &QTimer::timeout, this, [this] { refreshWhenIdle(); });

  // Watched, never driven: a change only notes that the art is stale.
  const auto changed = [this] { Changed(); };
  for (Control* c : std::initializer_list<Control*>{&form_.Picture2, &form_.Text3, &form_.Text4, &form_.Text5,
                                                     &form_.Option1, &form_.Option2, &form_.Option3, &form_.Command4})
    c->setWatcher(changed);
  form_.Shape1.setWatcher(changed);

  resize(kFirstWidth, kFirstHeight);
  Refresh();
}

PreviewWindow::~PreviewWindow() {
  for (Control* c : std::initializer_list<Control*>{&form_.Picture2, &form_.Text3, &form_.Text4, &form_.Text5,
                                                     &form_.Option1, &form_.Option2, &form_.Option3, &form_.Command4})
    c->setWatcher(nullptr);
  form_.Shape1.setWatcher(nullptr);
}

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
  const int top = std::clamp(main.top(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
  move(left, top);
  resize(kFirstWidth, kFirstHeight);
}

void PreviewWindow::Changed() {
  if (!stale_) {
    stale_ = true;
    noteLevel_ = QThread::currentThread()->loopLevel();
  } else {
    noteLevel_ = std::min(noteLevel_, QThread::currentThread()->loopLevel());
  }
  if (isVisible() && !refresh_.isActive())
    refresh_.start(int(std::max<qint64>(0, kFrameMs - (sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : kFrameMs))));
}

// A modal box or dialog that a handler opened runs a deeper event loop: the
// handler has not returned yet, so the refresh waits.
void PreviewWindow::refreshWhenIdle() {
  if (QThread::currentThread()->loopLevel() > noteLevel_) {
    refresh_.start(kFrameMs);
    return;
  }
  Refresh();
}

void PreviewWindow::Refresh() {
  refresh_.stop();
  stale_ = false;
  ++refreshes_;
  showArt(takeArt());
  sinceRefresh_.start();
  const bool cells = art().HasCells();
  copy_->setEnabled(cells);
  save_->setEnabled(cells);
  view_->ArtChanged();
}

Art PreviewWindow::takeArt() {
  const Form1& f = form_;
  if (!f.Picture2.HasPicture()) return Art::Without(QString::fromUtf8(kNoPicture));
  const std::optional<convert::Grid> grid = convert::GridOf(f.Text3.Text(), f.Text4.Text());
  if (!grid) return Art::Without(QString::fromUtf8(kNoSize));
  if (!f.Command4.Enabled()) return Art::Without(QString::fromUtf8(kConvertDisabled));
  const sampling::PageJob job = f.CurrentPageJob(*grid);
  if (!convert::WriterFits(*grid, job)) return Art::Without(QString::fromUtf8(kTooLarge));
  if (job.mode == page::CharMode::ColorAnyChar && (f.Text5.Text() != shownOf_ || shown_.isNull())) {
    shownOf_ = f.Text5.Text();
    shown_ = page::ShownText(shownOf_);
    if (shown_.isNull()) shown_ = QLatin1String("");
  }
  return Art::Of(*grid, job, f.Picture2.Picture(), job.mode == page::CharMode::ColorAnyChar ? shown_ : QString());
}

void PreviewWindow::showArt(Art art) {
  art_ = std::move(art);
  if (art_.HasCells()) painter_.SetJob(art_.job, art_.cellText);
  else painter_.Clear();
}

void PreviewWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) Refresh();
}

// Esc closes the window, as it closes a dialog; what has focus sees it first.
void PreviewWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted() && saving_) cancelled_ = true;
  if (event->isAccepted() && Closed) Closed();
}

void PreviewWindow::updateStatus() {
  const Art& a = art();
  if (!a.HasCells()) {
    status_->clear();
    return;
  }
  const int percent = int(std::lround(view_->Zoom() * 100));
  status_->setText(QStringLiteral("%1 × %2  ").arg(a.columns, 0, 'f', 0).arg(a.rows, 0, 'f', 0) +
                   (view_->fitting ? QStringLiteral("表示 %1%（ウィンドウに合わせる）").arg(percent)
                                   : QStringLiteral("表示 %1%").arg(percent)) +
                   (TrueProportions() ? QStringLiteral("  ") + QString::fromUtf8(kTrueProportions) : QString()));
}

bool PreviewWindow::Fitting() const { return view_->fitting; }
double PreviewWindow::Zoom() const { return view_->Zoom(); }
void PreviewWindow::ZoomIn() { view_->Step(1, QRectF(view_->viewport()->rect()).center()); }
void PreviewWindow::ZoomOut() { view_->Step(-1, QRectF(view_->viewport()->rect()).center()); }
void PreviewWindow::SetZoom(double zoom) { view_->ZoomTo(zoom, QRectF(view_->viewport()->rect()).center()); }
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
  menu.exec(globalPos);
}

void PreviewWindow::message(const QString& text) { MessageBox::Show(this, text); }

void PreviewWindow::Copy() {
  const Art shown = art();
  if (!shown.HasCells()) return;
  if (sampling::PageBytes(shown.job) > kLargestClipboardBytes) {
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
  painter_ = ArtPainter(on ? drawing::Face::True() : drawing::Face::System());
  showArt(art_);
  view_->ArtChanged();
}

bool PreviewWindow::ask(const QString& question) {
  if (Ask) return Ask(question);
  return QMessageBox::question(this, QString::fromLatin1(MessageBox::kTitle), question,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void PreviewWindow::Save() {
  if (!art().HasCells() || saving_) return;
  // What is shown now is what is saved, whatever happens meanwhile.
  const Art shown = art();
  const QString title = QFileInfo(form_.Text1.Text()).fileName();

  const auto& table = formats::Table();
  saveDialog_.CancelError = true;
  saveDialog_.Filter = saveFilter();
  saveDialog_.FilterIndex = std::clamp(saveDialog_.FilterIndex, 1, int(table.size()));
  saveDialog_.FileName = formats::OutputName(form_.Text2.Text(), form_.Text1.Text(), table[size_t(saveDialog_.FilterIndex - 1)]);
  if (!saveDialog_.ShowSave()) return;
  const formats::Kind chosen = table[size_t(std::clamp(saveDialog_.FilterIndex, 1, int(table.size())) - 1)].kind;
  QString target = saveDialog_.FileName;
  const formats::Kind kind = formats::ForFileName(target, chosen);
  if (QFileInfo(target).suffix().isEmpty() && !QFileInfo(target).isDir())
    target += u'.' + QLatin1String(formats::InfoOf(kind).extension);

  formats::Job job;
  job.kind = kind;
  job.cells = shown.job;
  job.cellText = shown.job.mode == page::CharMode::ColorAnyChar ? shown.cellText : QString();
  job.colors = formats::DefaultColors();
  job.title = title;

  if (kind == formats::Kind::Png) {
    const formats::PictureSize size = formats::PictureSizeOf(job);
    if (size.TooLarge()) {
      message(QString::fromUtf8(kPictureTooLarge));
      return;
    }
    if (size.Empty()) {
      message(QString::fromUtf8(kPictureEmpty));
      return;
    }
    if (size.width * size.height > kAskAbovePixels &&
        !ask(QString::fromUtf8(kAskLarge)
                 .arg(size.width, 0, 'f', 0)
                 .arg(size.height, 0, 'f', 0)
                 .arg(std::round(size.width * size.height / 1e6), 0, 'f', 0)))
      return;
  }
  if (formats::HeldBytes(job) > base::AvailableMemory()) {
    message(QString::fromUtf8(kNoMemory));
    return;
  }
  output::OutputFile file;
  switch (file.Open(target, std::max(0.0, formats::ExactBytes(job)), {form_.PictureFile})) {
    case output::Error::None: break;
    case output::Error::TooLarge: message(QString::fromUtf8(kTooLargeForDisk)); return;
    default: message(QString::fromUtf8(kCannotCreate)); return;
  }

  // The bytes are made and written beside the window's thread; the window
  // keeps taking events meanwhile, and the progress dialog shows when it lasts.
  saving_ = true;
  cancelled_ = false;
  save_->setEnabled(false);
  std::atomic<double> rowsDone{0};
  std::atomic<bool> finished{false};
  bool failed = false;
  bool noMemory = false;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      failed = formats::Write(
          job,
          [&](const char* data, size_t size) {
            return cancelled_.load() || file.Append(data, size) != output::Error::None;
          },
          [&](size_t) { rowsDone = rowsDone + 1; });
    } catch (const std::bad_alloc&) {
      failed = noMemory = true;
    }
    finished = true;
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  QProgressDialog progress(QString::fromUtf8(kSaving), QString::fromUtf8(kCancel), 0,
                           int(std::min(sampling::RowCount(job.cells.rowBound), 1e9)), this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(400);
  connect(&progress, &QProgressDialog::canceled, this, [this] { cancelled_ = true; });
  QTimer tick;
  connect(&tick, &QTimer::timeout, this, [&] { progress.setValue(int(rowsDone.load())); });
  tick.start(kSaveProgressMs);
  if (SaveStarted) SaveStarted();
  if (!finished) loop.exec();
  // A loop ended before the bytes were: the program is ending, so is the save.
  if (!finished) cancelled_ = true;
  worker.join();
  tick.stop();
  progress.reset();
  saving_ = false;
  save_->setEnabled(art().HasCells());

  if (cancelled_) {
    file.Discard();
    return;
  }
  if (failed || file.Commit() != output::Error::None) {
    file.Discard();
    message(QString::fromUtf8(noMemory ? kNoMemory : kCannotSave));
  }
}

}  // namespace preview
