/*
 * Draws a picture with shapes over it inside an optional border, and turns Qt's mouse, wheel and
 * drag events into calls of the box's handlers. Two nested widgets do this: an outer frame that
 * paints the border, and an inner surface that paints the content and receives the events. The box
 * holds the state they share; its setters store a value and then ask the surface to repaint, so
 * painting happens later, from the event loop.
 */
#include "app/controls/PictureBox.h"

#include "app/controls/Shape.h"
#include "core/cells/sampling.h"
#include "core/decode/picture.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// The bits add up: left and right held together give 3. Other buttons give 0.
int16_t buttonCode(Qt::MouseButtons b) {
  int16_t code = 0;
  if (b & Qt::LeftButton) code |= 1;
  if (b & Qt::RightButton) code |= 2;
  if (b & Qt::MiddleButton) code |= 4;
  return code;
}

int16_t shiftCode(Qt::KeyboardModifiers m) {
  int16_t code = 0;
  if (m & Qt::ShiftModifier) code |= 1;
  if (m & Qt::ControlModifier) code |= 2;
  if (m & Qt::AltModifier) code |= 4;
  return code;
}

// The outer widget: the border, around the surface.
class PictureFrame : public QWidget {
 public:
  PictureFrame(QWidget* parent, bool border) : QWidget(parent), border_(border) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!border_) return;
    QPainter p(this);
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.rect = rect();
    // The same 2 pixels as BorderWidth(), by which place() insets the surface; a wider line would
    // be hidden beneath it.
    opt.lineWidth = 2;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    opt.frameShape = QFrame::StyledPanel;
    style()->drawPrimitive(QStyle::PE_Frame, &opt, &p, this);
  }

 private:
  bool border_;
};

}  // namespace

// The inner area: back colour, picture, shapes; mouse and drop events.
class PictureSurface : public QWidget {
 public:
  PictureSurface(QWidget* parent, PictureBox& box) : QWidget(parent), box_(box) {
    // Qt no longer clears the widget before a paint, so paintEvent must cover every exposed pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held; with it MouseMove also comes
    // with Button 0.
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    const QRect exposed = event->rect();
    const QImage& pic = box_.picture_;
    const QRect picRect = pic.rect() & exposed;
    // Only what the picture leaves free is filled: with 100x50 exposed and a 60x50 picture, the
    // 40x50 strip on its right. Nothing is painted twice.
    const QRegion background = QRegion(exposed) - QRegion(picRect);
    for (const QRect& r : background) p.fillRect(r, box_.back_);
    if (!picRect.isEmpty()) p.drawImage(picRect.topLeft(), pic, picRect);
    for (const Shape* s : box_.shapes_) s->paint(p, pic, box_.back_.rgb(), exposed);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (box_.MouseDown)
      box_.MouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), float(e->position().x()), float(e->position().y()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // A move reports all buttons held, while a press or release reports the one that changed.
    if (box_.MouseMove)
      box_.MouseMove(buttonCode(e->buttons()), shiftCode(e->modifiers()), float(e->position().x()), float(e->position().y()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (box_.MouseUp)
      box_.MouseUp(buttonCode(e->button()), shiftCode(e->modifiers()), float(e->position().x()), float(e->position().y()));
  }
  void wheelEvent(QWheelEvent* e) override {
    if (!box_.MouseWheel) {
      e->ignore();
      return;
    }
    box_.MouseWheel(shiftCode(e->modifiers()), e->angleDelta().x(), e->angleDelta().y(), e->pixelDelta().x(),
                    e->pixelDelta().y());
    e->accept();
  }
  void dragEnterEvent(QDragEnterEvent* e) override { dragOver(e, 0); }
  void dragMoveEvent(QDragMoveEvent* e) override { dragOver(e, 2); }
  void dragLeaveEvent(QDragLeaveEvent*) override {
    if (!box_.OLEDragOver) return;
    // Qt's leave event carries neither data nor position, so the handler gets an empty file list,
    // zeros and state 1.
    DataObject data(nullptr);
    int32_t effect = 0;
    box_.OLEDragOver(data, effect, 0, 0, 0, 0, 1);
  }
  void dropEvent(QDropEvent* e) override {
    DataObject data(e->mimeData());
    int32_t effect = 1;
    if (box_.OLEDragDrop)
      box_.OLEDragDrop(data, effect, buttonCode(e->buttons()), shiftCode(e->modifiers()), float(e->position().x()),
                       float(e->position().y()));
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }

 private:
  void dragOver(QDragMoveEvent* e, int16_t state) {
    DataObject data(e->mimeData());
    int32_t effect = 0;
    if (box_.OLEDragOver)
      box_.OLEDragOver(data, effect, buttonCode(e->buttons()), shiftCode(e->modifiers()), float(e->position().x()),
                       float(e->position().y()), state);
    // The effect starts at 0, so without a handler the drag is refused. A source that offers no
    // copy is refused too, whatever the handler set.
    if (effect == 1 && (e->possibleActions() & Qt::CopyAction)) {
      e->setDropAction(Qt::CopyAction);
      e->accept();
    } else {
      e->ignore();
    }
  }
  PictureBox& box_;
};

PictureBox::PictureBox(QWidget* container, float left, float top, float width, float height, bool border)
    : border_(border) {
  auto* frame = new PictureFrame(container, border);
  // Made before attach(), because place() lays the surface out only once surface_ is set. As the
  // frame's child it is deleted with the frame.
  surface_ = new PictureSurface(frame, *this);
  attach(frame, left, top, width, height);
}

PictureBox::~PictureBox() = default;

QWidget* PictureBox::surface() const { return surface_; }

void PictureBox::place() {
  Control::place();
  if (widget_ && surface_) {
    const int b = BorderWidth();
    // A bordered 104x54 box gets a 100x50 surface at (2, 2). The lower limit of 0 matters for a
    // box narrower or lower than its two borders.
    surface_->setGeometry(b, b, std::max(0, widget_->width() - 2 * b), std::max(0, widget_->height() - 2 * b));
  }
}

// Affects the area around the picture; transparent pixels were already blended with the back
// colour in force when setPicture ran.
void PictureBox::setBackColor(const QColor& color) {
  back_ = color;
  surface_->update();
}

void PictureBox::setOLEDropMode(int mode) { surface_->setAcceptDrops(mode == 1); }

void PictureBox::setPicture(const QImage& picture) {
  if (picture.isNull()) {
    picture_ = QImage();
  } else {
    // An opaque RGB32 picture (what the loader gives) is shared, not copied.
    picture_ = decode::OnBackColour(picture, back_.rgb());
    if (autoSize_) {
      // The fields are set directly so that place() runs once for both: a 100x50 picture in a
      // bordered box gives 104x54. An empty picture leaves the size alone.
      width_ = float(picture_.width()) + 2.0f * BorderWidth();
      height_ = float(picture_.height()) + 2.0f * BorderWidth();
      place();
    }
  }
  surface_->update();
  // Told last, so that the watcher finds the new picture and size in place.
  tellWatcher();
}

int32_t PictureBox::Point(float x, float y) const {
  // Reads the stored picture, not the screen, so shapes drawn over it do not count.
  return sampling::PixelAt(decode::PixelsOf(picture_), x, y);
}

// Only the pointer is dropped, as the box does not own its shapes; one that is not listed changes
// nothing.
void PictureBox::removeShape(Shape* s) { shapes_.erase(std::remove(shapes_.begin(), shapes_.end(), s), shapes_.end()); }

void PictureBox::repaintArea(const QRegion& region) {
  if (surface_) surface_->update(region);
}
