#pragma once
// The preview: a second window showing the page that 変換 would write at this
// moment, drawn as a browser draws it (or the art in its true proportions, as
// the web page, the SVG and the PNG draw it), with copy and save in every
// format. Its art panel makes the art choices of the converter's options:
// then it shows the art they make of the same picture (worked out beside
// the window's thread, ArtCells), its status line says which, and its save
// writes them; 変換 keeps writing the page.
//
// It only looks. It reads the page's inputs from a source the window hands it
// (the picture, the selection, the size fields, the mode, the custom text,
// whether Convert is enabled); a change only notes that the art is stale, and
// the art is taken again after the handler that changed it has returned, at
// most once a frame. It never calls a handler, never writes a control or a
// window field, and writes a file only when the user saves.
#include "app/controls/CommonDialog.h"
#include "app/preview/Art.h"
#include "app/preview/ArtCells.h"
#include "app/preview/PageInputs.h"
#include "core/formats/painter.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;

namespace preview {

class ArtPanel;
class ArtView;
class SaveJob;

class PreviewWindow : public QWidget {
 public:
  // The largest page put on the clipboard.
  static constexpr double kLargestClipboardBytes = 64.0 * 1024 * 1024;
  // The window's size when it first opens.
  static constexpr int kFirstWidth = 640, kFirstHeight = 480;

  // Made by the window the first time the preview is shown, a child window of
  // it, with the source of the page's inputs.
  PreviewWindow(QWidget& window, std::unique_ptr<PageInputsSource> inputs);
  ~PreviewWindow() override;

  // Puts the preview beside the main window: to its right when the screen has
  // room, else to its left, else as far right as the screen allows.
  void PlaceBeside(const QWidget& window);

  // The page may have changed: the art is taken again later.
  void Changed();
  // Takes the art from the inputs now.
  void Refresh();
  const Art& art() const;
  // Whether a change is waiting to be taken (or the art it makes, to be
  // worked out); how many times the art was taken.
  bool Pending() const { return stale_ || awaited_ != 0; }
  int Refreshes() const { return refreshes_; }
  const drawing::ArtPainter& painter() const;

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

  // The art choices (the panel's); neutral, the page.
  art::Choices Choices() const;
  void SetChoices(const art::Choices& choices);
  // The art panel beside the view, shown or not (Ctrl+T).
  bool PanelShown() const;
  void ShowPanel(bool on);
  // The converter's command line that writes what is shown (the panel copies it).
  QString ConverterCommand() const;
  // Whether the last art of the choices came from a summed-area table.
  bool ArtFromTable() const { return cells_->FromTable(); }

  // Ctrl+C: the cells' characters as plain text and the page's bytes as HTML
  // (of tuned art, the web page's).
  void Copy();
  // Ctrl+S: the art in the format the save dialog's file type names (a name
  // without that type's extension gets it, and the dialog opens again on the
  // type last chosen, proposing the converter's name for it), the bytes the
  // converter writes for the same job, saved by a SaveJob: written
  // beside the window's thread, cancelled from its progress dialog with
  // nothing written. A picture of more than SaveJob::kAskAbovePixels is asked
  // about first.
  void Save();
  CommonDialog& SaveDialog() { return saveDialog_; }
  bool Saving() const;
  void CancelSave();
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
  void hideEvent(QHideEvent* event) override;

 private:
  Art takeArt();
  // The art of the choices for the page's art: asked of the worker, or why not.
  void askForCells(Art art);
  void cellsMade(int request, ArtCells::Cells cells);
  bool ask(const QString& question);
  void refreshWhenIdle();
  void showMenu(const QPoint& globalPos);
  void message(const QString& text);
  void updateStatus();

  std::unique_ptr<PageInputsSource> inputs_;
  ArtView* view_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* save_ = nullptr;
  QAction* zoomIn_ = nullptr;
  QAction* zoomOut_ = nullptr;
  QAction* fit_ = nullptr;
  QAction* trueProportions_ = nullptr;
  QAction* panelShown_ = nullptr;
  ArtPanel* panel_ = nullptr;
  CommonDialog saveDialog_;

  // The art of the choices: the request waited for (0 for none) and the art it is for.
  std::unique_ptr<ArtCells> cells_;
  int requests_ = 0, awaited_ = 0;
  Art awaitedArt_;

  // Refreshing: once a frame at most, and never inside a handler.
  QTimer refresh_;
  QElapsedTimer sinceRefresh_;
  bool stale_ = true;
  int refreshes_ = 0;
  int noteLevel_ = 0;  // the event loop's depth when the first change since the last refresh was noted

  SaveJob* saving_ = nullptr;  // the save under way

  // The custom text as the page shows it, for the text it was made from.
  QString shownOf_, shown_;
};

}  // namespace preview
