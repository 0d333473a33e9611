// The scrollable view: the viewport fills the window below the settings and
// above the status bar; scroll bars appear when the picture is larger, and
// the wheel moves them.
#include "app/form/Form1.h"
#include "core/base/numbers.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

namespace {

// Sizes beyond the 16-bit range cannot be shown by the bars; they saturate
// instead of failing.
int16_t layoutRound(double x) { return numbers::Round16Saturated(x); }

// Moves a shown bar by `amount` of its units, up or left for a positive amount,
// through its Value as its arrows do. Fractions are kept in `rest` until they
// make a whole unit, so that a slow touchpad or a fine wheel still moves the
// view; turning the other way drops them.
void wheelBar(ScrollBar& bar, double amount, double& rest) {
  if (!bar.Visible()) {
    rest = 0;
    return;
  }
  if (amount == 0) return;
  if ((rest < 0) != (amount < 0)) rest = 0;
  rest += amount;
  const double whole = std::trunc(rest);
  if (whole == 0) return;
  rest -= whole;
  // The bar keeps the Value between its Min and Max.
  bar.setValue(int16_t(std::clamp(double(bar.Value()) - whole, -32768.0, 32767.0)));
}

}  // namespace

void Form1::StartUpLayout() {
  Picture1.setLeft(0);
  Picture1.setWidth(ScaleWidth());
  Picture1.setHeight(float(ScaleHeight() - Picture1.Top() - StatusBar1.Height()));
  Picture2.setTop(0);
  Picture2.setLeft(0);
  Picture2.setWidth(0);
  Picture2.setHeight(0);
  LayoutScrollBars();
}

void Form1::Form_Resize() {
  Picture1.setLeft(0);
  Picture1.setWidth(ScaleWidth());
  const int16_t h = layoutRound((double(ScaleHeight()) - Picture1.Top()) - StatusBar1.Height());
  // The viewport never gets a height of 0 or less, however short the window.
  Picture1.setHeight(h > 0 ? h : 1);
  LayoutScrollBars();
}

void Form1::LayoutScrollBars() {
  const float W = Picture1.ScaleWidth(), H = Picture1.ScaleHeight();
  const float SL = 0, ST = 0;  // the inner area's origin
  const float vw = VScroll1.Width(), hh = HScroll1.Height();
  const float pw = Picture2.Width(), ph = Picture2.Height();

  // Each test subtracts the other bar's thickness, whether or not that bar is shown.
  const bool horizontal = float(W - vw) < pw;
  const bool vertical = float(H - hh) < ph;
  bool corner = false;

  if (horizontal && vertical) {
    HScroll1.setTop((H + ST) - hh);
    HScroll1.setLeft(SL);
    VScroll1.setTop(ST);
    VScroll1.setLeft(W - vw);
    HScroll1.setWidth(W - vw);
    VScroll1.setHeight(H - hh);
    HScroll1.setMax(layoutRound((double(pw) - W) + vw));
    VScroll1.setMax(layoutRound((double(ph) - H) + hh));
    HScroll1.setValue(layoutRound(-Picture2.Left()));
    VScroll1.setValue(layoutRound(-Picture2.Top()));
    HScroll1.setLargeChange(layoutRound(W));
    VScroll1.setLargeChange(layoutRound(H));
    Picture3.setTop(HScroll1.Top());
    Picture3.setLeft(VScroll1.Left());
    Picture3.setWidth(VScroll1.Width());
    Picture3.setHeight(HScroll1.Height());
    corner = true;
  } else if (horizontal) {
    HScroll1.setTop((H + ST) - hh);
    HScroll1.setLeft(SL);
    HScroll1.setWidth(W);
    HScroll1.setMax(layoutRound(double(pw) - W));
    HScroll1.setValue(layoutRound(-Picture2.Left()));
    HScroll1.setLargeChange(layoutRound(W));
    Picture2.setTop(0);
  } else if (vertical) {
    VScroll1.setTop(ST);
    VScroll1.setLeft(W - vw);
    VScroll1.setHeight(H);
    VScroll1.setMax(layoutRound(double(ph) - H));
    VScroll1.setValue(layoutRound(-Picture2.Top()));
    VScroll1.setLargeChange(layoutRound(H));
    Picture2.setLeft(0);
  } else {
    Picture2.setTop(0);
    Picture2.setLeft(0);
  }

  HScroll1.setVisible(horizontal);
  VScroll1.setVisible(vertical);
  Picture3.setVisible(corner);
}

void Form1::HScroll1_Change() { Picture2.setLeft(-float(HScroll1.Value())); }

void Form1::VScroll1_Change() { Picture2.setTop(-float(VScroll1.Value())); }

// A wheel notch moves a bar by its small step once per line, as many lines as
// the desktop scrolls a notch (three unless it says otherwise), as Qt's own
// scroll bars do under the wheel; a touchpad that reports pixels moves the
// picture by those pixels (a bar's unit is a pixel). Shift turns the wheel
// across the picture.
void Form1::Picture1_MouseWheel(int16_t Shift, int32_t AngleX, int32_t AngleY, int32_t PixelX, int32_t PixelY) {
  const bool pixels = PixelX != 0 || PixelY != 0;
  const double notch = QApplication::wheelScrollLines() / 120.0;
  double across = pixels ? double(PixelX) : AngleX * notch;
  double down = pixels ? double(PixelY) : AngleY * notch;
  if (Shift & 1) {
    across += down;  // whether or not the system has already turned it across
    down = 0;
  }
  if (!pixels) {
    across *= HScroll1.SmallChange();
    down *= VScroll1.SmallChange();
  }
  wheelBar(HScroll1, across, wheelRestX_);
  wheelBar(VScroll1, down, wheelRestY_);
}
