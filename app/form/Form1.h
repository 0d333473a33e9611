#pragma once
// KAMOJIRA's one window. Everything the program does happens in the handlers
// below, which read and write the controls' properties directly.
//
// How data flows:
//   path (Text1) --Load/Open/drop--> picture (Picture2), output path proposal (Text2)
//   picture --drag--> selection (Shape1's geometry; hidden = whole picture)
//   selection + width (Text3) --aspect lock--> height (Text4), Convert enabled
//   Convert: Text3 x Text4 cells sampled over Shape1 from Picture2, in the mode
//   of Option1..3 (custom text Text5) --> page written to Text2's path, its rows
//   gathered into larger writes (RowBatch.h)
//
// Handlers nest: assigning a text box's Text runs its Change handler at once,
// assigning a scroll bar's Value runs its Change handler at once.
//
// The handlers live beside this file, one file a subsystem:
//   Form1.cpp          the controls, the event wiring, Form_Load
//   Conversion.cpp     Command4_Click, PrepareOutputFile, AppendToOutputFile, CompleteOutputFile,
//                      StatusBar1_PanelDblClick
//   Loader.cpp         LoadSourceImage, Text1_Change, Text1_EnterPress, Command3_Click
//   DialogAndDrop.cpp  Command1_Click, the four drag and drop handlers
//   Viewport.cpp       the start-up layout, Form_Resize, LayoutScrollBars, the bars' Change,
//                      Picture1_MouseWheel
//   Selection.cpp      Picture2_MouseDown, _MouseMove, _MouseUp
//   SizeFields.cpp     Text3_Change, Text4_Change, Check1_Click, Option1..3_Click,
//                      UpdateCharFieldState, ConvertRule
//   Preview.cpp        ShowPreview: the preview window (app/preview/), which takes part in
//                      nothing; PreviewInputs.* hands it the page's inputs, watching the
//                      controls the page depends on
#include "app/controls/Buttons.h"
#include "app/controls/CommonDialog.h"
#include "app/controls/DataObject.h"
#include "app/controls/Label.h"
#include "app/controls/PictureBox.h"
#include "app/controls/ProgressBar.h"
#include "app/controls/ScrollBar.h"
#include "app/controls/Shape.h"
#include "app/controls/StatusBar.h"
#include "app/controls/TextBox.h"
#include "app/form/RowBatch.h"
#include "core/cells/page.h"
#include "core/output/output_file.h"
#include "core/cells/sampling.h"

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace convert {
struct Grid;
}  // namespace convert
namespace preview {
class PreviewWindow;
}  // namespace preview
class QAbstractButton;
class QUrl;

class Form1 : public QWidget {
  // Gives the window its font before any control is made (members are made in
  // the order they are declared), so that each control is laid out once, in
  // the window's font, rather than in the default font first.
  struct FontFirst {
    explicit FontFirst(QWidget* window);
  } fontFirst_;

 public:
  // Client area at start, in pixels.
  static constexpr int kClientWidth = 455;
  static constexpr int kClientHeight = 359;

  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // The window's font: a 12-pixel user-interface face with Japanese glyphs,
  // as the controls' sizes expect, on the base of `base` (the application's font).
  static QFont WindowFont(const QFont& base);
  // The window's 32 x 32 icon. It is built into the program as an XPM array,
  // which Qt reads without an image reader: asking for one lists and opens
  // every image-format plugin first, a few milliseconds before the window maps.
  static QIcon WindowIcon();

  // The window's inner size in pixels.
  float ScaleWidth() const { return float(width()); }
  float ScaleHeight() const { return float(height()); }

  // ---- Controls, in the order the window defines them ---------------------
  OptionButton Option3;
  OptionButton Option2;
  OptionButton Option1;
  PictureBox Picture1;  // the viewport
  PictureBox Picture2;  // the picture, inside Picture1
  PictureBox Picture3;  // the corner box between the scroll bars
  ScrollBar HScroll1;
  ScrollBar VScroll1;
  Shape Shape1;  // the selection, on Picture2
  StatusBar StatusBar1;
  CheckBox Check1;
  TextBox Text5;  // custom text of the any-character colour mode
  TextBox Text4;  // height in rows
  TextBox Text3;  // width in characters
  ProgressBar ProgressBar1;
  CommonDialog CommonDialog1;
  CommandButton Command4;  // 変換 (Convert)
  CommandButton Command3;  // 読込 (Load)
  CommandButton Command1;  // 開く (Open)
  TextBox Text2;           // output page path
  TextBox Text1;           // input picture path
  Label Label9;
  Label Label8;
  Label Label7;
  Label Label6;
  Label Label5;
  Label Label4;
  Label Label3;
  Label Label2;
  Label Label1;

  // ---- Window fields -------------------------------------------------------
  // The last accepted width: the number 0, or the accepted text of Text3.
  struct WidthValue {
    bool isText = false;
    QString text;
    QString Text() const;   // "0" for the number
    double Value() const;   // 0, or the number the text reads as
  };

  int16_t SyncingSize = 0;  // 1 while one size field's handler writes the other
  int16_t KeepAspect = 0;   // the aspect lock, 0 off
  WidthValue LastWidth;
  int16_t LastHeight = 0;
  int16_t Dragging = 0;     // -1 while a selection drag is under way
  float DragStartX = 0;     // where the drag began (empty until the first drag)
  int16_t DragStartY = 0;

  // The file the shown picture came from: no page is ever written over it.
  base::FileIdentity PictureFile;
  // The page last written, which panel 2 names.
  QString WrittenPage;
  // Opens a page in the desktop's browser, false when it cannot (no browser,
  // no launcher): QDesktopServices::openUrl unless it is replaced (tests).
  std::function<bool(const QUrl&)> OpenUrl;

  // ---- Event handlers ------------------------------------------------------
  void Form_Load();
  void Form_Resize();
  void Option1_Click();
  void Option2_Click();
  void Option3_Click();
  void Check1_Click();
  void Text3_Change();
  void Text4_Change();
  void Text1_Change();
  // Enter in the path field presses the Load button. Added to the window's
  // own handlers.
  void Text1_EnterPress();
  void Command1_Click();
  void Command3_Click();
  void Command4_Click();
  void Picture1_OLEDragOver(DataObject& Data, int32_t& Effect, int16_t Button, int16_t Shift, float X, float Y,
                            int16_t State);
  void Picture1_OLEDragDrop(DataObject& Data, int32_t& Effect, int16_t Button, int16_t Shift, float X, float Y);
  void Picture2_OLEDragOver(DataObject& Data, int32_t& Effect, int16_t Button, int16_t Shift, float X, float Y,
                            int16_t State);
  void Picture2_OLEDragDrop(DataObject& Data, int32_t& Effect, int16_t Button, int16_t Shift, float X, float Y);
  void Picture2_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
  void Picture2_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
  void Picture2_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
  void HScroll1_Change();
  void VScroll1_Change();
  // A double click on a status panel: panel 2 opens the page last written,
  // or says in a message box that it could not.
  void StatusBar1_PanelDblClick(int16_t Panel);
  // The wheel over the view, over the picture as well: scrolls through the
  // bars' Value as their arrows do. Added to the window's own handlers.
  void Picture1_MouseWheel(int16_t Shift, int32_t AngleX, int32_t AngleY, int32_t PixelX, int32_t PixelY);

  // ---- Private procedures (public so that tests can drive them) -----------
  void LoadSourceImage();
  void LayoutScrollBars();
  // The output file: prepared (checked, and a temporary file made beside it),
  // appended to a run of whole rows at a time, each row's cells counting on
  // the progress bar once its bytes are out, and completed (put in place of
  // the target). Each shows its own message and returns true when it failed.
  bool PrepareOutputFile(output::OutputFile& file, const QString& path, double pageBytes);
  bool AppendToOutputFile(output::OutputFile& file, const PageRows& rows);
  bool CompleteOutputFile(output::OutputFile& file);
  // The word on panel 2 after a page is written, and after a run fails.
  void ShowPageWritten(const QString& path, double bytes);
  // Panel 2 empty, with no tooltip.
  void ForgetPageWritten();
  void ConvertFailed(const char* message);
  void UpdateCharFieldState();
  // The size fields' rule for Convert.
  void ConvertRule();
  // Selects the whole picture, with the rectangle hidden.
  void SelectWholePicture();

  // What Convert hands the writer for the grid: the selection, the mode, the
  // custom text and the picture.
  sampling::PageJob CurrentPageJob(const convert::Grid& grid) const;
  // The selected mode, read from the option buttons.
  page::CharMode SelectedCharMode() const;
  // The selection's status text: top before left.
  QString SelectionStatusText() const;
  QString DragStatusText(float X, float Y) const;

  // Shows a message in a modal box captioned KAMOJIRA.
  void MsgBox(const QString& text);

  // ---- The preview ---------------------------------------------------------
  // Shows or hides the preview window, made the first time it is shown; the
  // status bar's "プレビュー" button and Ctrl+P toggle it.
  void ShowPreview(bool shown);
  preview::PreviewWindow* Preview() const { return preview_; }
  QAbstractButton* PreviewButton() const { return previewButton_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void StartUpLayout();
  bool loaded_ = false;
  // What the wheel has turned on each axis short of a whole unit of its bar.
  double wheelRestX_ = 0, wheelRestY_ = 0;
  preview::PreviewWindow* preview_ = nullptr;  // a child window, made when first shown
  QAbstractButton* previewButton_ = nullptr;
};
