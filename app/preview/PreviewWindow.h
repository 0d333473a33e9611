#pragma once
// The preview: a second window showing the page that 変換 would write at this
// moment, drawn as a browser draws it (or the art in its true proportions, as
// the web page, the SVG and the PNG draw it), with copy and save in every
// format.
//
// It only looks. It watches the controls the page depends on (the picture,
// the selection, the size fields, the mode buttons, the custom text, whether
// Convert is enabled); a change only notes that the art is stale, and the art
// is taken from the window again after the handler that changed it has
// returned, at most once a frame. It never calls a handler, never writes a
// control or a window field, and writes a file only when the user saves.
#include "app/controls/CommonDialog.h"
#include "app/preview/Art.h"
#include "core/formats/format.h"
#include "core/formats/painter.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>

class Form1;
class QAction;
class QLabel;

namespace preview {

class ArtView;

class PreviewWindow : public QWidget {
 public:
  // The largest page put on the clipboard.
  static constexpr double kLargestClipboardBytes = 64.0 * 1024 * 1024;
  // A picture to save larger than this many pixels is saved only when the user says so.
  static constexpr double kAskAbovePixels = 100e6;
  // The window's size when it first opens.
  static constexpr int kFirstWidth = 640, kFirstHeight = 480;

  // Made by the window the first time the preview is shown; a child window of it.
  explicit PreviewWindow(Form1& form);
  ~PreviewWindow() override;

  // Puts the preview beside the main window: to its right when the screen has
  // room, else to its left, else as far right as the screen allows.
  void PlaceBeside(const QWidget& window);

  // The page may have changed: the art is taken again later.
  void Changed();
  // Takes the art from the window now.
  void Refresh();
  const Art& art() const { return art_; }
  // Whether a change is waiting to be taken; how many times the art was taken.
  bool Pending() const { return stale_; }
  int Refreshes() const { return refreshes_; }
  const drawing::ArtPainter& painter() const { return painter_; }

  // The view's shape: the page as a browser draws it (the default), or the
  // art in its true proportions.
  bool TrueProportions() const;
  void SetTrueProportions(bool on);

  // Zoom: fit (the whole art in the window) or a scale, 1 being 100 %.
  bool Fitting() const;
  double Zoom() const;
  void ZoomIn();
  void ZoomOut();
  void SetZoom(double zoom);
  void Fit();

  // Ctrl+C: the cells' characters as plain text and the page's bytes as HTML.
  void Copy();
  // Ctrl+S: the art in the format the save dialog's file type names, the
  // bytes the converter writes for the same job. It is written beside the
  // window's thread; a progress dialog can cancel it, and then nothing is
  // written. A picture of more than kAskAbovePixels is asked about first.
  void Save();
  CommonDialog& SaveDialog() { return saveDialog_; }
  bool Saving() const { return saving_; }
  void CancelSave() { cancelled_ = true; }
  // Asks the user a yes-or-no question (tests answer it).
  std::function<bool(const QString& question)> Ask;
  // Called once a save has begun, on the window's thread (tests cancel it here).
  std::function<void()> SaveStarted;

  // The view's size, and what it shows now, drawn at once.
  QSize ViewSize() const;
  QImage Render();

  // The window was closed (its close button, Esc, or Ctrl+P in it).
  std::function<void()> Closed;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class ArtView;
  Art takeArt();
  // Shows an art, drawn by the painter.
  void showArt(Art art);
  bool ask(const QString& question);
  void refreshWhenIdle();
  void showMenu(const QPoint& globalPos);
  void message(const QString& text);
  void updateStatus();

  Form1& form_;
  Art art_;
  drawing::ArtPainter painter_;
  ArtView* view_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* save_ = nullptr;
  QAction* zoomIn_ = nullptr;
  QAction* zoomOut_ = nullptr;
  QAction* fit_ = nullptr;
  QAction* trueProportions_ = nullptr;
  CommonDialog saveDialog_;

  // Refreshing: once a frame at most, and never inside a handler.
  QTimer refresh_;
  QElapsedTimer sinceRefresh_;
  bool stale_ = true;
  int refreshes_ = 0;
  int noteLevel_ = 0;  // the event loop's depth when the first change since the last refresh was noted

  // Saving.
  bool saving_ = false;
  std::atomic<bool> cancelled_{false};

  // The custom text as the page shows it, for the text it was made from.
  QString shownOf_, shown_;
};

}  // namespace preview
