/*
 * Draws a dotted rectangle outline over a picture box and keeps its repaints small. A shape
 * registers with its owner when built and leaves it when destroyed, so the owner must outlive it.
 * Each setter takes the old outline, stores the new value and calls changed(), which asks the
 * owner to repaint the difference; the owner's surface then calls paint().
 */
#include "app/controls/Shape.h"

#include "app/controls/Control.h"
#include "app/controls/PictureBox.h"

#include <QImage>
#include <QPainter>

Shape::Shape(PictureBox& owner, float left, float top, float width, float height)
    : owner_(owner), left_(left), top_(top), width_(width), height_(height) {
  owner_.addShape(this);
}

Shape::~Shape() { owner_.removeShape(this); }

// The old outline has to be taken before the assignment, because changed() can compute only the
// new one.
void Shape::setLeft(float v) { const QRegion b = outlineRegion(); left_ = v; changed(b); }
void Shape::setTop(float v) { const QRegion b = outlineRegion(); top_ = v; changed(b); }
void Shape::setWidth(float v) { const QRegion b = outlineRegion(); width_ = v; changed(b); }
void Shape::setHeight(float v) { const QRegion b = outlineRegion(); height_ = v; changed(b); }
void Shape::setVisible(bool v) { const QRegion b = outlineRegion(); visible_ = v; changed(b); }

void Shape::changed(const QRegion& before) {
  const QRegion after = outlineRegion();
  // Pixels in both outlines can be left out: the dots follow the box's coordinates, not the
  // shape's, so a shared pixel looks the same before and after.
  if (before != after) owner_.repaintArea(before.xored(after));
  tellWatcher();
}

QRect Shape::outlineRect() const {
  if (!visible_) return {};
  // A rectangle of size 0 still shows its corner pixel, so a press is visible.
  const int x = Control::ToPixels(left_), y = Control::ToPixels(top_);
  const int w = std::max(1, Control::ToPixels(width_)), h = std::max(1, Control::ToPixels(height_));
  return QRect(x, y, w, h);
}

QRegion Shape::outlineRegion() const {
  const QRect r = outlineRect();
  if (r.isEmpty()) return {};
  QRegion region(r.left(), r.top(), r.width(), 1);
  // QRect::bottom() is top + height - 1, the last row inside: top 10 and height 5 give row 14.
  region += QRect(r.left(), r.bottom(), r.width(), 1);
  region += QRect(r.left(), r.top(), 1, r.height());
  region += QRect(r.right(), r.top(), 1, r.height());
  return region;
}

bool Shape::drawsPixel(int x, int y) const {
  const QRect r = outlineRect();
  if (r.isEmpty() || !r.contains(x, y)) return false;
  const bool onEdge = x == r.left() || x == r.right() || y == r.top() || y == r.bottom();
  return onEdge && ((x + y) & 1) == 0;  // every other pixel: a dotted line
}

void Shape::paint(QPainter& painter, const QImage& picture, uint32_t backColor, const QRect& exposed) const {
  const QRect r = outlineRect();
  if (r.isEmpty()) return;
  auto pixelBelow = [&](int x, int y) -> uint32_t {
    if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height())
      return reinterpret_cast<const uint32_t*>(picture.constScanLine(y))[x];
    return backColor;
  };
  // Each edge is drawn as one strip image: the picture's own pixels with the
  // dotted ones inverted.
  auto strip = [&](QRect edge) {
    edge &= exposed;
    if (edge.isEmpty()) return;
    QImage img(edge.size(), QImage::Format_RGB32);
    for (int y = edge.top(); y <= edge.bottom(); ++y) {
      auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y - edge.top()));
      for (int x = edge.left(); x <= edge.right(); ++x) {
        const uint32_t below = pixelBelow(x, y);
        // The alpha byte is forced to opaque after the inversion: 0xFF102030 below becomes
        // 0xFFEFDFCF.
        out[x - edge.left()] = drawsPixel(x, y) ? (0xFF000000u | ~below) : (0xFF000000u | below);
      }
    }
    painter.drawImage(edge.topLeft(), img);
  };
  strip(QRect(r.left(), r.top(), r.width(), 1));
  strip(QRect(r.left(), r.bottom(), r.width(), 1));
  // The sides leave out the corner rows already drawn by the top and bottom strips: a height of 5
  // leaves 3 rows, a height of 1 or 2 none.
  strip(QRect(r.left(), r.top() + 1, 1, std::max(0, r.height() - 2)));
  strip(QRect(r.right(), r.top() + 1, 1, std::max(0, r.height() - 2)));
}
