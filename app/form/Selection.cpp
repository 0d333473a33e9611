// The selection rectangle dragged over the picture with the left button; a
// right press selects the whole picture again.
#include "app/form/Form1.h"
#include "core/base/numbers.h"
#include "core/cells/fit.h"

namespace {

// The start row in 16 bits; rows beyond that range are held at its ends.
int16_t roundRow(float y) { return numbers::Round16Saturated(y); }

// One auto-scroll step towards the far end, limited to Max; formed in 32 bits
// so that it still ends at Max near the top of the 16-bit range.
void stepForward(ScrollBar& bar) {
  int n = int(bar.Value()) + int(bar.SmallChange());
  if (n > bar.Max()) n = bar.Max();
  bar.setValue(int16_t(n));
}

void stepBack(ScrollBar& bar) {
  int n = int(bar.Value()) - int(bar.SmallChange());
  if (n < 0) n = 0;
  bar.setValue(int16_t(n));
}

}  // namespace

// The hidden rectangle that stands for the whole picture.
void Form1::SelectWholePicture() {
  Shape1.setVisible(false);
  Shape1.setLeft(0);
  Shape1.setTop(0);
  Shape1.setWidth(Picture2.ScaleWidth());
  Shape1.setHeight(Picture2.ScaleHeight());
}

void Form1::Picture2_MouseDown(int16_t Button, int16_t, float X, float Y) {
  if (!Picture2.HasPicture()) return;
  if (Button == 1) {
    DragStartX = X;
    DragStartY = roundRow(Y);
    Shape1.setLeft(X);
    Shape1.setTop(Y);
    Shape1.setWidth(0);
    Shape1.setHeight(0);
    Shape1.setVisible(true);
    Dragging = -1;
    StatusBar1.Panels(1).setText(DragStatusText(X, Y));
  } else if (Button == 2) {
    Dragging = 0;
    SelectWholePicture();
    StatusBar1.Panels(1).setText(SelectionStatusText());
  }
}

void Form1::Picture2_MouseMove(int16_t, int16_t, float X, float Y) {
  if (Dragging != -1) return;
  if (X > DragStartX) {
    Shape1.setLeft(DragStartX);
    Shape1.setWidth(X - DragStartX);
  } else {
    Shape1.setLeft(X);
    Shape1.setWidth(DragStartX - X);
  }
  if (Y > DragStartY) {
    Shape1.setTop(DragStartY);
    Shape1.setHeight(Y - DragStartY);
  } else {
    Shape1.setTop(Y);
    Shape1.setHeight(DragStartY - Y);
  }
  StatusBar1.Panels(1).setText(DragStatusText(X, Y));

  // Past an edge of the viewport the view scrolls one small step per move.
  const float px = float(Picture2.Left() + X);
  if (px > Picture1.ScaleWidth() && HScroll1.Visible()) stepForward(HScroll1);
  else if (px < 0 && HScroll1.Visible()) stepBack(HScroll1);
  const float py = float(Picture2.Top() + Y);
  if (py > Picture1.ScaleHeight() && VScroll1.Visible()) stepForward(VScroll1);
  else if (py < 0 && VScroll1.Visible()) stepBack(VScroll1);

  if (HScroll1.Visible()) HScroll1_Change();
  if (VScroll1.Visible()) VScroll1_Change();
}

void Form1::Picture2_MouseUp(int16_t, int16_t, float X, float Y) {
  if (Dragging != -1) return;
  Dragging = 0;
  if (X == DragStartX || Y == float(DragStartY)) {
    SelectWholePicture();  // nothing selected
  } else {
    const sampling::Selection fitted = view::FitIntoPicture(
        {Shape1.Left(), Shape1.Top(), Shape1.Width(), Shape1.Height()}, Picture2.ScaleWidth(), Picture2.ScaleHeight());
    Shape1.setLeft(fitted.left);
    Shape1.setTop(fitted.top);
    Shape1.setWidth(fitted.width);
    Shape1.setHeight(fitted.height);
    if (Shape1.Width() == Picture2.ScaleWidth() && Shape1.Height() == Picture2.ScaleHeight())
      Shape1.setVisible(false);
    // The height follows the new selection's proportions, lock or no lock.
    const int16_t savedKeepAspect = KeepAspect;
    KeepAspect = 1;
    Text3_Change();
    KeepAspect = savedKeepAspect;
  }
  StatusBar1.Panels(1).setText(SelectionStatusText());
}
